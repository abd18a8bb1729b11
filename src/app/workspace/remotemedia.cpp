// Portal lists: the loader with its generation rule, the portal thumbnails,
// the preview videos of portal clips and the widgets the Workspace,
// Submitted and Curation pages draw their lists with.
//
// Everything here runs on the UI thread except the fetches, thumbnail
// transfers and preview downloads, which hand their results back through
// the window; a hand-back whose session is no longer the signed-in one is
// dropped, and a list result of an older load is dropped too.
#include "app/workspace/remotemedia.hpp"

#include <webp/decode.h>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include <stb_image.h>

#include "app/app.hpp"
#include "app/errors.hpp"
#include "base/unicode.hpp"
#include "library/folders.hpp"
#include "media/image.hpp"
#include "portal/errors.hpp"
#include "ui/bitmap.hpp"
#include "ui/keys.hpp"

namespace fernquill {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Lists and their selection

const portal::Footage* remote::selectedItem() const {
  // The pointer goes into items, so it holds only until the next load replaces them; null when the
  // selection isn't among the listed clips.
  for (const auto& f : items) {
    if (f.ID == selected) return &f;
  }
  return nullptr;
}

portal::Footage* remote::selectedItem() {
  return const_cast<portal::Footage*>(static_cast<const remote*>(this)->selectedItem());
}

std::string footageTitle(const portal::Footage& f) { return f.Title.empty() ? f.FileName : f.Title; }

std::string batchAndFile(const portal::Footage& f) {
  return f.BatchName.empty() ? f.FileName : f.BatchName + " \u00b7 " + f.FileName;
}

base::Result<portal::FootagePage> fetchSubmitted(const base::Context& ctx, portal::Session& session, const remote& q) {
  return session.Footage(ctx, q.offset, 25, q.status, q.field, q.search);
}

// Joins pages into one, all or nothing: an error on a later page discards those before it. IDs
// already seen are skipped, since a list that shifts between two requests can return a clip twice.
base::Result<portal::FootagePage> allPages(const std::function<base::Result<portal::FootagePage>(int64_t)>& page) {
  portal::FootagePage out;
  std::set<std::string> seen;
  int64_t offset = 0;
  for (int i = 0; i < kAllPagesMax; ++i) {
    auto got = page(offset);
    if (!got) return base::Fail(got.error());
    out.Total = std::max(out.Total, got->Total);
    size_t fresh = 0;
    for (auto& f : got->Items) {
      if (!seen.insert(f.ID).second) continue;
      out.Items.push_back(std::move(f));
      ++fresh;
    }
    offset += static_cast<int64_t>(got->Items.size());
    // A short page, the end of the list, or a page of nothing new: done.
    if (static_cast<int64_t>(got->Items.size()) < kAllPagesSize || offset >= got->Total || fresh == 0) break;
  }
  // The total is at least the number of clips held: a portal saying 40 while 42 distinct clips
  // came gives 42. When the page limit was filled completely, the total drops to the clips held,
  // even if the portal reported more.
  out.Total = std::max<int64_t>(out.Total, static_cast<int64_t>(out.Items.size()));
  if (static_cast<int64_t>(out.Items.size()) >= kAllPagesSize * kAllPagesMax) {
    out.Total = static_cast<int64_t>(out.Items.size());
  }
  return out;
}

// The list's status and search go unused: the workspace is loaded whole.
base::Result<portal::FootagePage> fetchWorkspace(const base::Context& ctx, portal::Session& session, const remote&) {
  return allPages([&](int64_t offset) { return session.Workspace(ctx, offset, kAllPagesSize); });
}

// An edit stays while it holds changes, is marked reverted, or a save, submit or delete of it
// runs; dropping it then would lose the user's text or the state of a running call.
void pruneEdits(std::map<std::string, std::shared_ptr<wsEdit>>& edits) {
  std::erase_if(edits, [](const auto& kv) {
    const auto& e = kv.second;
    return !e || (!e->touched() && !e->reverted && !e->busy());
  });
}

// Runs in three steps: a snapshot of the query and drafts here, the fetch and the costly
// preparation off the UI thread, and the hand-over back on it. A failed load keeps the old items
// and only sets err. The list is captured by pointer, so it has to outlive the call.
void app::loadRemote(fernquill::remote& list, const fetchPage& fetch) {
  if (!window || !signedIn()) return;
  // Each load takes the next number, and the result handler compares it with the list's: if load 4
  // starts while 3 runs, the result of 3 is ignored and loading stays set for 4.
  int64_t gen = ++list.gen;
  // The query as it stands now; later changes don't reach this fetch.
  fernquill::remote query;
  query.status = list.status;
  query.field = list.field;
  query.search = list.search;
  query.searchInput = list.searchInput;
  query.offset = list.offset;
  query.selected = list.selected;
  list.loading = true;
  list.err.clear();
  list.denied = false;
  auto page = std::make_shared<portal::FootagePage>();
  // What the thumbnail calls read, made off the UI thread.
  auto thumbItems = std::make_shared<std::shared_ptr<const std::vector<portal::Footage>>>();
  fernquill::remote* target = &list;
  // What the sync of linked drafts needs from the list, worked out there too
  // against the drafts as they are now (the Curation list links none).
  linkedDrafts drafts;
  if (target != &cur) drafts = linkedSnapshot();
  auto plan = std::make_shared<linkedPlan>();
  bool workspace = target == &ws;
  remoteCall(
      kListLimit,
      [fetch, query, page, thumbItems, drafts, plan, workspace](const base::Context& ctx,
                                                               portal::Session& session) -> base::Status {
        auto got = fetch(ctx, session, query);
        if (!got) return base::Fail(got.error());
        *page = std::move(*got);
        *thumbItems = thumbnailItems(page->Items);
        *plan = planLinkedSync(drafts, page->Items, workspace);
        return {};
      },
      nullptr,
      [this, target, gen, page, thumbItems, plan](const base::Status& result) {
        if (target->gen != gen) return;  // a newer load counts
        target->loading = false;
        if (!result) {
          target->err = result.error().Text();
          target->denied = result.error().As<portal::DeniedError>() != nullptr;
          return;
        }
        target->loaded = true;
        // The old page is freed off the UI thread: thousands of clips.
        base::Go([old = std::move(target->items)] {});
        target->items = std::move(page->Items);
        target->total = page->Total;
        if (!target->hasSelected() && !target->items.empty()) target->selected = target->items.front().ID;
        if (target == &ws) {
          pruneEdits(wsEdits);
          linkSentDrafts(target->items);
        } else if (target == &cur) {
          pruneEdits(curEdits);
        }
        syncLinkedDrafts(plan.get());
        loadThumbnails(target->items, *thumbItems);
      });
}

void app::loadUploads() { loadRemote(remote, fetchSubmitted); }

void app::loadWorkspace() { loadRemote(ws, fetchWorkspace); }

// ---------------------------------------------------------------------------
// Thumbnails

namespace {

// handoff is an unbuffered queue: Put waits until a taker has the value.
template <class T>
class handoff {
 public:
  // The first wait is for a free slot, the second for a taker to empty it, so the feeder never
  // runs more than one clip ahead of the workers. Both sides wait on one condition variable, hence
  // notify_all.
  bool Put(T v) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !full_; });
    value_ = std::move(v);
    full_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !full_; });
    return true;
  }
  std::optional<T> Take() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return full_ || closed_; });
    // full_ is tested before giving up, so a value put before Close is still handed out; nothing
    // comes back only once the queue is closed and empty.
    if (!full_) return std::nullopt;
    T v = std::move(value_);
    full_ = false;
    cv_.notify_all();
    return v;
  }
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  T value_{};
  bool full_ = false, closed_ = false;
};

// imageSize reads a picture's size from its header without decoding it.
bool imageSize(std::string_view bytes, int& w, int& h) {
  // WebP is told by its container: RIFF in bytes 0 to 3 and WEBP in bytes 8 to 11, hence at least
  // 12 bytes. It goes to libwebp because stb_image doesn't read that format.
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") {
    return WebPGetInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h) != 0;
  }
  int comp = 0;
  return stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &w, &h,
                               &comp) != 0;
}

}  // namespace

base::Result<media::Image> decodeThumbnail(std::string_view bytes) {
  int w = 0, h = 0;
  // Checked before decoding, as a small file can declare a huge picture: 30000×30000 at 4 bytes a
  // pixel would take 3.6 GB. An edge of exactly kThumbMaxEdge passes.
  if (!imageSize(bytes, w, h)) return base::Failf("could not read the picture's size");
  if (w <= 0 || h <= 0 || w > kThumbMaxEdge || h > kThumbMaxEdge) {
    return base::Failf("the picture is too large ({}×{})", w, h);
  }
  return media::DecodeImage(bytes);
}

// loadRemote runs this on the worker, where copying from thousands of clips doesn't stall the UI.
// Clips without a thumbnail are left out, so the result can be shorter than items.
std::shared_ptr<const std::vector<portal::Footage>> thumbnailItems(const std::vector<portal::Footage>& items) {
  auto slim = std::make_shared<std::vector<portal::Footage>>();
  for (const auto& f : items) {
    if (!f.HasThumbnail()) continue;
    // What the thumbnail call reads, not the whole item.
    portal::Footage s;
    s.ID = f.ID;
    s.Title = f.Title;
    s.thumbnail = f.thumbnail;
    s.folder = f.folder;
    slim->push_back(std::move(s));
  }
  return slim;
}

// One feeder hands clips to a few workers through the queue, and each picture returns to the UI
// thread by itself. taken points into slim, which the tasks therefore capture to keep alive; items
// isn't used after slim exists, so the list may be replaced meanwhile.
void app::loadThumbnails(const std::vector<portal::Footage>& items,
                         std::shared_ptr<const std::vector<portal::Footage>> slim) {
  if (!window || !signIn.session) return;
  if (!slim) slim = thumbnailItems(items);
  auto taken = std::make_shared<std::vector<const portal::Footage*>>();
  for (const auto& f : *slim) {
    // The set claims an ID at its first request, so reloading a list doesn't fetch it again. A
    // failed transfer or decode doesn't take the ID out.
    if (thumbsRequested.insert(f.ID).second) taken->push_back(&f);
  }
  if (taken->empty()) return;
  std::shared_ptr<portal::Session> session = signIn.session;
  std::shared_ptr<base::uiWindow> w = window;
  auto queue = std::make_shared<handoff<const portal::Footage*>>();
  // Put blocks until a worker takes the clip, so the feeding can't run on the UI thread.
  base::Go([slim, taken, queue] {
    for (const portal::Footage* f : *taken) queue->Put(f);
    queue->Close();
  });
  int workers = std::min<int>(static_cast<int>(taken->size()), kRemoteThumbWorkers);
  for (int i = 0; i < workers; ++i) {
    base::Go([this, slim, taken, queue, session, w] {
      while (auto f = queue->Take()) {
        auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kThumbLimit);
        auto bytes = session->Thumbnail(ctx, **f);
        cancel();
        if (!bytes) continue;
        auto image = decodeThumbnail(*bytes);
        if (!image) continue;
        // Hashed before the move below empties image.
        auto hashed = media::HashImage(*image);
        auto shared = std::make_shared<media::Image>(std::move(*image));
        w->Update([this, session, id = (*f)->ID, shared, hashed] {
          // After a sign-out or a new sign-in, a late picture would land among another session's
          // thumbnails, so it is dropped.
          if (signIn.session != session) return;
          thumbs[id] = remoteThumb{shared, nullptr, shared->Width, shared->Height};
          if (hashed.second) thumbHashes[id] = hashed.first;
        });
      }
    });
  }
}

void app::thumbnail(ui::Ctx& c, float width, float height, float radius, const portal::Footage& f) {
  ImVec2 a = ImGui::GetCursorScreenPos();
  ImVec2 b(a.x + width, a.y + height);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, b, c.theme.text.Alpha(0.06).U32(), radius);
  auto it = thumbs.find(f.ID);
  // Only the first draw uploads the pixels; they are then freed, which is why width and height are
  // kept apart from the image.
  if (it != thumbs.end() && it->second.image && !it->second.bitmap) {
    // The picture becomes a texture here, on the UI thread.
    const auto& img = *it->second.image;
    it->second.bitmap = ui::Bitmap::FromRGBA(img.Width, img.Height, img.Pix);
    it->second.image.reset();
  }
  if (it != thumbs.end() && it->second.bitmap) {
    // Scaled to cover the box, the overflow cropped evenly.
    ImVec2 uv0(0, 0), uv1(1, 1);
    float iw = float(it->second.width), ih = float(it->second.height);
    if (iw > 0 && ih > 0 && width > 0 && height > 0) {
      // The side that overflows is cropped. A 1600×900 picture in a square box has aspects 1.78
      // and 1, keeps 0.5625 of its width and shows u from 0.21875 to 0.78125.
      float imageAspect = iw / ih, boxAspect = width / height;
      if (imageAspect > boxAspect) {
        float keep = boxAspect / imageAspect;
        uv0.x = (1 - keep) / 2;
        uv1.x = 1 - uv0.x;
      } else {
        float keep = imageAspect / boxAspect;
        uv0.y = (1 - keep) / 2;
        uv1.y = 1 - uv0.y;
      }
    }
    dl->AddImageRounded(it->second.bitmap->ID(), a, b, uv0, uv1, IM_COL32_WHITE, radius);
    ImGui::Dummy(ImVec2(width, height));
    ui::NameLastItem(c, footageTitle(f));
    return;
  }
  float icon = 0.34f * height;
  ui::IconGlyph(dl, "film", ImVec2(a.x + (width - icon) / 2, a.y + (height - icon) / 2), icon, c.theme.mutedText);
  ImGui::Dummy(ImVec2(width, height));
}

void app::thumbnailCell(ui::Ctx& c, const portal::Footage& f, float columnWidth) {
  if (columnWidth > 0) {
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(p.x + (columnWidth - 80) / 2, p.y));
  }
  ui::VSpace(6);
  thumbnail(c, 80, 45, 5, f);
  ui::VSpace(6);
}

void app::listError(ui::Ctx& c, const std::string& err) {
  if (err.empty()) return;
  std::string text = plainError(err);
  ui::Name(c, text, ui::Text(c, text, {.size = 12.5, .color = c.theme.danger, .wrap = true}));
  ui::Gap(c);
}

// ---------------------------------------------------------------------------
// Status labels and dates

std::string statusLabel(std::string_view status) {
  std::string s(status.empty() ? "unknown" : status);
  for (const auto& row : portal::StatusFilters) {
    // Case doesn't matter in the match. A status no row names keeps its own text with the first
    // letter raised, so some_state would become Some_state.
    if (!row.value.empty() && base::EqualFold(row.value, s)) return std::string(row.label);
  }
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

ui::Color statusColor(const ui::Theme& theme, std::string_view status) {
  std::string s = base::ToLower(status);
  auto has = [&](std::string_view part) { return s.find(part) != std::string::npos; };
  // The order decides when a status fits several tests: submission ready counts as success while
  // plain ready gets the accent, and rejected after review is danger because reject is tested
  // before review. A status no test knows, unknown included, gets the warning colour.
  if (s == "online" || s == "submission ready" || has("approv") || has("accept")) return theme.success;
  if (has("reject") || s == "exception") return theme.danger;
  if (s == "offline") return theme.mutedText;
  if (s == "ready" || has("review") || has("process")) return theme.accent;
  return theme.warning;
}

void remoteStatusBadge(ui::Ctx& c, std::string_view status) {
  std::string_view s = status.empty() ? std::string_view("unknown") : status;
  toneBadge(c, statusLabel(s), statusColor(c.theme, s));
}

std::string formatDate(base::Time t) {
  if (t.IsZero()) return "\u2014";
  std::time_t secs = static_cast<std::time_t>(t.seconds);
  std::tm local{};
  // The date is that of the user's time zone. tm_mon counts from 0, fitting the table, and tm_year
  // from 1900.
  localtime_r(&secs, &local);
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return fmt::format("{} {}, {}", months[local.tm_mon], local.tm_mday, local.tm_year + 1900);
}

// ---------------------------------------------------------------------------
// Preview videos

base::Result<std::string> remotePreviewFile(const std::string& footageID) {
  // The ID becomes a file name, so only letters, digits and hyphens pass: a slash or dot could
  // lead out of the previews folder.
  static const std::regex valid("^[A-Za-z0-9-]{1,64}$");
  if (!std::regex_match(footageID, valid)) return base::Failf("invalid footage ID");
  auto path = library::CacheFile("previews", footageID + ".mp4");
  if (!path) return base::Fail(path.error());
  return path->string();
}

std::string app::localCopy(const std::string& footageID) const {
  for (const auto& d : library.Clips) {
    if (d.RemoteID != footageID) continue;
    std::error_code ec;
    if (!d.Path.empty() && fs::is_regular_file(d.Path, ec)) return d.Path;
  }
  return {};
}

// Asked on each draw, so it answers from what is known: a path found before, then a file on disk,
// then a fetch that is started and reported as pending. A local copy is offered only once the
// download has failed or the ID is invalid, with the reason in the note.
remoteClip app::remoteClipVideo(const portal::Footage& f) {
  if (auto it = remoteVideo.files.find(f.ID); it != remoteVideo.files.end() && !it->second.empty()) {
    return {it->second, false, {}, {}};
  }
  std::string message(kPreviewUnavailable);
  auto path = remotePreviewFile(f.ID);
  if (path) {
    std::error_code ec;
    // An empty file doesn't count as a preview. On failure file_size returns the largest value,
    // which passes the > 0 test, so ec is checked after it.
    if (fs::is_regular_file(*path, ec) && fs::file_size(*path, ec) > 0 && !ec) {
      remoteVideo.files[f.ID] = *path;
      return {*path, false, {}, {}};
    }
    auto err = remoteVideo.errs.find(f.ID);
    // A failed download is tried again only after kPreviewRetry. The old error stays until the
    // retry ends, so the message remains in view instead of turning back into pending.
    if (err == remoteVideo.errs.end() || clock->Now() - err->second.at >= kPreviewRetry) fetchRemoteVideo(*path, f);
    err = remoteVideo.errs.find(f.ID);
    if (err == remoteVideo.errs.end()) return {{}, true, {}, {}};
    message = err->second.msg;
  }
  if (std::string local = localCopy(f.ID); !local.empty()) {
    return {local, false, {}, "Showing your local copy. " + message};
  }
  return {{}, false, message, {}};
}

void app::fetchRemoteVideo(const std::string& path, const portal::Footage& f) {
  // remoteClipVideo may call this on every frame while the download runs; fetching keeps it to one
  // download per clip.
  if (remoteVideo.fetching.contains(f.ID) || !signedIn() || !window) return;
  remoteVideo.fetching.insert(f.ID);
  std::string id = f.ID;
  remoteCall(
      kPreviewLimit,
      [path, f](const base::Context& ctx, portal::Session& session) { return session.DownloadPreview(ctx, path, f); },
      [this, id] { remoteVideo.fetching.erase(id); },
      [this, id, path](const base::Status& result) {
        if (!result) {
          remoteVideo.errs[id] = {"Preview unavailable: " + plainErr(result.error()), clock->Now()};
          return;
        }
        remoteVideo.errs.erase(id);
        remoteVideo.files[id] = path;
      });
}

// Returns the path being played, empty while there is none. An error and a note don't come
// together: remoteClipVideo gives the note only with a local copy to play.
std::string app::remotePreview(ui::Ctx& c, float width, const portal::Footage& f) {
  remoteClip clip = remoteClipVideo(f);
  portal::Footage shown = f;
  videoPreviewWith(
      c, clip.path, [this, shown](ui::Ctx& c, float w, float h) { thumbnail(c, w, h, 8, shown); },
      clip.pending ? "Loading preview\u2026" : "", nullptr, width);
  if (!clip.err.empty()) {
    problemText(c, clip.err, "");
  } else if (!clip.note.empty()) {
    problemText(c, "", clip.note);
  }
  return clip.path;
}

// ---------------------------------------------------------------------------
// List widgets

void refreshButton(ui::Ctx& c, bool loading, const std::function<void()>& reload) {
  if (ui::IconButton(c, "refresh-cw", "Refresh (Ctrl+R)", 30, 16, loading)) reload();
  if (!loading && ui::Shortcut(c, 'R')) reload();
}

void app::remoteFilterControls(ui::Ctx& c, fernquill::remote& list, std::string_view searchLabel,
                               std::string_view statusLabelText, const std::function<void()>& apply,
                               const std::function<void()>& reload, float statusWidth,
                               const std::vector<std::pair<std::string, std::string>>& statuses,
                               const builder& extra) {
  // The box takes the room left after the status select and 120 for the rest, within 160 to 420:
  // with 700 of room and a select of 150, 430 is cut to 420.
  float searchW = std::clamp(ui::RoomLeft(c) - statusWidth - 120, 160.0f, 420.0f);
  bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
  ImGui::PushID("search");
  ui::TextBox(c, searchLabel, list.searchInput, {.placeholder = "Search and press Enter", .width = searchW, .icon = "search"});
  // Enter ends the box's editing: it is active, or has just stopped being.
  bool searching = ImGui::IsItemActive() || ImGui::IsItemDeactivated();
  ImGui::PopID();
  if (enter && searching) apply();
  ui::NextInRow(c);
  std::vector<std::string> labels;
  int chosen = 0;
  for (size_t i = 0; i < statuses.size(); ++i) {
    labels.push_back(statuses[i].second);
    if (statuses[i].first == list.status) chosen = static_cast<int>(i);
  }
  int before = chosen;
  ui::Select(c, statusLabelText, chosen, labels, statusWidth);
  ui::NameLastItem(c, statusLabelText);
  if (chosen != before && chosen >= 0 && size_t(chosen) < statuses.size()) {
    list.status = statuses[size_t(chosen)].first;
    apply();
  }
  ui::RowSpacer(c);
  if (list.loading) {
    ui::Spinner(c, 16);
    ui::NextInRow(c);
  }
  if (extra) {
    extra(c);
    ui::NextInRow(c);
  }
  refreshButton(c, list.loading, reload);
}

bool app::remotePlaceholder(ui::Ctx& c, const fernquill::remote& list, std::string_view errorTitle,
                            std::string_view loadingText, const std::function<void()>& reload,
                            const std::function<void()>& empty) {
  // Clips already listed stay in view even while loading or after a failed refresh; the caller
  // then draws the list itself. An error is tested before loading, but loadRemote clears it at the
  // start, so a retry shows the spinner.
  if (!list.items.empty()) return false;
  if (!list.err.empty()) {
    emptyState(c, "cloud-alert", errorTitle, plainError(list.err));
    ui::VSpace(12);
    float w = ui::MeasureText("Try again", 13, ui::SemiBold).x + 28;
    ui::CenterNext(c, w);
    if (ui::Button(c, "Try again")) reload();
    return true;
  }
  if (list.loading) {
    ui::BeginBox(c, {.padding = ui::Pad::VH(64, 0), .gap = 12}, "loading");
    ui::CenterNext(c, 22);
    ui::Spinner(c, 22);
    ui::Gap(c);
    ui::Text(c, loadingText, {.size = 13, .color = c.theme.mutedText, .align = ui::Align::Center});
    ui::EndBox(c);
    return true;
  }
  if (empty) empty();
  return true;
}

void footageTitleCell(ui::Ctx& c, std::string_view title, std::string_view second) {
  ui::BeginBox(c, {.padding = {0, 12, 0, 0}, .gap = 2}, "title");
  ui::Text(c, title, {.size = 13, .weight = ui::SemiBold, .oneLine = true, .width = ui::RoomLeft(c)});
  ui::Gap(c);
  ui::Text(c, second, {.size = 12, .color = c.theme.mutedText, .oneLine = true, .width = ui::RoomLeft(c)});
  ui::EndBox(c);
}

void metadataStateBadge(ui::Ctx& c, bool unsaved, int problems) {
  // Unsaved changes hide the problem count until they are saved.
  if (unsaved) {
    toneBadge(c, "Unsaved", c.theme.accent);
  } else if (problems < 1) {
    toneBadge(c, "Ready", c.theme.success);
  } else {
    toneBadge(c, fmt::format("{} to fix", problems), c.theme.danger);
  }
}

std::string remotePagerText(const remote& list) {
  if (list.total <= 0 || list.items.empty()) return {};
  // Offsets count from 0 and the text from 1: offset 25 with 25 clips of 60 reads 26 to 50 of 60.
  return fmt::format("Showing {}\u2013{} of {}", list.offset + 1, list.offset + static_cast<int64_t>(list.items.size()),
                     list.total);
}

void remotePager(ui::Ctx& c, remote& list, int64_t pageSize, const std::function<void()>& reload) {
  ImVec2 top = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(top, ImVec2(top.x + ui::RoomLeft(c), top.y), c.theme.border.U32(), 1);
  ui::BeginBox(c, {.padding = ui::Pad::VH(8, 20)}, "pager");
  ui::BeginRow(c, "pager-row", 8);
  std::string text = remotePagerText(list);
  ui::Text(c, text, {.size = 12, .color = c.theme.mutedText, .oneLine = true});
  if (!text.empty()) ui::NameLastItem(c, text);
  ui::RowSpacer(c);
  bool atStart = list.offset == 0;
  // Judged by the clips present, not pageSize, so a short last page counts: offset 50 with 10
  // clips reaches a total of 60.
  bool atEnd = list.offset + static_cast<int64_t>(list.items.size()) >= list.total;
  if (ui::IconButton(c, "chevron-left", "Previous page", 28, 16, list.loading || atStart)) {
    // The offset is changed before reload, as loadRemote copies it into the query. Held at 0, so
    // stepping back from offset 10 by 25 gives the first page.
    list.offset = std::max<int64_t>(0, list.offset - pageSize);
    reload();
  }
  ui::NextInRow(c);
  if (ui::IconButton(c, "chevron-right", "Next page", 28, 16, list.loading || atEnd)) {
    list.offset += pageSize;
    reload();
  }
  ui::EndRow(c);
  ui::EndBox(c);
}

}  // namespace fernquill
