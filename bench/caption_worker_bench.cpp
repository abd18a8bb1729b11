// caption_first_suggestion_vs_cli: a cold caption job through the service
// (the worker started, the model loaded, three given frames described)
// against one llama-mtmd-cli run with the same frames, grammar and model
// (unbiased, so both write all 512 tokens), 4 threads.
// caption_worker_rss_vs_cli: the worker's peak resident memory in those runs
// against the CLI's.
// caption_install_vs_fetch: Install from the stand-in with a 256 MB model
// against bare libcurl downloads, SHA-256 and unpacking of the same files.
#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>

#include "base/process.hpp"
#include "bench_support.hpp"
#include "caption/assets.hpp"
#include "caption/prompts.hpp"
#include "caption/service.hpp"
#include "portal/settings.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"
#include "tools/portal-standin/standin.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

namespace {

// As fail never returns, callers can use a result straight after checking it, with no else branch.
[[noreturn]] void fail(const std::string& what) {
  std::cerr << "bench_caption_worker: " << what << "\n";
  std::exit(1);
}

double since(clock_type::time_point t0) { return std::chrono::duration<double>(clock_type::now() - t0).count(); }

// There are two ways to fail: the program couldn't be run at all, or it ended without success. In
// the second case only the last 2000 characters of its error output are shown, where the cause
// usually stands.
std::string run(const std::vector<std::string>& argv) {
  base::ProcessOptions opts;
  opts.argv = argv;
  auto r = base::Run(base::Context::Background(), opts);
  if (!r) fail(argv[0] + ": " + r.error().Text());
  if (!r->status.Success()) fail(argv[0] + " failed: " + r->err.substr(r->err.size() > 2000 ? r->err.size() - 2000 : 0));
  return r->out;
}

// peakRSS is a process's peak resident memory in KiB, from /proc.
long peakRSS(int pid) {
  // The process must still exist: its /proc entry goes away with it, and the result would then be
  // 0. VmHWM is the high-water mark, so one late reading covers the whole life of the process.
  // stol skips the blanks after the colon and stops before the unit.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

// The CLI run, timed and measured from a small Python parent: its wall time
// in seconds and its peak resident memory in KiB.
std::pair<double, long> cliRun(const std::vector<std::string>& cli) {
  // RUSAGE_CHILDREN reports the largest child waited for so far, so each run gets a fresh Python
  // parent with the CLI as its one child. Asked from this process, the figure would also cover
  // ffmpeg and earlier runs.
  std::vector<std::string> argv = {FQ_PYTHON3, "-c",
                                   "import resource, subprocess, sys, time\n"
                                   "t = time.perf_counter()\n"
                                   "r = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\n"
                                   "e = time.perf_counter() - t\n"
                                   "if r.returncode != 0: sys.exit(r.returncode)\n"
                                   "print(e, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n"};
  argv.insert(argv.end(), cli.begin(), cli.end());
  // The CLI's own output is discarded by the parent, so these two numbers are all there is to
  // parse.
  std::istringstream out(run(argv));
  double seconds = 0;
  long rss = 0;
  out >> seconds >> rss;
  return {seconds, rss};
}

// firstSuggestion prepares one set of models, frames and prompts, then times the service and the
// CLI on it in turn. Whatever changes for one side must change for the other, or the ratios
// compare different work.
void firstSuggestion(const fs::path& dir) {
  fs::create_directories(dir);
  // A quick run takes the tests' tiny models, made at build time.
  fs::path models = benchsupport::quick() ? fs::path(FQ_CAPTION_MODELS) : dir / "models";
  if (!benchsupport::quick()) {
    run({"/usr/bin/env", "PYTHONPATH=" FQ_LLAMA_GGUF_PY, FQ_PYTHON3, FQ_MAKE_MODELS, "bench", models.string()});
  }
  fs::path model = models / (benchsupport::quick() ? "tiny.gguf" : "bench-unbiased.gguf");
  fs::path projector = models / (benchsupport::quick() ? "tiny-mmproj.gguf" : "bench-mmproj.gguf");

  auto clip = testing_support::MakeClip(dir / "clip.mp4", {.duration = 3});
  // One frame per second of a 3 s clip gives three stills, which ffmpeg numbers from 1.
  testing_support::FFmpegArgs({"-i", clip.string(), "-vf", "fps=1", "-frames:v", "3", (dir / "f%d.jpg").string()});
  std::vector<std::string> frames = {(dir / "f1.jpg").string(), (dir / "f2.jpg").string(), (dir / "f3.jpg").string()};
  caption::Hints hints{.Country = "Norway", .FPS = 25};
  // The CLI gets the finished prompt while the service gets the hints, so the country and frame
  // rate stand in both places and must match.
  std::string user = caption::UserPrompt("Norway", {}, "", 25);
  fs::path grammarFile = dir / "reply.gbnf";
  testing_support::WriteFile(grammarFile, caption::replyGrammar());

  caption::Paths paths = caption::PathsIn(dir / "data");
  paths.Lib = FQ_LLAMA_LIB_DIR;
  fs::create_directories(paths.Models);
  // The links put the prepared models where the service's paths point, without copying them or
  // running Install.
  fs::create_symlink(model, paths.Model());
  fs::create_symlink(projector, paths.Projector());
  ::setenv(std::string(caption::kWorkerVariable).c_str(), FQ_FERNQUILL, 1);

  std::vector<std::string> cli = {FQ_LLAMA_CLI, "-m", model.string(), "--mmproj", projector.string(),
                                  "-sys", caption::systemPrompt(), "-p", user, "--grammar-file", grammarFile.string(),
                                  "--temp", "0", "-c", "8192", "-b", "512", "-ub", "512", "-t", "4", "-n", "512",
                                  "--chat-template", "chatml", "--no-warmup", "--image",
                                  frames[0] + "," + frames[1] + "," + frames[2]};
  // The times start far too high so that the first round replaces them. Time keeps the lowest
  // round and memory the highest.
  double ours = 1e9, theirs = 1e9;
  long oursRSS = 0, theirsRSS = 0;
  for (int round = 0; round < benchsupport::sized(3, 1); ++round) {
    auto t0 = clock_type::now();
    // A new service in each round keeps the job cold, and t0 is taken before it is made so that
    // its start counts too.
    auto svc = std::make_shared<caption::Service>(paths, caption::Options{}, 300s);
    std::vector<std::pair<std::string, double>> marks;
    std::mutex marksMu;
    // Each event is noted with its time since t0, under its type when it has no phase. The marks
    // only feed the progress line on stderr, not the printed ratios.
    auto got = svc->SuggestJob(base::Context::Background(), "", [&](const caption::Event& e) {
      std::lock_guard lock(marksMu);
      marks.emplace_back(e.Phase.empty() ? e.Type : e.Phase, since(t0));
    }, frames, hints, 0);
    // Taken before the marks are printed, so that the output isn't timed.
    double took = since(t0);
    std::cerr << "bench_caption_worker: round " << round << ":";
    for (const auto& [what, at] : marks) std::cerr << " " << what << " at " << at << " s;";
    std::cerr << " done at " << took << " s\n";
    // A reply cut at the token limit may not read as a suggestion; the work was done all the same.
    if (!got && got.error().Text() != "the model's reply couldn't be read; try again") fail(got.error().Text());
    // The worker's peak has to be read before Close, while its /proc entry is still there.
    int pid = svc->WorkerPid();
    oursRSS = std::max(oursRSS, peakRSS(pid));
    svc->Close();
    ours = std::min(ours, took);

    auto [seconds, rss] = cliRun(cli);
    theirs = std::min(theirs, seconds);
    theirsRSS = std::max(theirsRSS, rss);
  }
  std::cerr << "bench_caption_worker: first suggestion " << ours << " s, llama-mtmd-cli " << theirs << " s; peak memory "
            << oursRSS << " KiB against " << theirsRSS << " KiB\n";
  std::printf("caption_first_suggestion_vs_cli: %.3f\n", ours / theirs);
  // Both sides are in KiB, so the units cancel. Without the casts this would be a whole-number
  // division: 1500 against 1200 would give 1 and not 1.250.
  std::printf("caption_worker_rss_vs_cli: %.3f\n", static_cast<double>(oursRSS) / static_cast<double>(theirsRSS));
}

// ---- the installer against bare downloads ----

size_t toFile(char* data, size_t size, size_t n, void* f) { return std::fwrite(data, size, n, static_cast<FILE*>(f)) * size; }

// One plain transfer straight into the file, checked against the given CA file. An HTTP error
// status doesn't count as a curl failure here; the hash comparison in install catches a wrong
// body.
void bareFetch(const std::string& url, const std::string& ca, const fs::path& out) {
  FILE* f = std::fopen(out.c_str(), "wb");
  if (!f) fail("can't write " + out.string());
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, toFile);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, f);
  CURLcode rc = curl_easy_perform(c);
  curl_easy_cleanup(c);
  std::fclose(f);
  if (rc != CURLE_OK) fail(std::string("curl: ") + curl_easy_strerror(rc));
}

// The last read usually comes up short and ends the loop, but its gcount bytes are still hashed
// first. A file of 1.5 MiB goes in as 1 MiB and then 0.5 MiB; an empty file adds nothing.
std::string sha256(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
  std::vector<char> buf(1 << 20);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    EVP_DigestUpdate(md, buf.data(), static_cast<size_t>(in.gcount()));
  }
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_DigestFinal_ex(md, d, &n);
  EVP_MD_CTX_free(md);
  std::string hex;
  // Two digits and the closing zero fill b exactly. The digits are lower case, 0x0a giving "0a",
  // so the string compared with this one must be lower case too.
  for (unsigned i = 0; i < n; i++) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", d[i]);
    hex += b;
  }
  return hex;
}

// The archive is unpacked flat: only the base name of each regular file is kept, and folders and
// symbolic links are passed over. Files with the same base name would overwrite each other, and
// dir must already exist.
void bareUnpack(const fs::path& archive, const fs::path& dir) {
  struct archive* a = archive_read_new();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  if (archive_read_open_filename(a, archive.c_str(), 1 << 20) != ARCHIVE_OK) fail("can't open the archive");
  struct archive_entry* e;
  std::vector<char> buf(1 << 20);
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    if (archive_entry_filetype(e) != AE_IFREG) continue;
    std::string name = fs::path(archive_entry_pathname(e)).filename().string();
    FILE* f = std::fopen((dir / name).c_str(), "wb");
    la_ssize_t n;
    while ((n = archive_read_data(a, buf.data(), buf.size())) > 0) std::fwrite(buf.data(), 1, static_cast<size_t>(n), f);
    std::fclose(f);
  }
  archive_read_free(a);
}

void install(const fs::path& dir) {
  fs::path files = dir / "files";
  fs::create_directories(files);
  // The fixed seed makes the same bytes in every run, and random data leaves compression nothing
  // to gain.
  std::mt19937_64 rng(7);
  auto write = [&](const fs::path& p, size_t bytes) {
    std::ofstream out(p, std::ios::binary);
    std::vector<uint64_t> block(1 << 17);
    // A block is 2^17 words of 8 bytes, or 1 MiB, so 256 MiB takes 256 rounds. The min cuts the
    // last write when the size isn't a whole number of blocks.
    for (size_t done = 0; done < bytes; done += block.size() * 8) {
      for (auto& w : block) w = rng();
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(std::min(bytes - done, block.size() * 8)));
    }
  };
  write(files / "model", benchsupport::sized(size_t{256} << 20, size_t{1} << 20));
  write(files / "projector", benchsupport::sized(size_t{16} << 20, size_t{1} << 20));
  std::string archiveName = fs::path(FQ_LLAMA_ARCHIVE).filename().string();
  standin::Options opts;
  opts.stateDir = (dir / "standin").string();
  fs::create_directories(opts.stateDir);
  opts.captionFiles = {{archiveName, FQ_LLAMA_ARCHIVE},
                       {std::string(caption::kModelName), (files / "model").string()},
                       {std::string(caption::kProjectorName), (files / "projector").string()}};
  auto server = standin::Server::Start(opts);
  if (!server) fail(server.error().Text());
  ::setenv(std::string(caption::kAssetsVariable).c_str(), (dir / "standin" / "caption-assets.json").c_str(), 1);
  portal::UseSettings({.origin = (*server)->Origin(), .passphrase = "unused", .caFile = (*server)->CAFile()});
  std::vector<caption::asset> assets = {*caption::archiveAsset(), *caption::modelAsset(), *caption::projectorAsset()};

  double ours = 1e9, theirs = 1e9;
  for (int round = 0; round < benchsupport::sized(3, 1); ++round) {
    fs::path data = dir / "data";
    // Removed before the clock starts, so Install finds no files from the round before and the
    // deletion isn't timed.
    fs::remove_all(data);
    caption::Paths paths = caption::PathsIn(data);
    auto t0 = clock_type::now();
    if (auto st = paths.Install(base::Context::Background(), nullptr); !st) fail(st.error().Text());
    ours = std::min(ours, since(t0));

    fs::path bare = dir / "bare";
    fs::remove_all(bare);
    fs::create_directories(bare / "lib");
    t0 = clock_type::now();
    // The files are fetched one after another, and each is read back from disk for its hash. A
    // mismatch ends the benchmark, as a time for the wrong bytes would say nothing.
    for (const auto& a : assets) {
      bareFetch(a.URL, (*server)->CAFile(), bare / a.Name);
      if (sha256(bare / a.Name) != a.SHA256) fail("bare download of " + a.Name + " doesn't match");
    }
    bareUnpack(bare / archiveName, bare / "lib");
    theirs = std::min(theirs, since(t0));
  }
  std::cerr << "bench_caption_worker: Install " << ours << " s, bare downloads " << theirs << " s\n";
  // Below 1 means Install was faster than the bare steps; 3.0 s against 2.5 s prints 1.200.
  std::printf("caption_install_vs_fetch: %.3f\n", ours / theirs);
}

}  // namespace

// Both parts change this process's environment, and install also changes the portal settings.
// firstSuggestion runs first, so its worker starts before install's changes. Each part has its own
// subfolder, so their data folders don't mix.
int main() {
  testing_support::TempDir dir;
  firstSuggestion(dir / "first");
  install(dir / "install");
  return 0;
}
