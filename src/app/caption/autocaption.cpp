// Auto-captioning in the application: the caption service made at start-up,
// the installation of the captioning assets, one caption job per clip with
// its frames and hints, the Auto-caption card and applying a suggestion.

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/drafts/import.hpp"
#include "app/viewkit.hpp"
#include "base/unicode.hpp"
#include "library/folders.hpp"
#include "media/runtime.hpp"
#include "portal/countryname.hpp"
#include "portal/keywords.hpp"
#include "spec/filename.hpp"

namespace fernquill {

// Defined in review.cpp; aiCard below draws a waiting suggestion with it.
void suggestionSummary(ui::Ctx& c, const caption::Suggestion& s);

namespace {

// Returns a pointer into lib.Clips, so it holds just until that list changes. Null means no draft
// has this path, and callers take that as "not a draft".
const library::Clip* draftWith(const library::Library& lib, std::string_view path) {
  for (const auto& d : lib.Clips)
    if (d.Path == path) return &d;
  return nullptr;
}

// Adds up the archive, model and projector sizes. An asset that is absent counts as nothing, so
// the sum can be 0.
int64_t downloadSize() {
  int64_t total = 0;
  for (const auto& a : {caption::archiveAsset(), caption::modelAsset(), caption::projectorAsset()})
    if (a) total += a->Size;
  return total;
}

bool blank(std::string_view s) { return base::TrimSpace(s).empty(); }

}  // namespace

// The switch to gigabytes comes at 999.5 million bytes because from there the megabyte figure
// would round to "1000 MB": 999,499,999 gives "999 MB" and 999,500,000 gives "1.0 GB".
std::string downloadText(int64_t bytes) {
  // Below a gigabyte a figure in gigabytes reads "0.0 GB" for small files.
  if (bytes < 999'500'000) return fmt::format("{:.0f} MB", double(bytes) / 1e6);
  return fmt::format("{:.1f} GB", double(bytes) / 1e9);
}

// Strips the suffixes in this order, so a name ending in " Laptop GPU (Vulkan)" loses both; the
// other way round the first would still be hidden behind the second. What is left is cut to 34
// code points at most.
std::string shortDevice(std::string_view device) {
  std::string d(device);
  for (std::string_view suffix : {" (Vulkan)", " Laptop GPU"})
    if (d.ends_with(suffix)) d.resize(d.size() - suffix.size());
  size_t points = 0, cut = d.size();
  for (size_t i = 0; i < d.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character. Skipping them makes points count
    // characters and keeps the cut from landing inside one.
    if ((static_cast<unsigned char>(d[i]) & 0xC0) == 0x80) continue;
    // This is the byte offset after 33 characters. A name of 35 is cut to 33 plus the ellipsis, 34
    // in all, while a name of exactly 34 is returned whole.
    if (points == 33) cut = i;
    ++points;
  }
  if (points > 34) return d.substr(0, cut) + "\u2026";
  return d;
}

// Without a data directory this returns before captioner is made, and suggestFor then refuses to
// start a job.
void app::initAI() {
  auto data = library::DataDir();
  if (!data) return;
  ai.paths = caption::PathsIn(*data);
  if (caption::Supported()) {
    ai.ready = ai.paths.Installed();
    ai.libsOnly = ai.paths.LibrariesOnly();
  }
  // Made even when the assets aren't installed yet, so after installAI succeeds suggestFor just
  // needs ai.ready to turn true.
  captioner = std::make_shared<caption::Service>(ai.paths, caption::Options{}, std::chrono::seconds(300));
}

// Runs one installation at a time. With a window the download runs in the background and changes
// to ai are posted through Update; without one it runs to the end inside this call and reports no
// progress.
void app::installAI() {
  if (ai.installing || ai.paths.Empty()) return;
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  ai.installing = true;
  ai.cancel = cancel;
  ai.err.clear();
  ai.done = 0;
  ai.total = downloadSize();
  // The worker gets its own window reference and copy of the paths, so it doesn't read those
  // members of app while the interface may be using them.
  std::shared_ptr<base::uiWindow> w = window;
  caption::Paths paths = ai.paths;
  auto run = [this, w, ctx, cancel, paths] {
    auto last = std::make_shared<int64_t>(-1);
    auto st = paths.Install(ctx, [w, last, this](int64_t done, int64_t total) {
      // Progress is passed on when it moves by a thousandth, so a 3.4 GB download posts about once
      // per 3.4 MB instead of once per callback. The max avoids dividing by zero when the total is
      // unknown, and last starts at -1 so that 0 is reported too.
      int64_t mille = done * 1000 / std::max<int64_t>(total, 1);
      if (mille == *last) return;
      *last = mille;
      if (w) w->Update([this, done, total] {
        ai.done = done;
        ai.total = total;
      });
    });
    // A failure counts as cancelled if the context has ended. An installation that succeeded stays
    // a success even if cancel was pressed at the last moment.
    bool cancelled = !st && ctx.Err().has_value();
    auto finish = [this, st, cancelled] {
      ai.installing = false;
      ai.cancel = nullptr;
      if (cancelled) {
        // libsOnly still has its value from before the installation here, because success is the
        // one outcome that clears it.
        notify("info", ai.libsOnly ? "Update cancelled. Auto-caption needs it before it runs again."
                                   : "Model download paused. Downloading again resumes where it stopped.");
      } else if (!st) {
        ai.err = st.error().Text();
      } else {
        ai.ready = true;
        ai.libsOnly = false;
        notify("success", "Auto-caption is ready.");
      }
    };
    if (w) {
      w->Update(finish);
    } else {
      finish();
    }
    // Releases the context. It comes after cancelled was worked out, since from here on ctx.Err()
    // is set whatever the outcome was.
    cancel();
  };
  if (w) {
    base::Go(run);
  } else {
    run();
  }
}

// Creates the text on first use, starting from what was last used for the clip's batch. The
// reference is to the stored string, so text boxes edit it in place; it ends when
// forgetPortalCaptions erases the entry.
std::string& app::contextFor(const std::string& key) {
  auto it = suggest.suggestContext.find(key);
  if (it == suggest.suggestContext.end()) {
    std::string initial;
    if (std::string batch = batchOf(key); !batch.empty()) {
      if (auto b = suggest.batchContext.find(batch); b != suggest.batchContext.end()) initial = b->second;
    }
    // The entry is made even when the batch has no text yet. From then on the clip keeps its own
    // text, and a later change to batchContext doesn't reach it.
    it = suggest.suggestContext.emplace(key, std::make_shared<std::string>(initial)).first;
  }
  return *it->second;
}

// A key such as "ws:42" is looked up as footage id "42" in ws.items, and other keys as draft
// paths. An empty result covers both an unknown clip and one without a batch.
std::string app::batchOf(const std::string& key) const {
  if (key.starts_with("ws:")) {
    std::string id = key.substr(3);
    for (const auto& f : ws.items)
      if (f.ID == id) return base::TrimSpace(f.BatchName);
    return {};
  }
  if (const library::Clip* d = draftWith(library, key)) return base::TrimSpace(d->Details.BatchName);
  return {};
}

// A width of 0 or less means the room left in the row, but at least 60. The card and the review
// dialog edit the same string for a key, so text typed in one shows in the other.
void app::contextField(ui::Ctx& c, const std::string& key, bool multiline, float width) {
  ui::TextBox(c, "Context for auto-caption", contextFor(key),
              {.placeholder = "Optional: what the video doesn't show, like the place, species or event",
               .width = width > 0 ? width : std::max(60.0f, ui::RoomLeft(c)),
               .multiline = multiline,
               .minLines = multiline ? 2 : 1,
               .maxLines = multiline ? 4 : 0});
}

// Assumes n evenly spaced frames, one per started second up to 16, each standing for the middle of
// its share of the clip. For 40 seconds n is 16 and the times are 1.25, 3.75 and so on; a trim
// from 10 to 20 keeps indexes 4 to 7, at 11.25 to 18.75. A trim from 12 to 13 falls between two
// times and gives an empty list.
std::vector<std::string> captionFramesFor(std::vector<std::string> files, double d, double in, double out) {
  if (d <= 0) return {};
  // files[k] is paired with the k-th time below, so the names must sort in time order.
  std::sort(files.begin(), files.end());
  size_t n = std::min<size_t>(16, std::max<size_t>(1, size_t(std::ceil(d))));
  // With another number of files the times can't be matched to them, so none are used.
  if (files.size() != n) return {};
  double start = std::clamp(in, 0.0, d);
  // An out point of 0, or one at or past the end, means the clip runs to its end.
  double end = out > 0 && out < d ? out : d;
  // A trim window that is empty or reversed is ignored and the whole clip is used.
  if (start >= end) {
    start = 0;
    end = d;
  }
  std::vector<std::string> picked;
  for (size_t k = 0; k < n; ++k) {
    double t = (double(k) + 0.5) * d / double(n);
    if (t >= start && t <= end) picked.push_back(files[k]);
  }
  return picked;
}

// Portal clips have no draft under their key and so get no frames here, like drafts whose media
// details aren't known.
std::vector<std::string> app::captionFrames(const std::string& key) const {
  const library::Clip* d = draftWith(library, key);
  if (!d || !d->Media) return {};
  return captionFramesFor(clipFiles(*d, "frames", "frame*.jpg"), d->Media->Duration, d->Edit.In, d->Edit.Out);
}

// Starts one job per key. Hints, frames and the seed are gathered here from the app's state; run
// then reads the file and asks the service, in the background if there is a window, and posts the
// outcome back, where it is stored and opened for review.
void app::suggestFor(const std::string& key, const std::string& video) {
  if (suggest.suggestJobs.contains(key) || !ai.ready || video.empty() || !captioner) return;
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  auto job = std::make_shared<suggestJob>();
  job->cancel = cancel;
  suggest.suggestJobs[key] = job;
  // The earlier suggestion goes at once, so a rerun that fails or is cancelled leaves none to
  // return to.
  suggest.suggestions.erase(key);

  std::vector<std::string> frames = captionFrames(key);
  caption::Hints hints;
  hints.SeriesKeywords = seriesKeywords(key);
  hints.Context = base::TrimSpace(contextFor(key));
  if (const library::Clip* d = draftWith(library, key); d && d->Media) hints.FPS = d->Media->FPS;
  // The latest non-empty context becomes the starting text for clips of the same batch whose
  // context hasn't been created yet; see contextFor.
  if (std::string batch = batchOf(key); !batch.empty() && !hints.Context.empty()) suggest.batchContext[batch] = hints.Context;
  // An empty suggestion is passed in just to learn which country fallbackCountry would fill, for
  // use as a hint.
  caption::Suggestion prefilled;
  fallbackCountry(key, prefilled);

  uint64_t seed = 0;
  // The first run for a key uses seed 0. Later runs take the clock with its lowest bit set, so
  // their seed differs from 0 and asking again can give another answer. Failed and cancelled runs
  // count as runs too.
  if (suggest.suggestRuns[key] > 0) {
    seed = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count()) |
           1;
  }
  suggest.suggestRuns[key]++;

  std::shared_ptr<base::uiWindow> w = window;
  // This copy keeps the service alive until the job ends.
  auto service = captioner;
  auto run = [this, w, ctx, cancel, key, video, country = prefilled.ShootingCountry, hints, service, frames, seed,
              job]() mutable {
    caption::Suggestion file;
    fileDetails(ctx, video, file);
    // A country read from the video file wins over the fallback as the hint for the model.
    std::string hint = !file.ShootingCountry.empty() ? file.ShootingCountry : country;
    if (!hint.empty()) hints.Country = portal::CountryLabel(hint);
    auto post = [w](std::function<void()> fn) {
      if (w) {
        w->Update(std::move(fn));
      } else {
        fn();
      }
    };
    // The posted functions carry copies of the event's values, because they may run after the
    // event is gone.
    auto onEvent = [this, post, job](const caption::Event& e) {
      if (e.Type == "device") {
        post([this, device = e.Device] { ai.device = device; });
      } else if (e.Type == "progress") {
        post([job, phase = e.Phase, done = e.Done, total = e.Total] {
          job->phase = phase;
          job->done = int(done);
          job->total = int(total);
        });
      }
    };
    auto result = service->SuggestJob(ctx, video, onEvent, frames, hints, seed);
    // Date and country come from the file and replace what the service returned, even when the
    // file had none. An empty country gets its fallback in the posted function below.
    if (result) {
      result->ShootingDate = file.ShootingDate;
      result->DateSource = file.DateSource;
      result->ShootingCountry = file.ShootingCountry;
      result->CountrySource = file.CountrySource;
    }
    // Must be read before the cancel() at the end of run, after which an ordinary failure would
    // look cancelled as well.
    bool cancelled = !result && ctx.Err().has_value();
    post([this, key, job, result = std::move(result), cancelled]() mutable {
      // A job no longer filed under its key was dropped with its clip (a
      // removed draft, or a portal clip at sign-out): its result goes too.
      auto it = suggest.suggestJobs.find(key);
      // The pointer is compared as well as the key because a new job may have been started under
      // the same key since; an old result must not remove that one.
      bool filed = it != suggest.suggestJobs.end() && it->second == job;
      if (filed) suggest.suggestJobs.erase(it);
      if (cancelled || !filed) return;
      if (!result) {
        notify("error", "Auto-caption failed: " + result.error().Text());
        return;
      }
      auto s = std::make_shared<caption::Suggestion>(std::move(*result));
      s->Keywords = portal::FilterKeywords(s->Keywords);
      fallbackCountry(key, *s);
      suggest.suggestions[key] = s;
      // There is one review state for the app, so a job finishing while another clip's review is
      // open takes the dialog over.
      reviewSuggestion(key);
    });
    cancel();
  };
  if (w) {
    base::Go(std::move(run));
  } else {
    run();
  }
}

// An empty suggested title or description leaves the current text alone. The suggested file name
// isn't handled here; applySuggestion does that for drafts.
void applyTo(std::string& title, std::string& description, std::vector<std::string>& keywords, portal::Details& details,
             const caption::Suggestion& s, const suggestionUse& use) {
  if (use.Title && !s.Title.empty()) title = s.Title;
  if (use.Description && !s.Description.empty()) description = s.Description;
  if (use.Keywords) keywords = appliedKeywords(keywords, s.Keywords, use.Skip, use.Order);
  if (use.Details) applyDetails(details, s);
}

void app::applySuggestion(const std::string& path, const caption::Suggestion& s, const suggestionUse& use) {
  library::Clip* d = nullptr;
  for (auto& clip : library.Clips)
    if (clip.Path == path) d = &clip;
  if (!d) return;
  applyTo(d->Title, d->Description, d->Keywords, d->Details, s, use);
  // A draft that already has a remote id keeps its upload name. The name is cleaned before the
  // uniqueness check because cleaning can turn it into one that is already taken.
  if (use.FileName && !s.FileName.empty() && d->RemoteID.empty()) {
    std::string ext = uploadExt(*d);
    d->UploadName = spec::UniqueFileName(spec::CleanFileName(s.FileName, ext), ext, nameTaken(*d));
  }
  // s may refer to the entry erased here, so it must not be used after this line.
  suggest.suggestions.erase(path);
  saveDrafts(false);
  // Drafts still marked dirty after saving mean the save didn't go through, and then no success is
  // announced.
  if (!draftsDirty) notify("success", "Suggestion applied and saved to the draft.");
}

void app::applyWorkspaceSuggestion(const caption::Suggestion& s, const portal::Footage& footage,
                                   const suggestionUse& use) {
  // Works on its own copy, so the record stays valid even if footage refers into a list that
  // changes during these calls.
  portal::Footage f = footage;
  auto e = editFor(f);
  applyTo(e->title, e->description, e->keywords, e->details, s, use);
  suggest.suggestions.erase("ws:" + f.ID);
  // The edit is assembled as it would be sent, to check it before saving. If it has problems or
  // the edit is busy, the applied text stays in the edit and the user saves later.
  portal::MetadataEdit m;
  m.Title = e->title;
  m.Description = e->description;
  m.Keywords = portal::NormalizeKeywords(e->keywords);
  static_cast<portal::Details&>(m) = e->details;
  if (!m.Problems().empty() || e->busy()) {
    notify("warning", "Suggestion applied, but not saved yet: fix what's flagged, then Save to RuvirIve.");
    return;
  }
  saveEdit(f);
}

// Keeps the batch name from before, whatever applyTo does to the details, and leaves saving to the
// user.
void app::applyCurationSuggestion(const portal::Footage& f, const caption::Suggestion& s, const suggestionUse& use) {
  wsEdit& e = curEditFor(f);
  std::string batch = e.details.BatchName;
  applyTo(e.title, e.description, e.keywords, e.details, s, use);
  e.details.BatchName = batch;
  suggest.suggestions.erase("ws:" + f.ID);
  notify("info", "Suggestion applied. Check it, then Save to RuvirIve.");
}

// Cancels and unfiles the portal jobs, and a result that still arrives is then dropped by
// suggestFor's pointer check. Draft entries, run counts and batch texts stay.
void app::forgetPortalCaptions() {
  for (auto it = suggest.suggestJobs.begin(); it != suggest.suggestJobs.end();) {
    if (!it->first.starts_with("ws:")) {
      ++it;
      continue;
    }
    if (it->second && it->second->cancel) it->second->cancel();
    it = suggest.suggestJobs.erase(it);
  }
  std::erase_if(suggest.suggestions, [](const auto& kv) { return kv.first.starts_with("ws:"); });
  std::erase_if(suggest.suggestContext, [](const auto& kv) { return kv.first.starts_with("ws:"); });
  if (review.open && review.key.starts_with("ws:")) review.open = false;
}

// Starts with each part ticked and no keywords skipped or reordered. Text edited in an earlier
// review is kept, since the dialog writes into the suggestion itself.
void app::reviewSuggestion(const std::string& key) {
  review.key = key;
  review.open = true;
  review.use = suggestionUse{};
  review.newKeyword.clear();
}

// Draws one of several states, tested in order: collapsed, installing, not installed, job running,
// suggestion waiting, ready to ask. The order matters because an update or download must show
// before the missing installation that it is fixing.
void app::aiCard(ui::Ctx& c, const std::string& key, const std::string& video, const aiApply& apply,
                 const portal::MetadataEdit& current, const std::string& stem) {
  if (!caption::Supported() || ai.paths.Empty()) return;
  std::shared_ptr<suggestJob> job;
  if (auto it = suggest.suggestJobs.find(key); it != suggest.suggestJobs.end()) job = it->second;
  // A plain pointer into suggest.suggestions, good until that entry is erased.
  caption::Suggestion* waiting = nullptr;
  if (auto it = suggest.suggestions.find(key); it != suggest.suggestions.end() && it->second) waiting = it->second.get();
  // A clip counts as described with a non-blank description and at least 8 keywords. The card then
  // collapses to its header until the user expands it.
  bool described = !blank(current.Description) && current.Keywords.size() > 7;
  bool collapsed = ai.ready && !job && !waiting && described && !aiExpanded[key];

  ImGui::PushID(("ai:" + key).c_str());
  ui::BeginBox(c,
               {.padding = ui::Pad::VH(12, 14), .fill = c.theme.accent.Alpha(0.06), .border = c.theme.accent.Alpha(0.30),
                .radius = 10, .gap = 10},
               "ai-card");
  ui::BeginRow(c, "head", 8);
  ui::IconView(c, "sparkles", 15, c.theme.accent);
  ui::NextInRow(c);
  ui::Text(c, "Auto-caption", {.size = 13, .weight = ui::Bold});
  ui::RowSpacer(c);
  if (collapsed) {
    if (ui::Button(c, "Suggest again\u2026", {.kind = ui::ButtonKind::Bare, .color = c.theme.accent})) aiExpanded[key] = true;
  } else if (!ai.device.empty()) {
    ui::Text(c, shortDevice(ai.device), {.size = 11, .color = c.theme.mutedText, .oneLine = true, .maxWidth = 180});
  }
  ui::EndRow(c);

  if (collapsed) {
    // header only
  } else if (ai.installing && ai.libsOnly) {
    ui::Gap(c);
    ui::BeginRow(c, "updating", 8);
    ui::Spinner(c, 14);
    ui::NextInRow(c);
    ui::Name(c, "Updating auto-caption\u2026", ui::Text(c, "Updating auto-caption\u2026", {.size = 12.5, .oneLine = true}));
    ui::EndRow(c);
    ui::Gap(c);
    if (ui::Button(c, "Cancel", {.kind = ui::ButtonKind::Ghost, .fullWidth = true}) && ai.cancel) ai.cancel();
  } else if (ai.installing) {
    ui::Gap(c);
    ui::Text(c, fmt::format("Downloading model \u00b7 {:.1f} of {:.1f} GB", double(ai.done) / 1e9, double(ai.total) / 1e9),
             {.size = 12, .color = c.theme.mutedText});
    ui::Gap(c);
    ui::ProgressBar(c, float(double(ai.done) / double(std::max<int64_t>(ai.total, 1))));
    ui::Gap(c);
    if (ui::Button(c, "Pause download", {.kind = ui::ButtonKind::Ghost, .fullWidth = true}) && ai.cancel) ai.cancel();
  } else if (!ai.ready) {
    ui::Gap(c);
    std::string text;
    if (ai.libsOnly) {
      auto archive = caption::archiveAsset();
      text = fmt::format(
          "Auto-caption needs its libraries for this version of Fernquill: a {:.0f} MB download. The model you "
          "downloaded stays.",
          archive ? double(archive->Size) / 1e6 : 0.0);
    } else {
      text = "Writes the title, description and keywords. Runs on this computer. One-time download: " +
             downloadText(downloadSize()) + ".";
    }
    ui::Name(c, text, ui::Text(c, text, {.size = 12, .color = c.theme.mutedText, .wrap = true}));
    if (!ai.err.empty()) {
      ui::Gap(c);
      problemText(c, ai.err, {});
    }
    ui::Gap(c);
    if (outlineButton(c, ai.libsOnly ? "Update auto-caption" : "Download model", false, true)) installAI();
  } else if (job) {
    ui::Gap(c);
    ui::BeginRow(c, "running", 8);
    ui::Spinner(c, 14);
    ui::NextInRow(c);
    // Without a step count the phase stands alone, as in "Starting…"; with one it reads like
    // "Starting · 3 of 16" and the bar below appears.
    std::string status = job->total < 1 ? job->phase + "\u2026"
                                        : fmt::format("{} \u00b7 {} of {}", job->phase, job->done, job->total);
    ui::Name(c, status, ui::Text(c, status, {.size = 12.5, .oneLine = true}));
    ui::EndRow(c);
    if (job->total > 0) {
      ui::Gap(c);
      ui::ProgressBar(c, float(job->done) / float(job->total));
    }
    ui::Gap(c);
    if (ui::Button(c, "Cancel", {.kind = ui::ButtonKind::Ghost, .fullWidth = true}) && job->cancel) job->cancel();
  } else if (waiting) {
    ui::Gap(c);
    suggestionSummary(c, *waiting);
    ui::Gap(c);
    ui::BeginRow(c, "ready", 8);
    // Reserves the Discard button's text width plus 36 for its padding, so the Review button can
    // take the rest of the row.
    float discardW = ui::MeasureText("Discard", 13, ui::SemiBold).x + 36;
    if (ui::Button(c, "Review suggestion", {.kind = ui::ButtonKind::Primary, .width = std::max(80.0f, ui::RoomLeft(c) - discardW - 8)}))
      reviewSuggestion(key);
    ui::NextInRow(c);
    bool discard = ui::Button(c, "Discard", {.kind = ui::ButtonKind::Ghost});
    ui::NameLastItem(c, "Discard suggestion");
    ui::EndRow(c);
    if (discard) {
      suggest.suggestions.erase(key);
      // The suggestion has just been destroyed; reviewDialog below gets this pointer and must see
      // null.
      waiting = nullptr;
    }
  } else {
    if (!media::Available()) {
      ui::Gap(c);
      problemText(c, "ffmpeg is needed to read video frames. Install ffmpeg (it's included in the dev shell).", {});
    }
    ui::Gap(c);
    contextField(c, key, true);
    ui::Gap(c);
    bool disabled = video.empty() || !media::Available();
    std::string label = video.empty() ? "Waiting for the video\u2026" : "Suggest metadata from the video";
    if (ui::Button(c, label,
                   {.kind = described ? ui::ButtonKind::Outline : ui::ButtonKind::Primary, .fullWidth = true,
                    .disabled = disabled}))
      suggestFor(key, video);
  }
  ui::EndBox(c);
  ImGui::PopID();

  // Called in each of the card's states; the dialog itself returns unless its review is open for
  // this key. It comes after PopID, so its ids don't depend on the card's.
  reviewDialog(c, key, waiting, apply, [this, key, video] { suggestFor(key, video); }, current, stem);
}

}  // namespace fernquill
