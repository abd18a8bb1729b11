// Grade LUT files and the colour filter chains that use them.
//
// ffmpeg applies a clip's grade as a 33-point 3D LUT. ColorFilters names the
// LUT file after a hash of the grade and remembers how to make it (its
// recipe); prepareLUTs writes missing files just before an ffmpeg run that
// uses the chain. The LUT folder holds nothing else: pruning keeps the 48
// most recently used files and removes foreign ".cube" files and stale
// temporary files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "media/edit.hpp"
#include "media/probe.hpp"

namespace media {

// The grid size of every LUT, and the format version that enters its name.
inline constexpr int kLUTSize = 33;
inline constexpr int kLUTVersion = 6;
// How many LUT files pruning keeps, and how young a file must be to be kept
// whatever the count.
inline constexpr int kLUTsKept = 48;
inline constexpr int kLUTGraceSeconds = 120;

// ColorFilters turns a clip's details and edit into ffmpeg filters: a
// conversion to 16-bit planar RGB with the source's matrix and range, then
// the grade LUT. No filters when the edit is not graded. It registers the
// LUT's recipe and writes no file.
base::Result<std::vector<std::string>> ColorFilters(const std::string& lutDir, const Details& details,
                                                    const Edit& edit);

// CompareFilters derives the editor's comparison chain from ColorFilters'
// result: the picture before the grade, or (split) one graph with the
// ungraded left half beside the graded right half.
std::vector<std::string> CompareFilters(const std::vector<std::string>& filters, bool split);

// escapeFilterPath escapes a path for use inside an ffmpeg filter argument,
// which ffmpeg unescapes twice (the graph, then the option value).
std::string escapeFilterPath(std::string_view path);

// prepareLUTs makes sure every LUT file the filters name exists.
base::Status prepareLUTs(const std::vector<std::string>& filters);

// pruneLUTs removes foreign ".cube" files, stale temporary files and the
// LUTs beyond the newest 48 from the folder. Errors are ignored.
void pruneLUTs(const std::string& dir);

// LUTDir is the folder for LUT files: "luts" in the data folder, or, when
// the data folder is unknown (empty), a private folder this process makes
// for itself (pruning must never run over a folder shared with others).
std::string LUTDir(const std::string& dataDir);

// gradeLUT is the recipe of one LUT file.
struct gradeLUT {
  std::string dir;     // the LUT folder
  Edit edit;           // the normalised grade
  bool legal = false;  // limited-range source with a code-value profile

  // name is "grade-" + 16 hex digits + ".cube", a hash of everything that
  // enters the table.
  std::string name() const;
  std::string path() const;
  // ensure writes the file when it is missing, else marks it as used.
  base::Status ensure() const;
};

// lutNames lists the LUT file names a text contains, in order.
std::vector<std::string> lutNames(std::string_view text);

}  // namespace media
