// The render queue and the Renders page. A draft whose plan re-encodes it
// is uploaded from a render file made here: one job per draft, one render at
// a time on a background task, renders for an upload ahead of the waiting
// ones. The render file's name comes from the edit and the plan, so a render
// is stale exactly when the file for the current edit is missing; nothing
// about renders is stored in drafts.json.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "app/app.hpp"
#include "base/task.hpp"
#include "base/unicode.hpp"
#include "library/folders.hpp"
#include "media/lut.hpp"
#include "media/render.hpp"

namespace fernquill {

namespace fs = std::filesystem;

using ui::Pad;

renderOperation renderVideo = media::Render;

namespace {

// A job with a finished state stays in renderList as history; waiting and rendering jobs count as
// active.
bool finished(const renderJob& job) { return job.state == renderRendered || job.state == renderFailed; }

// fileNameOf is the last element of the draft's source path, or of its
// working copy's when it has none.
std::string fileNameOf(const library::Clip& d) { return fs::path(d.Source()).filename().string(); }

// Reserves room for a button before it is drawn: the label at size 13 semi-bold plus 28, so a
// label 60 wide reserves 88.
float buttonWidth(std::string_view label) { return ui::MeasureText(label, 13, ui::SemiBold).x + 28; }

}  // namespace

// ---------------------------------------------------------------------------
// The queue

bool app::startRender(const library::Clip& d, renderDone done) {
  // The map holds a draft's job while it waits or renders, so a second request is refused. The
  // caller's callback is then never called; false is its only answer.
  if (renders.contains(d.ID) || !window) return false;
  // Only finished entries of this draft can be left here. Removing them keeps one row per draft.
  std::erase_if(renderList, [&](const std::shared_ptr<renderJob>& job) { return job->clipID == d.ID; });

  auto job = std::make_shared<renderJob>();
  job->clipID = d.ID;
  // Read before the move on the next line, which leaves done in an unspecified state.
  job->forUpload = static_cast<bool>(done);
  job->done = std::move(done);
  renders[d.ID] = job;

  // An upload's render goes in front of the first waiting job (after the
  // running one); any other at the end of the queue, before the finished.
  auto firstFinished = std::find_if(renderList.begin(), renderList.end(),
                                    [](const std::shared_ptr<renderJob>& j) { return finished(*j); });
  // Example: with the list rendering A, waiting B, finished C, an upload's job goes before B and
  // any other job before C. With nothing waiting, both go before C.
  auto at = firstFinished;
  if (job->forUpload) {
    auto firstWaiting = std::find_if(renderList.begin(), renderList.end(),
                                     [](const std::shared_ptr<renderJob>& j) { return j->state == renderWaiting; });
    if (firstWaiting != renderList.end()) at = firstWaiting;
  }
  renderList.insert(at, job);

  // The edit that is rendered is saved without making the UI wait.
  saveDraftsInBackground();
  // This may end the job at once, for instance when the plan needs no render, so done can run
  // before startRender returns.
  runRenders();
  return true;
}

// A waiting job has no task behind it, so it is ended here directly. A rendering one is only
// signalled, and its task reports the end later through renderFinished. A finished job is left as
// it is.
void app::cancelRender(const std::shared_ptr<renderJob>& job) {
  if (job->state == renderWaiting) {
    renderFinished(job, {}, base::Fail(base::CanceledError()));
  } else if (job->state == renderRendering && job->cancel) {
    job->cancel();
  }
}

// Cancelling comes first, so a waiting job still tells its callback about the cancellation. The
// filter then removes the draft's finished entries, which the map no longer knows.
void app::dropRenders(const std::string& id) {
  if (auto it = renders.find(id); it != renders.end()) cancelRender(it->second);
  // A job being rendered leaves the list through its own cancelled end.
  std::erase_if(renderList, [&](const std::shared_ptr<renderJob>& job) {
    return job->clipID == id && job->state != renderRendering;
  });
}

void app::clearRenders() {
  std::erase_if(renderList, [](const std::shared_ptr<renderJob>& job) { return finished(*job); });
}

std::vector<std::string> renderFiles(const std::string& id) {
  std::vector<std::string> out;
  auto dir = library::WorkDir(id);
  if (!dir) return out;
  std::error_code ec;
  // The error_code forms keep a missing or unreadable folder from throwing; the walk stops and
  // what was found so far is returned.
  for (auto it = fs::directory_iterator(*dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().filename().string().starts_with("render-")) out.push_back(it->path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Removes a draft's render files except keep. The paths are compared as text, so keep must be
// spelled the way renderFiles spells it.
void app::removeOldRenders(const std::string& id, const std::string& keep) {
  for (const auto& path : renderFiles(id)) {
    if (path == keep) continue;
    forgetThumbs({path});
    // A file that can't be removed stays, and is tried again after the draft's next render that
    // ends with a file.
    std::error_code ignored;
    fs::remove(path, ignored);
  }
}

// Starts the first waiting job unless one is rendering. It is called after each queueing and each
// end, which keeps the queue moving.
void app::runRenders() {
  for (const auto& job : renderList) {
    if (job->state == renderRendering) return;
  }
  for (const auto& job : renderList) {
    if (job->state == renderWaiting) {
      runRender(job);
      // Leaving the loop here is required: runRender can end the job at once, and renderFinished
      // then reorders renderList and calls runRenders again for the next job.
      return;
    }
  }
}

// Decides from the draft as it is now, not as it was when queued, so edits made while waiting are
// included. Jobs that need no task end here through renderFinished.
void app::runRender(const std::shared_ptr<renderJob>& given) {
  // The queue's own entry may move or go while the job ends: keep the job.
  std::shared_ptr<renderJob> job = given;
  const library::Clip* d = library.ByID(job->clipID);
  if (d == nullptr || !d->Media) {
    renderFinished(job, {}, base::Fail(base::Error("the draft is gone")));
    return;
  }
  media::Output plan = media::Plan(d->Analysis, *d->Media, d->Edit);
  std::string path = renderFile(*d, plan);
  if (!plan.Problem.empty()) {
    renderFinished(job, {}, base::Fail(base::Error(plan.Problem)));
    return;
  }
  // Success with an empty path tells the callback that no render file is needed.
  if (!plan.Render) {
    renderFinished(job, {}, {});
    return;
  }
  if (path.empty()) {
    // Without a work folder the render has nowhere to go: say why, rather
    // than let ffmpeg fail on a name in the current folder.
    auto dir = library::WorkDir(d->ID);
    std::string why = dir ? "the draft has no work folder" : dir.error().Text();
    renderFinished(job, {}, base::Fail(base::Error(why)));
    return;
  }
  // An error while looking counts as no file, and the render goes ahead.
  std::error_code ec;
  // The name comes from the edit and the plan, so an existing file already holds this result and
  // is reused.
  if (fs::exists(path, ec)) {
    renderFinished(job, path, {});
    return;
  }

  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // Set before the task starts, so that a further runRenders call sees the queue as busy.
  job->state = renderRendering;
  job->cancel = cancel;
  std::shared_ptr<base::uiWindow> w = window;
  app* self = this;
  // The task gets copies of the path, details, edit and plan, because d points into the library
  // and the draft may change or go while the render runs. Changes to the job are passed back
  // through the window's Update.
  base::Go([w, self, job, ctx, cancel, source = d->Path, details = *d->Media, edit = d->Edit, plan, path,
            luts = lutDir(), render = renderVideo] {
    // Starts at -1 so that 0 percent is reported too. Later calls that give the same whole percent
    // are dropped, which saves the window an update for each small step.
    int last = -1;
    media::Progress progress = [&last, w, job](double x) {
      int p = wholePercent(x);
      if (p == last) return;
      last = p;
      w->Update([job, x] { job->progress = x; });
    };
    auto st = render(ctx, source, luts, path, progress, details, edit, plan);
    w->Update([self, job, path, st] { self->renderFinished(job, path, st); });
    // Called after the result is taken, so it releases the context without turning a finished
    // render into a cancelled one.
    cancel();
  });
}

// The single end for each job: skipped, reused, rendered, failed or cancelled. It takes the job
// out of the map, settles its list entry, tells the callback and starts the next job.
void app::renderFinished(const std::shared_ptr<renderJob>& given, const std::string& path, const base::Status& err) {
  // given may be the renders map's or renderList's own entry, which goes or
  // moves below: keep the job.
  std::shared_ptr<renderJob> job = given;
  // The pointer check keeps the end of an older job from removing a newer one for the same draft.
  if (auto it = renders.find(job->clipID); it != renders.end() && it->second == job) renders.erase(it);
  std::string name = renderName(*job);
  // Taken out of the job so that it can run only once. A moved-from function has no defined
  // content, hence the explicit null.
  renderDone done = std::move(job->done);
  job->done = nullptr;
  job->cancel = nullptr;

  // Moving the job to the end keeps active jobs ahead of finished ones, with the finished in the
  // order they ended. startRender's insert position and the page's newest-first order rely on
  // this.
  std::erase(renderList, job);
  renderList.push_back(job);

  // A Status is true on success, so !err means that the render failed or was cancelled. A
  // cancelled job leaves no row behind.
  if (!err && base::IsCanceled(err.error())) {
    std::erase(renderList, job);
    notify("info", "Render cancelled.");
  } else if (!err) {
    job->state = renderFailed;
    job->err = err.error().Text();
    notify("error", fmt::format("Render of {} failed: {}", name, job->err));
  } else {
    job->state = renderRendered;
    job->progress = 1;
    // Older files go only once a new one is there; a failed or cancelled render leaves them in
    // place. An empty path means no file was needed, and nothing is removed.
    if (!path.empty()) removeOldRenders(job->clipID, path);
    if (!done) notify("success", name + " is rendered and ready to upload.");
  }
  // The map entry is already gone, so the callback may queue the same draft again.
  if (done) done(path, err);
  runRenders();
}

std::string app::renderName(const renderJob& job) const {
  const library::Clip* d = library.ByID(job.clipID);
  if (d == nullptr) return "A removed draft";
  return fileNameOf(*d);
}

// An empty or unknown id changes nothing. An editor open on another draft is closed before the
// selection moves.
void app::showDraft(const std::string& id) {
  auto at = std::find_if(library.Clips.begin(), library.Clips.end(),
                         [&](const library::Clip& d) { return !id.empty() && d.ID == id; });
  if (at == library.Clips.end()) return;
  if (editor && editor->clipID != id) closeEditor();
  selected = static_cast<int>(at - library.Clips.begin());
  page = "Library";
}

// ---------------------------------------------------------------------------
// The Renders page

std::string app::rendersSubtitle() {
  int rendering = 0, waiting = 0;
  for (const auto& job : renderList) {
    if (job->state == renderRendering) ++rendering;
    if (job->state == renderWaiting) ++waiting;
  }
  std::string out;
  if (rendering > 0) out = fmt::format("{} rendering", rendering);
  if (waiting > 0) out += (out.empty() ? "" : " \u00b7 ") + fmt::format("{} waiting", waiting);
  return out;
}

void app::rendersView(ui::Ctx& c) {
  bool anyFinished = std::any_of(renderList.begin(), renderList.end(),
                                 [](const std::shared_ptr<renderJob>& job) { return finished(*job); });
  toolbar(c, [&](ui::Ctx& c) {
    float clearW = buttonWidth("Clear finished");
    ui::Text(c, "Renders run one at a time, in the background.",
             {.size = 12.5, .color = c.theme.mutedText, .oneLine = true,
              .width = std::max(1.0f, ui::RoomLeft(c) - clearW - 10)});
    ui::RowSpacer(c);
    if (ui::Button(c, "Clear finished", {.kind = ui::ButtonKind::Plain, .disabled = !anyFinished})) clearRenders();
  });

  if (renderList.empty()) {
    emptyState(c, "clapperboard", "No renders",
               "Press Render in a draft's editor, then carry on with the next clip: its upload file is made here "
               "meanwhile.");
    return;
  }

  // Queue order first, then the finished entries, newest first. Buttons
  // change the list: walk a copy.
  std::vector<std::shared_ptr<renderJob>> rows;
  for (const auto& job : renderList) {
    if (!finished(*job)) rows.push_back(job);
  }
  for (auto it = renderList.rbegin(); it != renderList.rend(); ++it) {
    if (finished(**it)) rows.push_back(*it);
  }

  ui::BeginScroll(c, "##renders-list");
  ui::BeginBox(c, {.padding = Pad::VH(16, 20), .gap = 8}, "renders-list");
  bool first = true;
  for (const auto& job : rows) {
    // Skipped before the gap is added, so a removed draft leaves no empty space between rows.
    if (library.ByID(job->clipID) == nullptr) continue;
    if (!first) ui::Gap(c);
    first = false;
    renderRow(c, job);
  }
  ui::EndBox(c);
  ui::EndScroll(c);
}

std::string app::renderStatus(const renderJob& job) const {
  switch (job.state) {
    case renderWaiting:
      return job.forUpload ? "Waiting \u00b7 for upload" : "Waiting";
    case renderRendering:
      return fmt::format("Rendering \u00b7 {}%{}", wholePercent(job.progress), job.forUpload ? " \u00b7 for upload" : "");
    case renderFailed:
      return "Render failed: " + job.err;
    // Worked out from the draft at each draw, so the text can change after an edit or an upload
    // without the job being touched.
    default: {
      const library::Clip* d = library.ByID(job.clipID);
      if (d == nullptr || !uploadFile(*d).second) return "Rendered, edited since";
      return d->RemoteID.empty() ? "Rendered" : "Rendered and uploaded";
    }
  }
}

void app::renderRow(ui::Ctx& c, const std::shared_ptr<renderJob>& job) {
  const library::Clip* found = library.ByID(job->clipID);
  if (found == nullptr) return;
  const library::Clip& d = *found;
  std::string file = fileNameOf(d);
  std::string title = std::string(base::TrimSpace(d.Title));
  if (title.empty()) title = "Untitled clip";
  std::string status = renderStatus(*job);

  // Rows share the same button labels; the draft id keeps their ImGui ids apart.
  ImGui::PushID(job->clipID.c_str());
  ui::BeginBox(c, {.padding = Pad::VH(10, 12), .fill = c.theme.surface, .border = c.theme.border,
                   .radius = c.theme.radius}, "render-row");
  ui::BeginRow(c, "row", 12);
  draftThumb(c, d, 64, 36, 4);
  ui::NextInRow(c);

  bool active = !finished(*job);
  // Must add up the same buttons as are drawn below, with their gap of 6, or the text box takes
  // too much or too little room.
  float buttons = buttonWidth("Show draft");
  if (active) buttons += 6 + buttonWidth("Cancel");
  if (job->state == renderFailed) buttons += 6 + buttonWidth("Try again");
  ui::BeginBox(c, {.width = std::max(1.0f, ui::RoomLeft(c) - buttons - 12), .gap = 4}, "text");
  ui::BeginRow(c, "header", 8);
  // The file name gets at most 45 percent of the room and the title the rest. With 400 free, a
  // long name takes 180 and the title at most 212 after the gap of 8.
  float nameW = std::min(ui::MeasureText(file, 11.5).x + 2, ui::RoomLeft(c) * 0.45f);
  float titleW = std::min(ui::MeasureText(title, 13, ui::SemiBold).x + 2, ui::RoomLeft(c) - nameW - 8);
  ui::Text(c, title, {.size = 13, .weight = ui::SemiBold, .oneLine = true, .width = std::max(1.0f, titleW)});
  ui::NextInRow(c);
  ui::Text(c, file, {.size = 11.5, .color = c.theme.mutedText, .oneLine = true, .width = std::max(1.0f, nameW)});
  ui::EndRow(c);
  ui::Gap(c);
  ui::BeginRow(c, "status", 6);
  switch (job->state) {
    case renderWaiting:
      ui::IconView(c, "clock", 13, c.theme.mutedText);
      break;
    case renderRendering:
      ui::Spinner(c, 13);
      break;
    case renderFailed:
      ui::IconView(c, "circle-alert", 13, c.theme.danger);
      break;
    default:
      ui::IconView(c, "circle-check", 13, c.theme.success);
  }
  ui::NextInRow(c);
  // A changed status fades in.
  float shown = ui::Fade(c, "render-status:" + job->clipID + ":" + status, 0.15);
  ui::Text(c, status, {.size = 12, .color = c.theme.mutedText.Alpha(shown), .wrap = true});
  ui::EndRow(c);
  if (job->state == renderRendering) {
    ui::Gap(c);
    ui::ProgressBar(c, static_cast<float>(job->progress));
  }
  ui::EndBox(c);

  ui::NextInRow(c);
  ui::BeginRow(c, "buttons", 6);
  bool firstButton = true;
  auto next = [&] {
    if (!firstButton) ui::NextInRow(c);
    firstButton = false;
  };
  std::string id = job->clipID;
  if (active) {
    next();
    if (ui::Button(c, "Cancel", {.kind = ui::ButtonKind::Plain})) cancelRender(job);
    ui::NameLastItem(c, "Cancel the render of " + file);
  }
  if (job->state == renderFailed) {
    next();
    // Queued without a callback, so the retry is an ordinary render even if the failed one was for
    // an upload. startRender replaces this failed row.
    if (outlineButton(c, "Try again")) startRender(d);
    ui::NameLastItem(c, "Try the render of " + file + " again");
  }
  next();
  if (ui::Button(c, "Show draft", {.kind = ui::ButtonKind::Plain})) showDraft(id);
  ui::NameLastItem(c, "Show the draft of " + file);
  ui::EndRow(c);

  ui::EndRow(c);
  ui::Rect row = ui::EndBox(c);
  ui::Name(c, "render:" + job->clipID, row);
  ImGui::PopID();
}

}  // namespace fernquill
