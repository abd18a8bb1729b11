// The keyword chip editor's records and the logic it keeps out of the
// drawing: chip identities, moves, drop positions and suggestions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/widgets.hpp"

namespace fernquill {

// keywordChipKey identifies one chip: the keyword exactly as stored and how
// many earlier entries of the list have exactly the same text.
struct keywordChipKey {
  std::string word;
  int nth = 0;
  bool operator==(const keywordChipKey&) const = default;
};

// keywordChipKeys makes the keys of a list in one pass.
std::vector<keywordChipKey> keywordChipKeys(const std::vector<std::string>& list);

// keywordDrag is the payload of a chip drag: the list being edited (held
// only to compare identities) and the dragged chip.
struct keywordDrag {
  const void* list = nullptr;
  keywordChipKey chip;
};

// keywordDrop is what a drop on the field asks for.
struct keywordDrop {
  int source = -1;
  int insertAt = -1;
  bool move = false;
};

// keywordDropLine is where a drop lands: the insertion index and the drop
// bar, relative to the field.
struct keywordDropLine {
  int index = 0;
  ui::Rect bar;
};

// keywordDropAt finds where a drop at pointer (relative to the field) lands
// among the chip rectangles (window coordinates; width 0 when not laid out).
keywordDropLine keywordDropAt(const std::vector<ui::Rect>& chips, ui::Rect field, ImVec2 pointer, float gap);

// moveKeyword moves the keyword at source so that it stands before the
// keyword that was at insertAt (insertAt n: to the end).
std::vector<std::string> moveKeyword(std::vector<std::string> list, int source, int insertAt);

// keywordMatches gives the suggestions for query: vocabulary words not
// already in the list, those starting with the query before those that
// only contain it, each group in vocabulary order.
std::vector<std::string> keywordMatches(const std::vector<std::string>& vocabulary, const std::vector<std::string>& list,
                                        std::string_view query);

// countKeywords orders every keyword of the lists by use, most used first
// (equal counts by key), each written as first seen, trimmed.
std::vector<std::string> countKeywords(const std::vector<const std::vector<std::string>*>& lists);

// keywordNotice is the information the editor gives after cleaning an
// addition: empty when nothing needs saying.
std::string keywordNotice(const std::vector<std::string>& dropped, size_t before, size_t after);

// vocabularyCache keeps the vocabulary until the drafts or the portal lists
// it was counted from change.
struct vocabularyCache {
  bool valid = false;
  uint64_t revision = 0;
  size_t drafts = 0;
  int64_t wsGen = 0, remoteGen = 0;
  size_t wsKeywords = 0, remoteKeywords = 0;
  std::vector<std::string> words;
};

// dragKeywordChip makes the last item a draggable chip of list: its payload
// names the list and the chip, and the drag shows the word at fontSize.
void dragKeywordChip(const void* list, const keywordChipKey& key, float fontSize);
// dropKeywordChip reports a chip of list dropped on field (window
// coordinates) among the chips' rectangles of this frame, and draws the drop
// bar while one is dragged over it. Chips of other lists are ignored.
keywordDrop dropKeywordChip(ui::Ctx& c, ui::Rect field, const void* list, const std::vector<keywordChipKey>& keys,
                            float gap, const std::vector<ui::Rect>& chips);

}  // namespace fernquill
