/*
 * Links filter text to LUT files purely by file name. ColorFilters stores a recipe in a
 * process-wide table under the hash name it puts into the filter. prepareLUTs later finds that
 * name in the text, looks the recipe up and has it write the file if none exists, so ColorFilters
 * must have run in this process before its chain is prepared. A new table is computed one blue
 * slice per thread, written to a temporary file in the same folder and renamed into place, after
 * which the folder is pruned.
 */
#include "media/lut.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/json.hpp"
#include "base/quote.hpp"
#include "media/grade.hpp"
#include "media/partfile.hpp"
#include "media/profiles.hpp"

namespace media {

namespace fs = std::filesystem;

namespace {

// Every data line is three numbers with six decimals: "0.500000 0.250000 1.000000\n".
constexpr size_t kLineBytes = 27;
// 33 × 33 lines of 27 bytes make 29,403 bytes, so a slice is built without reallocating.
constexpr size_t kSliceBytes = kLUTSize * kLUTSize * kLineBytes;
// A whole LUT is 33 slices, about 970 kB, so it fits in this 1 MiB buffer and normally leaves in
// the one final flush.
constexpr size_t kWriteBuffer = 1 << 20;

// The single capture group is what lutNames receives as the name. The pattern is unanchored, so it
// finds names inside a longer filter text.
const RE2& lutNamePattern() {
  static const RE2 pattern(R"((grade-[0-9a-f]{16}\.cube))");
  return pattern;
}

// The recipe table: which grade each LUT file name stands for. Filled by
// ColorFilters on any thread, read by prepareLUTs.
struct recipeTable {
  // Held just to insert or copy a recipe, not while a LUT is computed or written.
  std::mutex mu;
  std::unordered_map<std::string, gradeLUT> byName;
};

recipeTable& recipes() {
  static recipeTable table;
  return table;
}

// A known matrix tag wins ("bt2020nc" gives "bt2020"). An absent or unlisted tag falls back to
// bt2020 for HDR or the applelog profile, else bt709.
std::string inputMatrix(const Details& details, const std::string& profile) {
  static const std::pair<std::string_view, std::string_view> known[] = {
      {"bt709", "bt709"},         {"bt2020nc", "bt2020"}, {"bt2020c", "bt2020"}, {"smpte170m", "smpte170m"},
      {"bt470bg", "bt470bg"},     {"fcc", "fcc"},         {"smpte240m", "smpte240m"},
  };
  for (const auto& [tag, matrix] : known) {
    if (details.Matrix == tag) return std::string(matrix);
  }
  return details.HDR() || profile == "applelog" ? "bt2020" : "bt709";
}

// slice is the text of the lines of one blue index: green outer, red inner.
std::string slice(const gradeFunc& grade, int k) {
  std::string out;
  out.reserve(kSliceBytes);
  // 32 intervals between 33 points: index 0 gives 0, 16 gives 0.5 and 32 gives exactly 1.
  const double step = kLUTSize - 1;
  for (int j = 0; j < kLUTSize; j++) {
    for (int i = 0; i < kLUTSize; i++) {
      RGB v = grade({i / step, j / step, k / step});
      // The NaN test comes first because clamp would pass a NaN through. Clamp also keeps -0.0,
      // which is not less than 0; adding 0.0 turns it into +0.0.
      for (double& c : v) {
        // Keep every line 27 bytes: no "-0.000000", no "nan".
        c = std::isnan(c) ? 0.0 : std::clamp(c, 0.0, 1.0) + 0.0;
      }
      fmt::format_to(std::back_inserter(out), "{:.6f} {:.6f} {:.6f}\n", v[0], v[1], v[2]);
    }
  }
  return out;
}

// computeSlices evaluates the grade over the whole grid, one task per blue
// index, all running at once.
std::array<std::string, kLUTSize> computeSlices(const gradeFunc& grade) {
  std::array<std::string, kLUTSize> slices;
  std::vector<std::jthread> tasks;
  tasks.reserve(kLUTSize);
  for (int k = 0; k < kLUTSize; k++) {
    try {
      // Each task writes its own element, so no lock is needed, and k is captured by value because
      // the loop changes it. The grade function is shared and must tolerate concurrent calls.
      tasks.emplace_back([&slices, &grade, k] { slices[k] = slice(grade, k); });
    } catch (const std::system_error&) {
      slices[k] = slice(grade, k);  // no thread to spare: do it here
    }
  }
  return slices;  // the tasks are joined before the return value is read
}

// bufferedWriter writes through one large buffer; flush reports the first
// write failure.
class bufferedWriter {
 public:
  // The descriptor is borrowed: the caller closes it. The name serves error messages.
  bufferedWriter(int fd, std::string name) : fd_(fd), name_(std::move(name)) { buf_.reserve(kWriteBuffer); }

  // The flush result can be ignored here because a failure stays in err_. It ends this loop, turns
  // later writes into no-ops and is reported by the caller's last flush.
  void write(std::string_view data) {
    while (!data.empty() && !err_) {
      size_t n = std::min(data.size(), kWriteBuffer - buf_.size());
      buf_.append(data.substr(0, n));
      data.remove_prefix(n);
      if (buf_.size() == kWriteBuffer) flush();
    }
  }

  // Loops because write may accept fewer bytes than asked or be interrupted by a signal. The
  // buffer is emptied even after a failure, and the stored error is returned again by later calls.
  base::Status flush() {
    size_t done = 0;
    while (!err_ && done < buf_.size()) {
      ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        err_ = base::ErrnoError("write " + name_, errno);
      } else {
        done += static_cast<size_t>(n);
      }
    }
    buf_.clear();
    if (err_) return base::Fail(*err_);
    return {};
  }

 private:
  int fd_;
  std::string name_;
  std::string buf_;
  std::optional<base::Error> err_;
};

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// ---- Colour filters ----------------------------------------------------

base::Result<std::vector<std::string>> ColorFilters(const std::string& lutDir, const Details& details,
                                                    const Edit& edit) {
  if (!edit.Graded()) return std::vector<std::string>{};
  if (!ProfileByID(edit.Profile).second) {
    return base::Failf("unknown camera profile {}", base::Quote(edit.Profile));
  }
  const std::string matrix = inputMatrix(details, edit.Profile);
  // Anything but "pc", an empty range included, counts as limited range.
  const std::string range = details.Range == "pc" ? "pc" : "tv";

  // The grade is normalised before it is hashed, so edits that normalise alike share one file. The
  // last field is part of the hash too: one grade gets separate files for limited and full range
  // sources when the profile is code-valued.
  gradeLUT recipe{lutDir, edit.Grade().normalized(), range == "tv" && codeValued(edit.Profile)};
  std::string name = recipe.name();
  // Name and path must be taken before the recipe is moved into the table.
  std::string path = recipe.path();
  {
    recipeTable& table = recipes();
    std::lock_guard lock(table.mu);
    table.byName.insert_or_assign(name, std::move(recipe));
  }
  // CompareFilters relies on this order: the first two entries convert, and the grade starts at
  // the third.
  return std::vector<std::string>{
      fmt::format("scale=in_color_matrix={}:in_range={}", matrix, range),
      "format=gbrp16le",
      "lut3d=file=" + escapeFilterPath(path) + ":interp=tetrahedral",
  };
}

// Fewer than three filters means an ungraded clip, which has nothing to compare. Without split the
// result is the conversion alone, so both pictures go through the same conversion and differ only
// by the grade.
std::vector<std::string> CompareFilters(const std::vector<std::string>& filters, bool split) {
  if (filters.size() < 3) return {};
  if (!split) return {filters[0], filters[1]};
  std::string graph = filters[0] + "," + filters[1];
  graph += ",split[before][after];";
  graph += "[before]crop=floor(iw/2):ih:0:0[left];";
  graph += "[after]";
  for (size_t i = 2; i < filters.size(); i++) {
    if (i > 2) graph += ",";
    graph += filters[i];
  }
  // An odd width loses no column: 1921 gives a left part of 960 and a right part of 961 starting
  // at 960. The format is set again because hstack needs both inputs in the same pixel format.
  graph += ",format=gbrp16le,crop=iw-floor(iw/2):ih:floor(iw/2):0[right];";
  graph += "[left][right]hstack";
  return {graph};
}

// Backslash, quote and colon mean something to both passes and are escaped twice; comma, brackets
// and semicolon matter only to the graph pass and get one backslash. For example C:/a,b becomes
// C\\:/a\,b, the graph pass leaves C\:/a,b, and the option pass restores the path.
std::string escapeFilterPath(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 8);
  for (char c : path) {
    switch (c) {
      case '\\': out += R"(\\\\)"; break;
      case '\'': out += R"(\\\')"; break;
      case ':': out += R"(\\:)"; break;
      case ',':
      case '[':
      case ']':
      case ';':
        out += '\\';
        out += c;
        break;
      default: out += c;
    }
  }
  return out;
}

// ---- LUT files ---------------------------------------------------------

std::vector<std::string> lutNames(std::string_view text) {
  std::vector<std::string> names;
  // A view that FindAndConsume advances past each match, which ends the loop. Repeated names are
  // listed repeatedly.
  re2::StringPiece input(text.data(), text.size());
  std::string name;
  while (RE2::FindAndConsume(&input, lutNamePattern(), &name)) names.push_back(name);
  return names;
}

// Stops at the first failure. A name that no ColorFilters call in this process registered is an
// error, since the hash can't be turned back into a grade.
base::Status prepareLUTs(const std::vector<std::string>& filters) {
  for (const std::string& filter : filters) {
    for (const std::string& name : lutNames(filter)) {
      gradeLUT recipe;
      {
        recipeTable& table = recipes();
        std::lock_guard lock(table.mu);
        auto it = table.byName.find(name);
        if (it == table.byName.end()) return base::Failf("unknown grade LUT {}", name);
        // Copied so that the lock is released before the slow ensure, letting other threads
        // register recipes meanwhile.
        recipe = it->second;
      }
      if (auto s = recipe.ensure(); !s) return s;
    }
  }
  return {};
}

// The folder is left out of the hash. A change to the grading maths must raise kLUTVersion, or
// existing files with the old values would be found under the same name and reused.
std::string gradeLUT::name() const {
  std::string text = base::Compact(base::ojson(edit));
  text += fmt::format("|{}|{}|{}", legal ? "true" : "false", kLUTVersion, kLUTSize);
  return "grade-" + digestHex(text, 8) + ".cube";
}

std::string gradeLUT::path() const { return (fs::path(dir) / name()).string(); }

// Two threads may compute the same LUT at once. Each has its own temporary file and the rename
// replaces the target whole, so a reader never meets a half-written table.
base::Status gradeLUT::ensure() const {
  // LUTDir returns an empty string when it can't make its private folder.
  if (dir.empty()) return base::Failf("no folder for grade LUTs");
  const std::string target = path();
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    // In use again: keep it among the newest when pruning.
    ::utimensat(AT_FDCWD, target.c_str(), nullptr, 0);
    return {};
  }
  if (auto s = makeDirs(dir); !s) return s;

  const gradeFunc grade = grader(legal, edit);
  std::array<std::string, kLUTSize> slices = computeSlices(grade);

  // mkstemps fills in the X's within this string, so it holds the real name afterwards; 4 is the
  // length of ".tmp".
  std::string temp = (fs::path(dir) / "grade-XXXXXX.tmp").string();
  int fd = ::mkstemps(temp.data(), 4);
  if (fd < 0) return base::Fail(base::ErrnoError("open " + (fs::path(dir) / "grade-*.tmp").string(), errno));

  bufferedWriter out(fd, temp);
  out.write(fmt::format("TITLE \"Fernquill grade\"\nLUT_3D_SIZE {}\n", kLUTSize));
  // Blue is the outermost index and red the fastest, the order the .cube format expects.
  for (const std::string& s : slices) out.write(s);
  base::Status result = out.flush();
  // Closes even after a failed write, but keeps the earlier error if there is one.
  if (::close(fd) != 0 && result) result = base::Fail(base::ErrnoError("close " + temp, errno));
  if (result && ::rename(temp.c_str(), target.c_str()) != 0) {
    result = base::Fail(base::ErrnoError("rename " + temp + " " + target, errno));
  }
  if (!result) {
    ::unlink(temp.c_str());
    return result;
  }
  pruneLUTs(dir);
  return {};
}

void pruneLUTs(const std::string& dir) {
  struct file {
    std::string path;
    timespec at;
  };
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  const time_t now = ::time(nullptr);
  // The grace period spares temporary files still being written and LUTs that an ffmpeg run may be
  // about to open.
  auto stale = [now](const timespec& at) { return at.tv_sec < now - kLUTGraceSeconds; };

  std::vector<file> luts;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string path = it->path().string();
    const std::string name = it->path().filename().string();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    // Tested first because our own names end in ".cube" too and would otherwise be deleted as
    // foreign.
    if (RE2::PartialMatch(name, lutNamePattern())) {
      luts.push_back({path, st.st_mtim});
    } else if (endsWith(name, ".cube")) {
      ::unlink(path.c_str());
    } else if (endsWith(name, ".tmp") && stale(st.st_mtim)) {
      ::unlink(path.c_str());
    }
  }
  std::sort(luts.begin(), luts.end(), [](const file& a, const file& b) {
    if (a.at.tv_sec != b.at.tv_sec) return a.at.tv_sec > b.at.tv_sec;
    return a.at.tv_nsec > b.at.tv_nsec;
  });
  // With 50 LUTs, the two oldest are candidates, and each goes only if it is also past the grace
  // period.
  for (size_t i = kLUTsKept; i < luts.size(); i++) {
    if (stale(luts[i].at)) ::unlink(luts[i].path.c_str());
  }
}

std::string LUTDir(const std::string& dataDir) {
  if (!dataDir.empty()) return (fs::path(dataDir) / "luts").string();
  // No data folder: a folder of our own, made once per process, readable
  // only by us, so pruning never touches anybody else's files.
  static const std::string own = [] {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string tmpl = (base / "fernquill-luts-XXXXXX").string();
    // A failure is remembered as well: the empty string is returned for the rest of the process.
    if (::mkdtemp(tmpl.data()) == nullptr) return std::string();
    return tmpl;
  }();
  return own;
}

}  // namespace media
