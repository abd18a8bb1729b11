/*
 * Checks the path from an Edit to graded pixels. ColorFilters turns a clip's Details and an Edit
 * into ffmpeg filters, the last naming a .cube file after the grade. That file exists only once
 * prepareLUTs has run on the list, and prepareLUTs knows just the names registered in this
 * process, so the tests build filters first, then prepare, then read the file or run ffmpeg on it.
 * The others cover pruning, the choice of LUT folder and the before/after view. The last tests
 * need a real ffmpeg and are skipped without it.
 */
#include "media/lut.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "media/grade.hpp"
#include "media/runtime.hpp"
#include "support/testing.hpp"

namespace media {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

Edit gradedEdit() {
  Edit e;
  e.Profile = "slog3";
  e.Contrast = 0.2;
  return e;
}

// Cuts 11 characters off the front and 19 off the end without checking that they match. at(2)
// throws on a list without a LUT filter, so the empty list of an ungraded Edit can't be passed
// here.
std::string lutPathOf(const std::vector<std::string>& filters) {
  // "lut3d=file=<path>:interp=tetrahedral", the path unescaped (tests use plain folders).
  const std::string& f = filters.at(2);
  std::string prefix = "lut3d=file=", suffix = ":interp=tetrahedral";
  return f.substr(prefix.size(), f.size() - prefix.size() - suffix.size());
}

// setAge moves a file's modification time seconds into the past.
void setAge(const fs::path& p, int seconds) {
  // utimensat takes the access time first, then the modification time. A failed ASSERT leaves only
  // this helper; the calling test runs on.
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - seconds;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// A final newline adds no empty entry, but an empty line inside does: "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

TEST(ColorFilters, NoGradeNoFilters) {
  TempDir dir;
  // Trim, zoom and a strength without a look leave colours alone, so not even the conversion
  // filters appear, and prepareLUTs accepts the empty list.
  Edit e;
  e.In = 2;
  e.Zoom = 1.5;
  e.Look = "none";
  e.Strength = 0.7;
  auto filters = ColorFilters(dir.Path().string(), Details{}, e);
  ASSERT_TRUE(filters);
  EXPECT_TRUE(filters->empty());
  EXPECT_TRUE(prepareLUTs(*filters));
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(ColorFilters, UnknownProfile) {
  Edit e;
  e.Profile = "s\"log\n";
  auto filters = ColorFilters("/nonexistent", Details{}, e);
  ASSERT_FALSE(filters);
  EXPECT_EQ(filters.error().Text(), R"(unknown camera profile "s\"log\n")");
}

TEST(ColorFilters, MatrixAndRange) {
  struct Case {
    std::string matrix, transfer, range, profile;
    std::string want;
  } cases[] = {
      {"bt709", "", "tv", "", "scale=in_color_matrix=bt709:in_range=tv"},
      {"bt2020nc", "", "tv", "", "scale=in_color_matrix=bt2020:in_range=tv"},
      {"bt2020c", "", "pc", "", "scale=in_color_matrix=bt2020:in_range=pc"},
      {"smpte170m", "", "", "", "scale=in_color_matrix=smpte170m:in_range=tv"},
      {"bt470bg", "", "", "", "scale=in_color_matrix=bt470bg:in_range=tv"},
      {"fcc", "", "", "", "scale=in_color_matrix=fcc:in_range=tv"},
      {"smpte240m", "", "", "", "scale=in_color_matrix=smpte240m:in_range=tv"},
      {"", "", "", "", "scale=in_color_matrix=bt709:in_range=tv"},
      {"gbr", "", "PC", "", "scale=in_color_matrix=bt709:in_range=tv"},
      {"", "smpte2084", "pc", "", "scale=in_color_matrix=bt2020:in_range=pc"},
      {"", "arib-std-b67", "", "hlg", "scale=in_color_matrix=bt2020:in_range=tv"},
      {"", "", "", "applelog", "scale=in_color_matrix=bt2020:in_range=tv"},
      {"bt709", "", "", "applelog", "scale=in_color_matrix=bt709:in_range=tv"},
  };
  // Saturation gives the rows without a profile a grade; otherwise their list would be empty. A
  // known matrix wins, so bt709 stays bt709 even with applelog. An empty one becomes bt2020 for an
  // HDR transfer or for applelog, and bt709 otherwise. Lower-case "pc" selects full range, but
  // "PC" reads as tv.
  for (const Case& c : cases) {
    Details d;
    d.Matrix = c.matrix;
    d.Transfer = c.transfer;
    d.Range = c.range;
    Edit e;
    e.Profile = c.profile;
    e.Saturation = 0.1;
    auto filters = ColorFilters("/luts", d, e);
    ASSERT_TRUE(filters);
    ASSERT_EQ(filters->size(), 3u);
    EXPECT_EQ((*filters)[0], c.want) << c.matrix << " " << c.profile;
    EXPECT_EQ((*filters)[1], "format=gbrp16le");
    EXPECT_TRUE((*filters)[2].starts_with("lut3d=file=/luts/grade-")) << (*filters)[2];
    EXPECT_TRUE((*filters)[2].ends_with(".cube:interp=tetrahedral")) << (*filters)[2];
  }
}

// The whole lists must match, LUT name included, so reframing a graded clip reuses its table. The
// contrast step from 0.2 to 0.21 shows that the name does follow the grade; a constant name would
// pass the first half.
TEST(ColorFilters, FramingDoesNotChangeTheLUT) {
  Edit a = gradedEdit(), b = gradedEdit();
  b.In = 1;
  b.Out = 4;
  b.Zoom = 1.6;
  b.PanX = 0.3;
  b.PanY = -1;
  b.Rotate = 2.5;
  b.Stabilize = 0.5;
  b.Bars = "crop";
  b.Curves[1] = "0/0  1/1";  // an identity curve written oddly is still no curve
  Details d;
  auto fa = ColorFilters("/luts", d, a), fb = ColorFilters("/luts", d, b);
  ASSERT_TRUE(fa && fb);
  EXPECT_EQ(*fa, *fb);

  b.Contrast = 0.21;
  auto fc = ColorFilters("/luts", d, b);
  EXPECT_NE((*fa)[2], (*fc)[2]);
}

TEST(ColorFilters, RangeChangesOnlyCodeValueLUTs) {
  for (const CameraProfile& p : CameraProfiles) {
    Edit e;
    // The empty Range of tv counts as tv. Comparing two booleans checks both directions: a profile
    // with codeValued true needs a LUT per range, and the others must share one.
    e.Profile = p.ID;
    e.Exposure = 0.1;
    Details tv, pc;
    pc.Range = "pc";
    auto ft = ColorFilters("/luts", tv, e), fp = ColorFilters("/luts", pc, e);
    ASSERT_TRUE(ft && fp);
    EXPECT_EQ((*ft)[2] != (*fp)[2], codeValued(p.ID)) << p.ID;
  }
}

TEST(GradeLUT, KnownNames) {
  Edit slog;
  slog.Profile = "slog3";
  EXPECT_EQ((gradeLUT{"/x", slog, true}.name()), "grade-3c4ac35e96ef81c1.cube");
  EXPECT_EQ((gradeLUT{"/x", slog, false}.name()), "grade-605cef31e2cf8987.cube");

  Edit e;
  e.Look = "warm";
  e.Strength = 0.5;
  e.Exposure = 0.25;
  e.Lift.X = 0.1;
  e.Curves[0] = "0/0.1 1/1";
  EXPECT_EQ((gradeLUT{"/x", e, false}.name()), "grade-301049743a861a9c.cube");
  EXPECT_EQ((gradeLUT{"/x", e, false}.path()), "/x/grade-301049743a861a9c.cube");

  // Details{} has no range, which counts as tv, so slog3 must get the name made above with the
  // flag true.
  auto filters = ColorFilters("/x", Details{}, slog);
  ASSERT_TRUE(filters);
  EXPECT_EQ((*filters)[2], "lut3d=file=/x/grade-3c4ac35e96ef81c1.cube:interp=tetrahedral");
}

TEST(GradeLUT, EscapeFilterPath) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"/home/a/luts/grade-1.cube", "/home/a/luts/grade-1.cube"},
      {R"(C:\Users\a)", R"(C\\:\\\\Users\\\\a)"},
      {"it's", R"(it\\\'s)"},
      {"a,b[c]d;e", R"(a\,b\[c\]d\;e)"},
      {"sp ace=x", "sp ace=x"},
  };
  // The path goes through two parsers and is escaped for each: first as an option value
  // (backslash, quote, colon), then as part of a filter graph (backslash, quote, brackets, comma,
  // semicolon). A quote becomes \' and then \\\'; a colon becomes \: and then \\:; a comma meets
  // only the second pass and becomes \,.
  for (const Case& c : cases) EXPECT_EQ(escapeFilterPath(c.in), c.want) << c.in;
}

TEST(GradeLUT, FileFormat) {
  TempDir dir;
  // Red becomes a constant 0.5; green and blue pass through. This pins the
  // order of the lines (red fastest, then green, then blue).
  Edit e;
  e.Curves[1] = "0/0.5 1/0.5";
  auto filters = ColorFilters(dir.Path().string(), Details{}, e);
  ASSERT_TRUE(filters);
  ASSERT_TRUE(prepareLUTs(*filters));
  std::string text = ReadFile(lutPathOf(*filters));
  std::vector<std::string> l = lines(text);
  ASSERT_EQ(l.size(), 2u + 35937u);
  EXPECT_EQ(l[0], "TITLE \"Fernquill grade\"");
  EXPECT_EQ(l[1], "LUT_3D_SIZE 33");
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // Three numbers of 8 characters, two spaces and the newline that lines() removed make 27 bytes.
  // A negative value would add a sign and break the fixed width.
  for (size_t n = 2; n < l.size(); n++) ASSERT_EQ(l[n].size() + 1, 27u) << n;
  // Point (5, 7, 9) is entry 5 + 231 + 9801 = 10037, so l[10039] after the two header lines. Its
  // green is 7/32 = 0.21875 and its blue 9/32 = 0.28125.
  auto lineOf = [&](int i, int j, int k) { return l[1 + (1 + i + 33 * j + 1089 * k)]; };
  EXPECT_EQ(lineOf(0, 0, 0), "0.500000 0.000000 0.000000");
  EXPECT_EQ(lineOf(32, 32, 32), "0.500000 1.000000 1.000000");
  EXPECT_EQ(lineOf(5, 7, 9), "0.500000 0.218750 0.281250");
  EXPECT_EQ(lineOf(31, 0, 16), "0.500000 0.000000 0.500000");
  EXPECT_EQ(lineOf(0, 16, 0), "0.500000 0.500000 0.000000");

  // A richer grade: every line is the grade at its grid point.
  Edit rich;
  rich.Profile = "vlog";
  rich.Look = "cinematic";
  rich.Strength = 0.8;
  rich.Mixer[2].H = 0.5;
  rich.Shadows = 0.4;
  Details pc;
  pc.Range = "pc";
  auto richFilters = ColorFilters(dir.Path().string(), pc, rich);
  ASSERT_TRUE(richFilters && prepareLUTs(*richFilters));
  std::vector<std::string> r = lines(ReadFile(lutPathOf(*richFilters)));
  gradeFunc g = grader(false, rich.Grade().normalized());
  for (auto [i, j, k] : {std::tuple{0, 0, 0}, {32, 0, 0}, {0, 32, 0}, {0, 0, 32}, {3, 17, 29}, {32, 32, 32}}) {
    RGB v = g({i / 32.0, j / 32.0, k / 32.0});
    // Compares text, so all six decimals must agree. Multiples of 1/32 are exact in a double and
    // bring no rounding of their own.
    EXPECT_EQ(r[2 + i + 33 * j + 1089 * k], fmt::format("{:.6f} {:.6f} {:.6f}", v[0], v[1], v[2]));
  }
}

TEST(GradeLUT, PrepareWritesOnceThenTouches) {
  TempDir dir;
  auto filters = ColorFilters(dir.Path().string(), Details{}, gradedEdit());
  ASSERT_TRUE(filters);
  fs::path lut = lutPathOf(*filters);
  ASSERT_TRUE(prepareLUTs(*filters));
  ASSERT_TRUE(fs::exists(lut));
  std::string first = ReadFile(lut);

  // Backdating by an hour makes the second call visible: the time must jump while the bytes stay
  // the same. The touch matters because pruneLUTs goes by age, and a LUT in use must not look old.
  setAge(lut, 3600);
  struct stat before;
  ASSERT_EQ(::stat(lut.c_str(), &before), 0);
  ASSERT_TRUE(prepareLUTs(*filters));
  struct stat after;
  ASSERT_EQ(::stat(lut.c_str(), &after), 0);
  EXPECT_GT(after.st_mtim.tv_sec, before.st_mtim.tv_sec + 3000);
  EXPECT_EQ(ReadFile(lut), first);
  // Only the LUT itself is in the folder: no temporary file left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(GradeLUT, PrepareErrors) {
  // A filter naming a LUT this process never registered.
  auto s = prepareLUTs({"format=gbrp16le", "lut3d=file=/x/grade-00000000deadbeef.cube:interp=tetrahedral"});
  // A file name doesn't hold the grade, so a well-formed filter is still an error when its recipe
  // isn't registered.
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(), "unknown grade LUT grade-00000000deadbeef.cube");
  // Filters without a LUT need nothing.
  EXPECT_TRUE(prepareLUTs({"scale=320:180", "format=gbrp16le"}));

  // A folder that cannot be made: the error, and no file.
  TempDir dir;
  // A regular file stands where a parent folder is needed. ColorFilters still succeeds, since the
  // folder is first needed by prepareLUTs.
  WriteFile(dir / "file", "x");
  auto filters = ColorFilters((dir / "file" / "luts").string(), Details{}, gradedEdit());
  ASSERT_TRUE(filters);
  auto err = prepareLUTs(*filters);
  ASSERT_FALSE(err);
  EXPECT_NE(err.error().Text().find("not a directory"), std::string::npos) << err.error().Text();

  // A read-only folder: the temporary file can't be created.
  if (::geteuid() != 0) {
    // Root ignores permission bits, so the write would succeed there; hence the guard. The message
    // names the temporary pattern because a LUT is first written under such a name.
    fs::create_directory(dir / "ro");
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    auto ro = ColorFilters((dir / "ro").string(), Details{}, gradedEdit());
    ASSERT_TRUE(ro);
    auto roErr = prepareLUTs(*ro);
    ASSERT_FALSE(roErr);
    EXPECT_NE(roErr.error().Text().find("grade-*.tmp"), std::string::npos) << roErr.error().Text();
  }
}

TEST(GradeLUT, ConcurrentWritersAgree) {
  TempDir dir;
  // Calls ensure directly, past the registry that prepareLUTs uses. The inner block is needed:
  // jthread joins in its destructor, so a and b are complete when read. Each thread writes its own
  // Status.
  gradeLUT recipe{dir.Path().string(), gradedEdit(), false};
  base::Status a, b;
  {
    std::jthread t1([&] { a = recipe.ensure(); });
    std::jthread t2([&] { b = recipe.ensure(); });
  }
  EXPECT_TRUE(a);
  EXPECT_TRUE(b);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename().string());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], recipe.name());
  // Title line, size line and 35937 entries give 970338 bytes; half a file or two appended copies
  // would differ.
  EXPECT_EQ(ReadFile(recipe.path()).size(), 24 + 15 + 35937u * 27);
}

TEST(PruneLUTs, KeepsNewest48AndYoungFiles) {
  TempDir dir;
  auto lutName = [](int n) { return fmt::format("grade-{:016x}.cube", n); };
  // 50 LUTs: 49 old ones (n = 1 the oldest) and one just written.
  for (int n = 1; n <= 50; n++) {
    WriteFile(dir / lutName(n), "x");
    // Ages run from 999 s for n = 1 to 951 s for n = 49, and n = 50 is fresh. The 48 newest are
    // therefore 3 to 50. Backdating must follow the write, which sets the time to now.
    if (n < 50) setAge(dir / lutName(n), 1000 - n);
  }
  pruneLUTs(dir.Path().string());
  EXPECT_FALSE(fs::exists(dir / lutName(1)));
  EXPECT_FALSE(fs::exists(dir / lutName(2)));
  for (int n = 3; n <= 50; n++) EXPECT_TRUE(fs::exists(dir / lutName(n))) << n;

  // All young: nothing goes, even beyond 48.
  TempDir young;
  for (int n = 1; n <= 50; n++) {
    WriteFile(young / lutName(n), "x");
    // Ages run from 99 s to 50 s, so the two files beyond the limit survive by youth alone.
    setAge(young / lutName(n), 100 - n);
  }
  pruneLUTs(young.Path().string());
  for (int n = 1; n <= 50; n++) EXPECT_TRUE(fs::exists(young / lutName(n))) << n;
}

// A .cube file not named like a LUT goes at once, even when just written, while readme.txt and the
// folder stay. A grade-*.tmp file stays while young, since a writer may still be filling it, and
// goes when old, here at 126 s.
TEST(PruneLUTs, StrayAndTemporaryFiles) {
  TempDir dir;
  WriteFile(dir / "notes.cube", "x");
  WriteFile(dir / "grade-12345.tmp", "x");
  WriteFile(dir / "grade-abcdef.tmp", "x");
  setAge(dir / "grade-abcdef.tmp", 121 + 5);
  WriteFile(dir / "grade-0123456789ABCDEF.cube", "x");  // upper case: not ours
  WriteFile(dir / "readme.txt", "x");
  fs::create_directory(dir / "sub.cube");
  pruneLUTs(dir.Path().string());
  EXPECT_FALSE(fs::exists(dir / "notes.cube"));
  EXPECT_FALSE(fs::exists(dir / "grade-0123456789ABCDEF.cube"));
  EXPECT_TRUE(fs::exists(dir / "grade-12345.tmp"));
  EXPECT_FALSE(fs::exists(dir / "grade-abcdef.tmp"));
  EXPECT_TRUE(fs::exists(dir / "readme.txt"));
  EXPECT_TRUE(fs::exists(dir / "sub.cube"));

  pruneLUTs((dir / "missing").string());  // nothing happens
}

TEST(LUTDir, DataFolderOrPrivateFolder) {
  EXPECT_EQ(LUTDir("/home/a/.local/share/fernquill"), "/home/a/.local/share/fernquill/luts");
  std::string own = LUTDir("");
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(LUTDir(""), own);  // one folder for the process
  struct stat st;
  ASSERT_EQ(::stat(own.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask drops the file type bits; what remains gives access to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_NE(own, fs::temp_directory_path().string());
}

TEST(CompareFilters, Chains) {
  std::vector<std::string> f = {"scale=in_color_matrix=bt709:in_range=tv", "format=gbrp16le",
                                "lut3d=file=/l/grade-0000000000000000.cube:interp=tetrahedral"};
  // The second argument asks for the split view. Without it the list loses its LUT, leaving the
  // ungraded picture after the same conversion. A list with no LUT has nothing to compare.
  EXPECT_TRUE(CompareFilters({}, true).empty());
  EXPECT_TRUE(CompareFilters({f[0], f[1]}, false).empty());
  EXPECT_EQ(CompareFilters(f, false), (std::vector<std::string>{f[0], f[1]}));
  // The right side takes what floor leaves over, so an odd width loses no column: 1921 gives 960 +
  // 961. The second format=gbrp16le keeps both inputs of hstack in one pixel format, as hstack
  // requires.
  EXPECT_EQ(CompareFilters(f, true),
            (std::vector<std::string>{
                "scale=in_color_matrix=bt709:in_range=tv,format=gbrp16le,split[before][after];"
                "[before]crop=floor(iw/2):ih:0:0[left];"
                "[after]lut3d=file=/l/grade-0000000000000000.cube:interp=tetrahedral,format=gbrp16le,"
                "crop=iw-floor(iw/2):ih:floor(iw/2):0[right];[left][right]hstack"}));
}

// ---- With the real ffmpeg ------------------------------------------------

// runFF runs ffmpeg and returns its standard output.
std::string runFF(std::vector<std::string> args) {
  args.insert(args.begin(), {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"});
  auto run = command(base::Context(), "ffmpeg", args).Run(collectOutput());
  // EXPECT, because ASSERT needs a void function. A failed start returns an empty string; after a
  // non-zero exit the output so far is still returned, so callers check its size.
  EXPECT_TRUE(run) << (run ? "" : run.error().Text());
  if (!run) return "";
  EXPECT_TRUE(run->status.Success()) << run->err;
  return run->out;
}

std::string join(const std::vector<std::string>& filters) {
  std::string out;
  for (const std::string& f : filters) out += (out.empty() ? "" : ",") + f;
  return out;
}

// Writes the low byte first, as rgb48le expects: 0.5 gives 32767.5, rounded to 32768 = 0x8000, so
// the bytes 00 80.
void put16(std::string& out, double v) {
  auto x = static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
  out += static_cast<char>(x & 0xff);
  out += static_cast<char>(x >> 8);
}

// at is a byte offset, and at + 1 must be inside data. The casts stop a signed char from turning
// bytes above 127 negative.
double get16(const std::string& data, size_t at) {
  auto lo = static_cast<unsigned char>(data[at]), hi = static_cast<unsigned char>(data[at + 1]);
  return (lo | hi << 8) / 65535.0;
}

// The grade, as ffmpeg applies it through the generated file, matches the
// grade function evaluated directly: exactly on grid points and, between
// them, within what tetrahedral interpolation of a 33-point table allows
// (wide for a log profile, whose gamut compression bends sharply near the
// gamut's edge; tight for a Rec.709 grade). The LUT folder's name carries
// every character the filter graph treats specially.
TEST(GradeLUTWithFFmpeg, PixelsMatchTheGrade) {
  if (!Available()) GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    const char* what;
    Edit edit;
    std::string range;
    double between;
  };
  Edit log;
  log.Profile = "vlog";
  log.Look = "cinematic";
  log.Strength = 0.6;
  log.Warmth = 0.3;
  log.Contrast = 0.2;
  log.Mixer[4].S = 0.5;
  Edit rec709;
  rec709.Look = "natural";
  rec709.Strength = 1;
  rec709.Warmth = -0.4;
  rec709.Saturation = 0.3;
  rec709.Shadows = 0.5;
  rec709.Gamma = {0.2, 0.1, 0.3};
  rec709.Curves[3] = "0/0.05 0.5/0.45 1/1";
  const Case cases[] = {{"log", log, "pc", 0.08}, {"rec709", rec709, "tv", 0.015}};

  TempDir dir;
  fs::path luts = dir / "luts: it's [a],b;c\\d";
  // A 64 × 8 frame: the first 4 rows on grid points, the rest random colours.
  constexpr int w = 64, h = 8;
  std::string raw;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> grid(0, 32);
  std::uniform_real_distribution<double> any(0, 1);
  // The first 4 × 64 = 256 pixels take multiples of 1/32. Stored to the nearest 1/65535 they miss
  // their grid point by at most about 7.6e-6, far below the 5e-4 allowed.
  for (int n = 0; n < w * h; n++) {
    for (int c = 0; c < 3; c++) put16(raw, n < w * 4 ? grid(rng) / 32.0 : any(rng));
  }
  WriteFile(dir / "in.rgb", raw);

  for (const Case& c : cases) {
    Details d;
    d.Range = c.range;
    auto filters = ColorFilters(luts.string(), d, c.edit);
    ASSERT_TRUE(filters);
    ASSERT_TRUE(prepareLUTs(*filters));
    gradeFunc g = grader(c.range == "tv" && codeValued(c.edit.Profile), c.edit.Grade().normalized());

    std::string out = runFF({"-f", "rawvideo", "-pix_fmt", "rgb48le", "-s", fmt::format("{}x{}", w, h), "-i",
                             (dir / "in.rgb").string(), "-vf", join(*filters), "-f", "rawvideo", "-pix_fmt",
                             "rgb48le", "-"});
    ASSERT_EQ(out.size(), raw.size()) << c.what;
    double worstGrid = 0, worstBetween = 0, moved = 0;
    for (int n = 0; n < w * h; n++) {
      RGB in;
      // Reads the input back from raw, so the expected colour starts from the 16-bit value ffmpeg
      // gets. Pixel 1, channel 2 is at byte (3 + 2) × 2 = 10.
      for (int k = 0; k < 3; k++) in[k] = get16(raw, (n * 3 + k) * 2);
      RGB want = g(in);
      for (int k = 0; k < 3; k++) {
        double diff = std::abs(get16(out, (n * 3 + k) * 2) - want[k]);
        double& worst = n < w * 4 ? worstGrid : worstBetween;
        worst = std::max(worst, diff);
        // Without moved, a grade and a LUT that both did nothing would agree and pass.
        moved = std::max(moved, std::abs(want[k] - in[k]));
      }
    }
    EXPECT_LT(worstGrid, 5e-4) << c.what;
    EXPECT_LT(worstBetween, c.between) << c.what;
    EXPECT_GT(moved, 0.05) << c.what << ": the grade should change the picture";
  }
}

// The conversion filter reads a YUV source with its own matrix and range.
TEST(GradeLUTWithFFmpeg, YUVSourcesAndSplitView) {
  if (!Available()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  Edit e;
  e.Look = "bw";
  e.Strength = 1;
  for (const char* range : {"tv", "pc"}) {
    Details d;
    d.Matrix = "bt709";
    d.Range = range;
    auto filters = ColorFilters((dir / "luts").string(), d, e);
    ASSERT_TRUE(filters && prepareLUTs(*filters));

    // A red 1921 × 2 picture: the split view keeps the left 960 columns red
    // and turns the right 961 grey.
    auto split = CompareFilters(*filters, true);
    // The graph ends in hstack without a label, so ffmpeg maps that result to the output by
    // itself.
    std::string out = runFF({"-f", "lavfi", "-i", "color=c=red:s=1921x2:d=0.04,format=yuv444p", "-frames:v", "1",
                             "-filter_complex", split[0], "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_EQ(out.size(), 1921u * 2 * 3) << range;
    auto px = [&](int x) {
      return std::array<int, 3>{static_cast<unsigned char>(out[x * 3]), static_cast<unsigned char>(out[x * 3 + 1]),
                                static_cast<unsigned char>(out[x * 3 + 2])};
    };
    EXPECT_GT(px(959)[0], 200) << range;
    EXPECT_LT(px(959)[1], 40) << range;
    // Column 960 is the first graded one and 959 the last ungraded one, so an off-by-one in either
    // crop shows here. Grey means equal channels, give or take 2 for rounding.
    std::array<int, 3> right = px(960);
    EXPECT_NEAR(right[0], right[1], 2) << range;
    EXPECT_NEAR(right[1], right[2], 2) << range;
    EXPECT_EQ(px(1920), right);
  }
}

}  // namespace
}  // namespace media
