// Tables: a header row and rows of one height, of which only those in view
// are built, with cells drawn by the caller.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/widgets.hpp"

namespace ui {

// TableState is what a table keeps between frames: the measured content
// height of each column's cells, used to centre them in their rows.
struct TableState {
  std::vector<float> cellHeights;
};

// TableRow describes one row: its key (the row's identity while rows come
// and go), its accessible name and whether it is selected.
struct TableRow {
  std::string key;
  std::string label;
  bool selected = false;
};

struct TableStyle {
  float rowHeight = 40;
  float headerHeight = 30;
};

// Table draws columns (a width of 0 takes the free width) over rows rows.
// row(i) describes row i; cell(c, i, column) draws the content of one cell,
// centred across the row. Rows outside the view are skipped. It reports
// the row the user clicked, or -1.
int Table(Ctx& c, std::string_view id, TableState& state, const std::vector<TableColumn>& columns, int rows,
          const std::function<TableRow(int)>& row, const std::function<void(Ctx&, int, const TableColumn&)>& cell,
          const TableStyle& style = {});

}  // namespace ui
