// The import queue and its two phases. A dropped or chosen file becomes a
// job; the copy task fingerprints it, refuses content already in the
// library, probes it and writes a video-only working copy into the draft's
// work folder; the check task then runs one analysis pass over the copy that
// also writes the strip stills, the caption frames and, for large
// progressive clips, the play proxy. At most one copy and one check run at a
// time, side by side. Every decision is taken on the UI thread; the tasks
// only compute and hand their results back through the window.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fnmatch.h>

#include "app/app.hpp"
#include "base/log.hpp"
#include "base/quote.hpp"
#include "base/task.hpp"
#include "base/unicode.hpp"
#include "caption/frames.hpp"
#include "library/folders.hpp"
#include "media/ingest.hpp"
#include "media/proxy.hpp"

namespace fernquill {

namespace fs = std::filesystem;

std::function<base::Result<media::Analysis>(const base::Context&, const std::string&, const media::Progress&,
                                            const media::Details&, const std::string&,
                                            const std::vector<media::StillSet>&, const std::string&)>
    analyzeVideo = media::Analyze;

std::function<std::pair<uint64_t, bool>(const fs::path&)> freeSpace = library::FreeSpace;

namespace {

// The room a copy needs beyond the source's size and a tenth of it.
constexpr uint64_t kCopyHeadroom = 256ull << 20;

// The strip stills: how many, and how wide at most.
constexpr int kStripStills = 12;
constexpr int kStripWidth = 192;

std::string baseName(const std::string& path) { return fs::path(path).filename().string(); }

// cleanup runs its function when it goes out of scope, unless kept.
class cleanup {
 public:
  explicit cleanup(std::function<void()> fn) : fn_(std::move(fn)) {}
  ~cleanup() {
    if (fn_) fn_();
  }
  cleanup(const cleanup&) = delete;
  cleanup& operator=(const cleanup&) = delete;
  void keep() { fn_ = nullptr; }

 private:
  std::function<void()> fn_;
};

base::Error fsError(std::string_view step, const fs::path& path, const std::error_code& ec) {
  return base::Errorf("{} {}: {}", step, path.string(), ec.message());
}

// phaseStart is what start hands to a phase's task.
struct phaseStart {
  base::Context ctx;
  base::CancelFunc cancel;
  progressRelay relay;
};

// start begins a phase of a job: a fresh cancellable context, the job's
// running state, and the relay through which the task reports progress.
phaseStart start(app& a, const std::shared_ptr<importJob>& job, std::string_view phase) {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  job->running = true;
  job->cancel = cancel;
  job->phase = std::string(phase);
  job->progress = 0;
  job->started = a.clock->Now();
  std::shared_ptr<base::uiWindow> w = a.window;
  progressRelay relay = [w, job](std::string_view phase, double fraction) {
    w->Update([job, phase = std::string(phase), fraction] {
      job->phase = phase;
      job->progress = fraction;
    });
  };
  return {ctx, cancel, relay};
}

// newJob is a job as it enters the queue.
std::shared_ptr<importJob> newJob(std::string id, std::string source, std::string phase) {
  auto job = std::make_shared<importJob>();
  job->id = std::move(id);
  job->source = std::move(source);
  job->phase = std::move(phase);
  return job;
}

double seconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }

// fillGaps completes a working copy's details from the source's: the
// recording time, the place and the camera, which a copy may lose.
void fillGaps(media::Details& copy, const media::Details& source) {
  if (copy.Recorded.IsZero()) copy.Recorded = source.Recorded;
  if (!copy.HasLocation && source.HasLocation) {
    copy.Lat = source.Lat;
    copy.Lon = source.Lon;
    copy.HasLocation = true;
  }
  if (copy.Make.empty() && copy.Model.empty()) {
    copy.Make = source.Make;
    copy.Model = source.Model;
  }
}

// freshFolder empties a folder by removing and making it anew.
base::Status freshFolder(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) return base::Fail(fsError("remove", dir, ec));
  fs::create_directories(dir, ec);
  if (ec) return base::Fail(fsError("mkdir", dir, ec));
  return {};
}

// sweepCheckFolders removes the temporary outputs of checks that an
// earlier run of the program left in a work folder (and the fixed names
// that older versions wrote to).
void sweepCheckFolders(const fs::path& dir) {
  std::error_code ec;
  std::vector<fs::path> left;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if ((name.starts_with("check-") && name.ends_with(".part")) || name == "strip.part" || name == "frames.part" ||
        name == "play.part.mp4") {
      left.push_back(it->path());
    }
  }
  for (const auto& p : left) fs::remove_all(p, ec);
}

// replaceFolder moves a finished folder onto its final name. The previous
// folder is moved aside first and put back when the move fails, so that the
// stills of the last check stay until new ones have taken their place.
base::Status replaceFolder(const fs::path& part, const fs::path& final) {
  fs::path aside = final;
  aside += ".old";
  std::error_code ec;
  fs::remove_all(aside, ec);
  bool hadOld = fs::exists(final, ec);
  if (hadOld) {
    fs::rename(final, aside, ec);
    if (ec) return base::Fail(fsError("rename", final, ec));
  }
  fs::rename(part, final, ec);
  if (ec) {
    auto err = fsError("rename", part, ec);
    if (hadOld) fs::rename(aside, final, ec);
    return base::Fail(err);
  }
  if (hadOld) fs::remove_all(aside, ec);
  return {};
}

}  // namespace

std::optional<base::Error> spaceError(uint64_t size, uint64_t free) {
  if (free >= size + size / 10 + kCopyHeadroom) return std::nullopt;
  return base::Errorf("not enough disk space: the copy needs {:.1f} GB, {:.1f} GB free", double(size) / 1e9,
                      double(free) / 1e9);
}

base::Error duplicateError(const std::string& title) {
  return base::Error("already in your drafts as \u201c" + title + "\u201d", &kDuplicate).WithDetail(errDuplicate{title});
}

// ---------------------------------------------------------------------------
// Queueing

void app::importFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> candidates = library.Candidates(paths);
  // drafts.json holds paths as UTF-8 text: a path that is not would come
  // back changed, and the draft would lose its original.
  size_t refused = std::erase_if(candidates, [&](const std::string& path) {
    if (base::IsValidUTF8(path)) return false;
    notifyAsIs("warning", "Can't import \u201c" + base::ValidUTF8(baseName(path)) +
                          "\u201d: its file or folder name isn't valid UTF-8. Rename it and try again.");
    return true;
  });
  if (candidates.empty()) {
    if (refused == 0) notify("warning", "No new clips imported. Supported: MP4, MOV, MXF, AVI, M4V.");
    return;
  }
  for (auto& path : candidates) {
    // A file already on its way is not queued twice; one whose import
    // failed is, and its failed row stays until dismissed.
    if (importingSource(path)) continue;
    imports.push_back(newJob(library::NewID(), std::move(path), "Waiting"));
  }
  page = "Library";
  runImports();
}

void app::migrateDrafts() {
  for (const auto& c : library.Clips) {
    if (c.ID.empty() || library::ValidID(c.ID)) continue;
    notifyAsIs("error", "The draft \u201c" + base::ValidUTF8(c.Name()) + "\u201d can't be set up: its id " +
                            base::Quote(base::ValidUTF8(c.ID)) +
                            " can't name a folder. Its record in drafts.json is kept as it is.");
  }
  for (size_t i : library.Migrate()) {
    const library::Clip& c = library.Clips[i];
    std::error_code ec;
    if (!fs::exists(c.Source(), ec)) continue;
    auto job = newJob(c.ID, c.Source(), "Waiting");
    job->migrate = true;
    imports.push_back(std::move(job));
  }
  runImports();
}

void app::resumeChecks() {
  for (const auto& c : library.Clips) {
    if (!c.Unchecked || !c.Managed() || importJobFor(c.ID)) continue;
    std::error_code ec;
    if (!fs::exists(c.Path, ec)) continue;
    auto job = newJob(c.ID, c.Source(), "Waiting to check");
    job->copied = true;
    imports.push_back(std::move(job));
  }
  runImports();
}

std::shared_ptr<importJob> app::importJobFor(const std::string& id) const {
  for (const auto& job : imports) {
    if (job->id == id) return job;
  }
  return nullptr;
}

bool app::checking(const std::string& id) const {
  auto job = importJobFor(id);
  return job && job->copied;
}

void app::cancelImport(const std::shared_ptr<importJob>& job) {
  if (job->running) {
    if (job->cancel) job->cancel();
    return;  // the completion removes it
  }
  dropImport(job);
}

void app::retryImport(const std::shared_ptr<importJob>& job) {
  job->err.clear();
  job->phase = "Waiting";
  job->progress = 0;
  runImports();
}

void app::dropImport(const std::shared_ptr<importJob>& job) {
  std::erase_if(imports, [&](const std::shared_ptr<importJob>& j) { return j == job; });
}

bool app::copying() const {
  return std::any_of(imports.begin(), imports.end(),
                     [](const std::shared_ptr<importJob>& j) { return j->err.empty() && !j->copied; });
}

bool app::importingSource(const std::string& path) const {
  return std::any_of(imports.begin(), imports.end(),
                     [&](const std::shared_ptr<importJob>& j) { return j->source == path && j->err.empty(); });
}

const library::Clip* app::clipByPath(const std::string& path) const {
  for (const auto& c : library.Clips) {
    if (c.Path == path) return &c;
  }
  return nullptr;
}

library::Clip* app::clipByPath(const std::string& path) {
  return const_cast<library::Clip*>(std::as_const(*this).clipByPath(path));
}

// ---------------------------------------------------------------------------
// Scheduling

void app::runImports() {
  if (!window) return;
  bool copyRuns = false, checkRuns = false;
  std::shared_ptr<importJob> nextCopy, nextCheck;
  for (const auto& job : imports) {
    if (job->running) {
      (job->copied ? checkRuns : copyRuns) = true;
      continue;
    }
    if (!job->err.empty()) continue;  // failed: waits for Try again or Dismiss
    if (!job->copied && !nextCopy) nextCopy = job;
    if (job->copied && !nextCheck) nextCheck = job;
  }
  if (nextCopy && !copyRuns) startCopy(nextCopy);
  if (nextCheck && !checkRuns) startCheck(nextCheck);
}

// ---------------------------------------------------------------------------
// Copy phase

void app::startCopy(const std::shared_ptr<importJob>& job) {
  auto [ctx, cancel, relay] = start(*this, job, "Checking");
  // Fingerprints of every other draft, so that the same content is refused.
  std::map<std::string, std::string> duplicates;
  for (const auto& c : library.Clips) {
    if (!c.Fingerprint.empty() && c.ID != job->id) duplicates.emplace(c.Fingerprint, c.Title);
  }
  std::shared_ptr<base::uiWindow> w = window;
  app* self = this;
  base::Go([=, duplicates = std::move(duplicates), id = job->id, source = job->source] {
    auto result = std::make_shared<base::Result<copyResult>>(copyClip(ctx, id, source, duplicates, relay));
    w->Update([self, job, result] { self->copyDone(job, *result); });
    cancel();
  });
}

base::Result<copyResult> copyClip(const base::Context& ctx, const std::string& id, const std::string& source,
                                  const std::map<std::string, std::string>& duplicates, const progressRelay& relay) {
  auto fingerprint = library::Fingerprint(source);
  if (!fingerprint) return base::Fail(base::Error::Wrap("can't read the file", fingerprint.error()));
  if (auto it = duplicates.find(*fingerprint); it != duplicates.end()) return base::Fail(duplicateError(it->second));

  auto details = media::ProbeDetails(ctx, source);
  if (!details) return base::Fail(details.error());

  auto dir = library::WorkDir(id);
  if (!dir) return base::Fail(dir.error());
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return base::Fail(fsError("mkdir", *dir, ec));
  // From here on every way out but success removes the work folder.
  cleanup removeFolder([&] {
    std::error_code ignored;
    fs::remove_all(*dir, ignored);
  });

  if (auto [free, known] = freeSpace(*dir); known) {
    if (auto err = spaceError(static_cast<uint64_t>(details->Size), free)) return base::Fail(*err);
  }

  std::string master = (*dir / ("master" + media::IngestExt(source, *details))).string();
  relay("Copying without audio", 0);
  auto copy = media::Ingest(
      ctx, source, master, [&relay](double f) { relay("Copying without audio", f); }, *details);
  if (!copy) return base::Fail(copy.error());
  fillGaps(copy->details, *details);
  if (auto err = ctx.Err()) return base::Fail(*err);

  removeFolder.keep();
  return copyResult{master, *fingerprint, copy->details, copy->transcoded};
}

void app::copyDone(const std::shared_ptr<importJob>& job, const base::Result<copyResult>& result) {
  job->running = false;
  if (importJobFor(job->id) != job) {
    // The job went while it was copying (its draft was removed).
    (void)removeWorkFolder(job->id);
    runImports();
    return;
  }
  std::string name = baseName(job->source);
  if (!result) {
    const base::Error& err = result.error();
    if (base::IsCanceled(err)) {
      dropImport(job);
      notifyAsIs("info", "Import of " + name + " cancelled.");
    } else if (err.As<errDuplicate>()) {
      dropImport(job);
      if (!job->migrate) notifyAsIs("warning", name + " is " + err.Text() + ".");
    } else {
      job->err = err.Text();
      job->phase = "Failed";
    }
    runImports();
    return;
  }

  const copyResult& r = *result;
  job->copied = true;
  job->phase = "Waiting to check";
  job->progress = 0;
  job->copyTime = clock->Now() - job->started;
  base::Time now = base::Time::Now();
  if (job->migrate) {
    if (library::Clip* d = library.ByID(job->id)) {
      d->Path = r.master;
      d->SourcePath = job->source;
      d->Fingerprint = r.fingerprint;
      d->Media = r.details;
      d->Transcoded = r.transcoded;
      d->ImportedAt = now;
      d->Analysis.reset();
      d->Unchecked = true;
    }
  } else {
    library.Clips.push_back(
        library::NewClip(job->id, job->source, r.master, r.fingerprint, r.transcoded, r.details, now));
    // The last file of a batch ends up selected, unless text is being typed
    // into the draft shown: the end of an import never takes that away.
    bool typing = shell && shell->window() && shell->window()->TypingText();
    if (!copying() && !typing) selected = static_cast<int>(library.Clips.size()) - 1;
  }

  if (library::Clip* d = library.ByID(job->id)) {
    if (d->UploadName.empty() && d->RemoteID.empty()) d->UploadName = uploadStem(*d);
    ensureLocalThumbs({d->Path});
    saveDraftsInBackground();
    if (!job->migrate) notifyAsIs("success", "Imported " + name + " without audio. The original is unchanged.");
  } else {
    // A migration whose draft went meanwhile.
    dropImport(job);
    (void)removeWorkFolder(job->id);
  }
  runImports();
}

// ---------------------------------------------------------------------------
// Check phase

void app::startCheck(const std::shared_ptr<importJob>& job) {
  const library::Clip* d = library.ByID(job->id);
  if (!d || !d->Media) {
    dropImport(job);
    runImports();
    return;
  }
  auto [ctx, cancel, relay] = start(*this, job, "Checking picture");
  std::shared_ptr<base::uiWindow> w = window;
  app* self = this;
  base::Go([=, id = job->id, master = d->Path, details = *d->Media] {
    auto result = std::make_shared<checkResult>(checkClip(ctx, id, master, relay, details));
    w->Update([self, job, result] { self->checkDone(job, *result); });
    cancel();
  });
}

checkResult checkClip(const base::Context& ctx, const std::string& id, const std::string& master,
                      const progressRelay& relay, const media::Details& details) {
  auto dir = library::WorkDir(id);
  if (!dir) return {std::nullopt, dir.error()};
  // Each check writes into a folder of its own, so that it never shares a
  // file with a writer that an earlier run left behind; what earlier runs
  // left is removed first.
  sweepCheckFolders(*dir);
  const fs::path part = *dir / ("check-" + library::NewID() + ".part");
  // Whatever happens, no temporary output is left behind; after the moves
  // into place there is nothing left to remove but the empty folder.
  cleanup removeTemporaries([&] {
    std::error_code ignored;
    fs::remove_all(part, ignored);
  });
  for (const auto& sub : {part / "strip", part / "frames"}) {
    if (auto st = freshFolder(sub); !st) return {std::nullopt, st.error()};
  }

  double d = details.Duration;
  std::vector<media::StillSet> stills = {
      {"strip/strip-%02d.jpg", media::SpreadTimes(kStripStills, d), kStripWidth},
      {"frames/frame%02d.jpg", caption::FrameTimes(d), caption::captionFrameWidth},
  };
  std::string proxy = media::NeedsPlayProxy(details) ? "play.mp4" : "";
  auto analysis = analyzeVideo(
      ctx, master, [&relay](double f) { relay("Checking picture", f); }, details, part.string(), stills, proxy);
  if (!analysis) return {std::nullopt, analysis.error()};
  if (auto err = ctx.Err()) return {std::nullopt, *err};

  std::error_code ec;
  if (!proxy.empty()) {
    fs::rename(part / proxy, *dir / "play.mp4", ec);
    if (ec) return {*analysis, fsError("rename", part / proxy, ec)};
  }
  for (std::string_view name : {"strip", "frames"}) {
    if (auto st = replaceFolder(part / name, *dir / name); !st) return {*analysis, st.error()};
  }
  return {*analysis, std::nullopt};
}

void app::checkDone(const std::shared_ptr<importJob>& job, const checkResult& result) {
  job->running = false;
  bool queued = std::find(imports.begin(), imports.end(), job) != imports.end();
  library::Clip* d = library.ByID(job->id);
  if (queued && d) {
    dropImport(job);
    if (result.err && base::IsCanceled(*result.err)) {
      // The draft stays unchecked; the next start checks it again.
      runImports();
      return;
    }
    // A failed check still counts: the draft stays usable without analysis.
    d->Analysis = result.analysis;
    d->Unchecked = false;
    frameHashes.erase(d->ID);
    forgetPlayProxy(d->ID);
    saveDraftsInBackground();
    media::Details m = d->Media.value_or(media::Details{});
    base::Log("imported {} ({} {}x{}, {:.1f} s): copy {:.1f}s, check {:.1f}s", baseName(job->source), m.Codec,
              m.Width, m.Height, m.Duration, seconds(job->copyTime), seconds(clock->Now() - job->started));
  } else {
    if (queued) dropImport(job);
    // The draft went while it was checked: its folder goes too. A draft
    // that is still there keeps its folder, whatever became of the job.
    if (!d) removeWorkDir(job->id);
    saveDraftsInBackground();
  }
  runImports();
}

// ---------------------------------------------------------------------------
// Work folder files

std::vector<std::string> clipFiles(const library::Clip& draft, std::string_view folder, std::string_view pattern) {
  std::vector<std::string> out;
  if (!draft.Managed()) return out;
  auto dir = library::WorkDir(draft.ID);
  if (!dir) return out;
  std::error_code ec;
  std::string pat(pattern);
  for (fs::directory_iterator it(*dir / folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (::fnmatch(pat.c_str(), name.c_str(), 0) == 0) out.push_back(it->path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace fernquill
