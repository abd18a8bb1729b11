// The captioning assets installer against the portal stand-in, which serves
// the archive and model files at /caption/{name} with byte ranges and faults.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "base/json.hpp"
#include "caption/assets.hpp"
#include "portal/settings.hpp"
#include "support/testing.hpp"
#include "tools/portal-standin/standin.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kArchive = "llama-test-bin-x64.tar.gz";
const std::string kModel(caption::kModelName);
const std::string kProjector(caption::kProjectorName);

// The same length and seed give the same bytes on every run, because the mt19937 sequence is fixed
// by the C++ standard. Different seeds keep the model, the projector and the junk part apart.
std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// makeArchive packs entries with Python's tarfile or zipfile: each entry is
// [name, kind ("file", "link", "dir"), content or link target].
void makeArchive(const fs::path& out, const base::json& entries) {
  // The ending of the output name picks the format. In a zip the kind is ignored and the data is
  // written as a file, while a tar can also hold folders and symbolic links. TarInfo gives files
  // mode 0644 unless told otherwise, so the 0755 expected of installed libraries has to come from
  // the installer, not from the archive.
  const char* script = R"(
import io, json, sys, tarfile, zipfile
out, entries = sys.argv[1], json.loads(sys.argv[2])
if out.endswith(".zip"):
    with zipfile.ZipFile(out, "w") as z:
        for name, kind, data in entries:
            z.writestr(name, data)
else:
    with tarfile.open(out, "w:gz") as t:
        for name, kind, data in entries:
            info = tarfile.TarInfo(name)
            if kind == "dir":
                info.type = tarfile.DIRTYPE
                t.addfile(info)
            elif kind == "link":
                info.type = tarfile.SYMTYPE
                info.linkname = data
                t.addfile(info)
            else:
                b = data.encode()
                info.size = len(b)
                t.addfile(info, io.BytesIO(b))
)";
  // A failed assertion returns only from this helper. The calling test is marked as failed but
  // carries on.
  ASSERT_EQ(testing_support::RunTool({"python3", "-c", script, out.string(), entries.dump()}), 0);
}

// Mixes entries to keep with entries to refuse. Two real libraries and a link between them should
// survive. One link leads out of the folder, another points at a file that is no library, and the
// licence and the program are not libraries at all. The last name tries to climb one folder up and
// should end up inside under its plain file name.
const base::json kLibraryArchive = {
    {"llama", "dir", ""},
    {"llama/libggml-base.so", "file", "ggml-base v1"},
    {"llama/libllama.so.0.0.1", "file", "llama v1"},
    {"llama/libllama.so", "link", "libllama.so.0.0.1"},
    {"llama/libevil.so", "link", "../../outside.so"},
    {"llama/libodd.so", "link", "notes.txt"},
    {"llama/LICENSE", "file", "MIT"},
    {"llama/llama-mtmd-cli", "file", "#!/bin/sh"},
    {"../libescape.so", "file", "kept inside"},
};

// world is a stand-in serving generated captioning files, the assets file it
// writes named by FERNQUILL_CAPTION_ASSETS, and an empty data folder.
struct world {
  // Declared first because the paths below are built from it. Members are destroyed in reverse
  // order, so the environment variable is put back and the server goes away before the folder that
  // holds their files.
  TempDir dir;
  fs::path files = dir / "files";
  fs::path data = dir / "data";
  // 3,145,735 bytes, and 1,048,579 for the projector below: both a few bytes past a whole
  // mebibyte, so the last block read or written is a short one.
  std::string model = randomBytes((3 << 20) + 7, 1);
  std::string projector = randomBytes((1 << 20) + 3, 2);
  std::unique_ptr<standin::Server> server;
  std::optional<ScopedEnv> assetsVar;
  // Read while the members are initialised, before the constructor body installs the test
  // settings, so the destructor can restore what was there.
  portal::Settings saved = portal::CurrentSettings();

  explicit world(const base::json& archive = kLibraryArchive) {
    fs::create_directories(files);
    makeArchive(files / kArchive, archive);
    WriteFile(files / kModel, model);
    WriteFile(files / kProjector, projector);
    standin::Options opts;
    opts.stateDir = (dir / "standin").string();
    fs::create_directories(opts.stateDir);
    // The keys are the names used in the download URLs, the values the files on disk behind them.
    // The last key serves the same archive under a second name.
    opts.captionFiles = {{kArchive, (files / kArchive).string()},
                         {kModel, (files / kModel).string()},
                         {kProjector, (files / kProjector).string()},
                         {"broken.tar.gz", (files / kArchive).string()}};
    auto s = standin::Server::Start(opts);
    EXPECT_TRUE(s) << (s ? "" : s.error().Text());
    server = std::move(*s);
    // The variable is set only after the server has started, since the server writes the file it
    // names into its state folder.
    assetsVar.emplace(std::string(caption::kAssetsVariable), (dir / "standin" / "caption-assets.json").string());
    portal::UseSettings({.origin = server->Origin(), .passphrase = "p", .caFile = server->CAFile()});
  }
  ~world() { portal::UseSettings(saved); }

  caption::Paths Paths() const { return caption::PathsIn(data); }
  // Dereferenced without a check, so it may be used only while the assets file holds a good model
  // row.
  caption::asset Model() const { return *caption::modelAsset(); }

  // Downloads lists the caption requests as "name range" texts.
  std::vector<std::string> Downloads() const {
    // Keeps the order in which requests arrived. A request for /caption/x with the header
    // "bytes=1000-" becomes "x bytes=1000-", and one without a Range header becomes just "x".
    // Requests to other endpoints are left out.
    std::vector<std::string> out;
    for (const auto& r : server->Requests()) {
      if (r.endpoint != "caption") continue;
      std::string range = r.Header("Range");
      out.push_back(r.path.substr(r.path.rfind('/') + 1) + (range.empty() ? "" : " " + range));
    }
    return out;
  }
};

TEST(CaptionAssets, StandInListsItsFiles) {
  // The installer reads its rows through the environment variable, so this one object also checks
  // that the file written by the server is understood.
  world w;
  auto m = caption::modelAsset();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Name, kModel);
  EXPECT_EQ(m->Size, static_cast<int64_t>(w.model.size()));
  EXPECT_EQ(m->URL, w.server->Origin() + "/caption/" + kModel);
  auto a = caption::archiveAsset();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Name, kArchive) << "the assets file may replace the archive row";
  EXPECT_TRUE(caption::Supported());
  // With an empty data folder the models are missing too, so neither a full install nor a
  // libraries-only state may be reported.
  EXPECT_FALSE(w.Paths().Installed());
  EXPECT_FALSE(w.Paths().LibrariesOnly());
}

// Each row prepares a part file and a server fault, fetches the model once, and checks the
// requests made, the error and the files left behind. The server is shared between rows, but the
// output folder is new each time.
TEST(CaptionAssets, DownloadEdgeCases) {
  struct row {
    std::string name;
    std::optional<std::string> part;  // what the ".part" file holds at the start
    std::optional<standin::Fault> fault;
    int64_t sizeChange = 0;  // added to the asset row's size
    std::string err;         // the error's start, empty for success
    std::vector<std::string> downloads;
    bool partStays = false;
  };
  world w;
  // As long as the valid 1000-byte prefix used in other rows, so the fetch asks for the same
  // range. The wrong content can only be noticed when the finished file is hashed.
  std::string junk = randomBytes(1000, 9);
  standin::Fault ignoreRange, partial, flip;
  ignoreRange.ignoreRange = true;
  partial.partialToPlain = true;
  // Changing a byte leaves the length right, so the size checks pass and only the digest can
  // refuse the file.
  flip.flipByte = 5;
  std::string integrity = kModel + " failed its integrity check; it was deleted, try again: integrity check failed";
  // Used by two rows: a fetch that started from a bad part gets one more try from zero, while a
  // fresh download fails at once. Both end with this text and without a part file.
  std::vector<row> rows = {
      {"a part longer than the asset starts from zero", w.model + "extra", {}, 0, "", {kModel}},
      {"a complete part is verified without a request", w.model, {}, 0, "", {}},
      {"a resumed download continues the part", w.model.substr(0, 1000), {}, 0, "", {kModel + " bytes=1000-"}},
      {"200 to a ranged request restarts the file", w.model.substr(0, 1000), ignoreRange, 0, "", {kModel + " bytes=1000-"}},
      {"206 to a plain request fails", {}, partial, 0, "download of " + kModel + " failed: HTTP 206", {kModel}, true},
      {"a longer body is refused", {}, {}, -10, "download of " + kModel + " is larger than expected", {kModel}},
      {"a resumed part that fails its digest is fetched again from zero", junk, {}, 0, "", {kModel + " bytes=1000-", kModel}},
      {"a second mismatch fails", junk, flip, 0, integrity, {kModel + " bytes=1000-", kModel}},
      {"a fresh download that fails its digest is not retried", {}, flip, 0, integrity, {kModel}},
      {"a cut body leaves its part", {}, standin::Fault::Cut(100000), 0, "download of " + kModel + " interrupted: ", {kModel}, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir out;
    fs::path dest = out / kModel;
    // The unfinished file sits beside its destination under the same name plus ".part", and the
    // later resume tests rely on that name.
    fs::path part = out / (kModel + ".part");
    if (r.part) WriteFile(part, *r.part);
    w.server->ClearFaults();
    w.server->ClearRequests();
    if (r.fault) w.server->SetFault("caption", *r.fault);
    caption::asset a = w.Model();
    // A change of -10 makes the row promise ten bytes fewer than the server sends, which is how a
    // body longer than expected is produced without a special fault.
    a.Size += r.sizeChange;
    std::vector<int64_t> steps;
    // The callback receives changes, not totals, and a change may be negative when bytes are
    // thrown away.
    auto st = caption::fetch(base::Context(), a, dest, [&](int64_t n) { steps.push_back(n); });
    // Checked before the outcome, so rows that fail also prove how many requests were made and
    // with which ranges.
    EXPECT_EQ(w.Downloads(), r.downloads);
    if (r.err.empty()) {
      ASSERT_TRUE(st) << st.error().Text();
      EXPECT_EQ(ReadFile(dest), w.model);
      EXPECT_FALSE(fs::exists(part));
      // Holds on every successful path. When a 200 answers a ranged request the steps are +1000,
      // -1000 and then 3,145,735 in pieces, which still add up to the size. A complete part that
      // needs no request has to be counted as well.
      int64_t sum = 0;
      for (auto n : steps) sum += n;
      EXPECT_EQ(sum, a.Size) << "progress ends at the asset's size";
    } else {
      ASSERT_FALSE(st);
      // Only the start is compared, because an interrupted download ends with a cause that is not
      // spelled out in the table.
      EXPECT_TRUE(st.error().Text().starts_with(r.err)) << st.error().Text();
      EXPECT_FALSE(fs::exists(dest));
      EXPECT_EQ(fs::exists(part), r.partStays);
    }
  }
  // Moving the progress back: the 200 answer takes back the bytes that were there.
  w.server->ClearFaults();
  w.server->SetFault("caption", ignoreRange);
  TempDir out;
  WriteFile(out / (kModel + ".part"), w.model.substr(0, 1000));
  std::vector<int64_t> steps;
  ASSERT_TRUE(caption::fetch(base::Context(), w.Model(), out / kModel, [&](int64_t n) { steps.push_back(n); }));
  // Guards the two indexed reads below, which would run past the end if fewer steps were reported.
  ASSERT_GE(steps.size(), 2u);
  EXPECT_EQ(steps[0], 1000);
  EXPECT_EQ(steps[1], -1000);
}

TEST(CaptionAssets, InstallFillsAnEmptyFolder) {
  world w;
  caption::Paths p = w.Paths();
  // The folder is filled with a finished file and a part under other names than the current ones,
  // to show that an install clears them away.
  fs::create_directories(p.Models);
  WriteFile(p.Models / "moondream2-mmproj-f16-20250414.gguf", "old");
  WriteFile(p.Models / "moondream2-text-model-f16_ct-vicuna.gguf.part", "old");
  std::vector<std::pair<int64_t, int64_t>> progress;
  auto st = p.Install(base::Context(), [&](int64_t done, int64_t total) { progress.emplace_back(done, total); });
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_TRUE(p.Installed());
  EXPECT_FALSE(p.LibrariesOnly());

  auto archive = *caption::archiveAsset();
  // Progress covers all three downloads as one total. The archive's size comes from its row, since
  // it is packed while the test runs.
  int64_t total = archive.Size + static_cast<int64_t>(w.model.size() + w.projector.size());
  ASSERT_FALSE(progress.empty());
  // The last report must have both numbers equal to the total, so a progress bar ends full.
  EXPECT_EQ(progress.back(), std::make_pair(total, total));

  // Flat libraries, the link recreated, nothing else of the archive.
  std::set<std::string> names;
  // Listing the whole folder also catches files that should not be there, which checking for
  // expected names alone would miss.
  for (const auto& e : fs::directory_iterator(p.Lib)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{".fernquill-asset", "libescape.so", "libggml-base.so", "libllama.so",
                                          "libllama.so.0.0.1"}));
  EXPECT_TRUE(fs::is_symlink(p.Lib / "libllama.so"));
  // The link keeps its relative target, so it still works if the folder is moved.
  EXPECT_EQ(fs::read_symlink(p.Lib / "libllama.so"), "libllama.so.0.0.1");
  EXPECT_EQ(ReadFile(p.Lib / "libggml-base.so"), "ggml-base v1");
  EXPECT_EQ(fs::status(p.Lib / "libggml-base.so").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  // The stamp records the digest of the archive the libraries came from. It is what later tells
  // current libraries from outdated ones.
  EXPECT_EQ(ReadFile(p.libStamp()), archive.SHA256 + "\n");
  EXPECT_EQ(fs::status(p.libStamp()).permissions() & fs::perms::all, static_cast<fs::perms>(0644));
  EXPECT_FALSE(fs::exists(p.Root / kArchive)) << "the archive is removed once unpacked";
  EXPECT_EQ(ReadFile(p.Model()), w.model);
  EXPECT_EQ(ReadFile(p.Projector()), w.projector);
  EXPECT_FALSE(fs::exists(p.Models / "moondream2-mmproj-f16-20250414.gguf"));
  EXPECT_FALSE(fs::exists(p.Models / "moondream2-text-model-f16_ct-vicuna.gguf.part"));

  // Installed parts are never fetched or hashed again.
  w.server->ClearRequests();
  // A null progress function is accepted, and so is a second install over a finished one.
  ASSERT_TRUE(p.Install(base::Context(), nullptr));
  EXPECT_TRUE(w.Downloads().empty());

  // A changed stamp asks for the libraries only.
  WriteFile(p.libStamp(), std::string(64, '0') + "\n");
  // The library files are still in place, but the stamp no longer equals the archive's digest, so
  // they count as outdated. The models are untouched, which is why only the libraries are asked
  // for.
  EXPECT_FALSE(p.Installed());
  EXPECT_TRUE(p.LibrariesOnly());
  ASSERT_TRUE(p.Install(base::Context(), nullptr));
  EXPECT_EQ(w.Downloads(), std::vector<std::string>{kArchive});

  // A model file one byte short is fetched again and replaced.
  w.server->ClearRequests();
  // The size alone gives the damage away here.
  WriteFile(p.Model(), w.model.substr(0, w.model.size() - 1));
  EXPECT_FALSE(p.Installed());
  // False because a model is missing as well: this state means that the libraries are the one
  // thing left to fetch.
  EXPECT_FALSE(p.LibrariesOnly());
  ASSERT_TRUE(p.Install(base::Context(), nullptr));
  // Work is decided piece by piece, so neither the archive nor the projector is requested again.
  EXPECT_EQ(w.Downloads(), std::vector<std::string>{kModel});
  EXPECT_EQ(ReadFile(p.Model()), w.model);
}

TEST(CaptionAssets, UnpackingWritesNothingThroughLinks) {
  world w;
  caption::Paths p = w.Paths();
  fs::create_directories(p.Lib);
  WriteFile(w.dir / "outside.so", "untouched");
  // Planted under the name of a library from the archive. Opening it for writing in the ordinary
  // way would follow the link and overwrite the file outside, so the installer has to replace the
  // link itself.
  fs::create_symlink(w.dir / "outside.so", p.Lib / "libggml-base.so");
  ASSERT_TRUE(p.Install(base::Context(), nullptr));
  EXPECT_EQ(ReadFile(w.dir / "outside.so"), "untouched");
  EXPECT_FALSE(fs::is_symlink(p.Lib / "libggml-base.so"));
  EXPECT_EQ(ReadFile(p.Lib / "libggml-base.so"), "ggml-base v1");
  // The entry named "../libescape.so" would land here if its path were followed rather than cut
  // down to the file name.
  EXPECT_FALSE(fs::exists(p.Root / "libescape.so"));
  EXPECT_FALSE(fs::exists(p.Lib / "libevil.so"));

  // The declared size is 1,073,741,825 bytes, one more than a gibibyte, while the reader supplies
  // none, so the refusal is tested without any real data of that size.
  auto huge = caption::writeEntry(::open(p.Lib.c_str(), O_RDONLY | O_DIRECTORY), "libhuge.so", (int64_t{1} << 30) + 1,
                                  [](char*, size_t) -> base::Result<size_t> { return 0; });
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().Text(), "unexpected entry size for libhuge.so");
}

TEST(CaptionAssets, ArchiveWithoutLibraries) {
  // Both entries are ordinary files, neither of them a library, so the archive downloads and opens
  // well but yields nothing to install.
  world w(base::json{{"llama/README.md", "file", "read me"}, {"llama/llama-cli", "file", "#!"}});
  caption::Paths p = w.Paths();
  auto st = p.Install(base::Context(), nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "could not unpack llama.cpp: no libraries found in the archive");
  // Without a stamp the failed unpacking cannot pass for an installed set of libraries later.
  EXPECT_FALSE(fs::exists(p.libStamp()));
  EXPECT_FALSE(fs::exists(p.Root / kArchive));
  EXPECT_FALSE(fs::exists(p.Model())) << "nothing after a failed step";
}

TEST(CaptionAssets, ZipLibrariesInASubfolder) {
  TempDir d;
  // One name uses backslashes as separators. It must be split like the others, or the whole text
  // would become the file name.
  makeArchive(d / "llama.zip", base::json{{"build/bin/ggml.dll", "file", "g"},
                                          {"build\\bin\\llama.dll", "file", "l"},
                                          {"build/bin/README.txt", "file", "r"},
                                          {"build/bin/llama-cli.exe", "file", "x"}});
  fs::create_directories(d / "lib");
  // The system is passed in as a name, so the Windows layout can be checked on any host. Only the
  // two .dll files are kept, without their folders.
  ASSERT_TRUE(caption::extractLibs(d / "llama.zip", d / "lib", "windows"));
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(d / "lib")) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"ggml.dll", "llama.dll"}));
  auto none = caption::extractLibs(d / "llama.zip", d / "lib", "plan9");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "no library layout for plan9");
}

TEST(CaptionAssets, PausedDownloadResumesWithARange) {
  world w;
  caption::Paths p = w.Paths();
  standin::Fault slow;
  // 2,097,152 bytes a second, so the model takes about a second and a half and the cancel arrives
  // well before its end.
  slow.bytesPerSecond = 2 << 20;
  // Set for the model's path alone. The archive still downloads at full speed.
  w.server->SetFault("/caption/" + kModel, slow);
  auto [ctx, cancel] = base::WithCancel(base::Context());
  // The archive comes first in the progress count, so its size is the offset at which the model's
  // bytes begin. Cancelling 262,144 bytes beyond it falls inside the model.
  int64_t archiveSize = caption::archiveAsset()->Size;
  auto st = p.Install(ctx, [&, cancel = cancel](int64_t done, int64_t) {
    // Pause once part of the model is on disk.
    if (done > archiveSize + (256 << 10)) cancel();
  });
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::IsCanceled(st.error())) << st.error().Text();
  fs::path part = p.Models / (kModel + ".part");
  ASSERT_TRUE(fs::exists(part)) << "a pause keeps the part";
  // The exact length depends on timing, so it is read from disk and used below to build the range
  // that the second install should ask for.
  auto have = fs::file_size(part);
  EXPECT_GT(have, 0u);
  EXPECT_LT(have, w.model.size());

  w.server->ClearFaults();
  w.server->ClearRequests();
  ASSERT_TRUE(p.Install(base::Context(), nullptr));
  // Three things in one list: the archive is not fetched again, the model continues where it
  // stopped, and the projector, never reached before, is fetched whole.
  EXPECT_EQ(w.Downloads(), (std::vector<std::string>{kModel + " bytes=" + std::to_string(have) + "-", kProjector}));
  EXPECT_TRUE(p.Installed());
  EXPECT_EQ(ReadFile(p.Model()), w.model);
}

}  // namespace

// Why captioning is not offered names the cause: the variable, the file or
// the row and what is wrong with it.
TEST(CaptionAssets, UnavailableSaysWhy) {
  TempDir dir;
  const std::string file = (dir / "assets.json").string();
  // Has the form of a SHA-256 digest. No file is hashed here, so it need not belong to one.
  const std::string hash(64, 'a');
  // Places the given text as the model row beside a valid projector row, so whatever is reported
  // must come from the model row.
  auto rowText = [&](const std::string& model) {
    return R"({"model": )" + model + R"(, "projector": {"url": "https://x/p", "sha256": ")" + hash +
           R"(", "size": 10}})";
  };
  auto good = R"({"url": "https://x/m", "sha256": ")" + hash + R"(", "size": 10})";
  struct row {
    std::string name;
    std::optional<std::string> variable;  // unset when none
    std::optional<std::string> content;   // written to the file when set
    // An empty text means that captioning is available.
    std::string want;
  };
  std::vector<row> rows = {
      {"unset variable", std::nullopt, std::nullopt, "FERNQUILL_CAPTION_ASSETS is not set"},
      {"missing file", file, std::nullopt, "FERNQUILL_CAPTION_ASSETS names " + file + ", which does not exist"},
      {"a folder, not a file", dir.Path().string(), std::nullopt,
       "the assets file can't be read: read " + dir.Path().string() + ": is a directory"},
      {"malformed file", file, "{\"model\": ", "the assets file " + file + " is not valid JSON"},
      {"not an object", file, "[1, 2]", "the assets file " + file + " does not hold a JSON object"},
      {"no model row", file, R"({"projector": )" + good + "}", "the assets file " + file + " has no model row"},
      {"no projector row", file, R"({"model": )" + good + "}", "the assets file " + file + " has no projector row"},
      {"a row that is not an object", file, rowText("[]"),
       "the assets file " + file + " has a model row that is not an object"},
      {"no url", file, rowText(R"({"sha256": ")" + hash + R"(", "size": 10})"),
       "the assets file " + file + " has a model row without a url"},
      {"bad size", file, rowText(R"({"url": "https://x/m", "sha256": ")" + hash + R"(", "size": 0})"),
       "the assets file " + file + " has a model row whose size is not a positive number of bytes"},
      {"bad digest", file, rowText(R"({"url": "https://x/m", "sha256": "abc", "size": 10})"),
       "the assets file " + file + " has a model row whose sha256 is not 64 hexadecimal digits"},
      {"bad name", file, rowText(R"({"name": "../m", "url": "https://x/m", "sha256": ")" + hash + R"(", "size": 10})"),
       "the assets file " + file + " has a model row whose name is not a plain file name"},
      {"all good", file, rowText(good), ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::error_code ec;
    // Removes what the row before left, so a row without content really finds no file.
    fs::remove(file, ec);
    if (r.content) WriteFile(file, *r.content);
    ScopedEnv var(std::string(caption::kAssetsVariable), r.variable);
    EXPECT_EQ(caption::Unavailable(), r.want);
    // Both functions must agree: support is reported exactly when there is no reason against it.
    EXPECT_EQ(caption::Supported(), r.want.empty());
  }
}
