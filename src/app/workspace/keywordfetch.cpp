// Keywords of listed portal clips, fetched on demand.
//
// A clip shown without keywords is fetched only once it has been shown for
// 600 ms (so paging quickly through a list asks for nothing), one clip at a
// time, with a growing pause after failures or the pause the portal asks
// for. What arrives goes into both portal lists, into linked drafts and
// into keywords.json, so each clip is fetched once per installation.
#include "app/workspace/keywordfetch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/app.hpp"
#include "base/json.hpp"
#include "library/folders.hpp"
#include "portal/errors.hpp"

namespace fernquill {

namespace fs = std::filesystem;

std::string keywordCacheFile() {
  auto path = library::CacheFile("keywords.json");
  return path ? path->string() : std::string();
}

// The shift is n - 1: 5, 10, 20 and 40 s for n of 1 to 4, and from n = 5 on 80 s or more cut to 60
// s. Its bounds of 0 and 6 keep any n from shifting by an invalid amount.
std::chrono::milliseconds keywordPause(int n) {
  int shift = std::min(std::max(n - 1, 0), 6);
  return std::min(std::chrono::milliseconds(5000LL << shift), std::chrono::milliseconds(60000));
}

// Has to run before selectedAt is used, which holds no value until made here. Making the per-clip
// maps again leaves the loaded cache alone.
void keywordState::init() {
  if (!selectedAt) {
    selectedAt.emplace();
    retryAt.clear();
    attempts.clear();
    wakeAt.clear();
  }
  if (cacheLoaded) return;
  // Set before the read, so a missing or malformed file isn't opened again on later calls.
  cacheLoaded = true;
  cache.clear();
  std::string path = keywordCacheFile();
  if (path.empty()) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  auto value = base::Parse(text.str());
  if (!value || !value->is_object()) return;
  for (const auto& [id, list] : value->items()) {
    if (list.is_null()) {
      cache[id] = {};
      continue;
    }
    if (!list.is_array()) continue;
    std::vector<std::string> words;
    for (const auto& w : list) {
      if (w.is_string()) words.push_back(w.get<std::string>());
    }
    cache[id] = std::move(words);
  }
}

void keywordState::save() const {
  std::string path = keywordCacheFile();
  if (path.empty()) return;
  // Members come out sorted (the map's order), written compactly.
  base::json out = base::json::object();
  for (const auto& [id, words] : cache) out[id] = words.empty() ? base::json(nullptr) : base::json(words);
  std::string text;
  try {
    // Strict handling throws on text that isn't valid UTF-8; the save is then given up with the
    // old file untouched.
    text = out.dump(-1, ' ', false, base::json::error_handler_t::strict);
  } catch (const std::exception&) {
    return;
  }
  std::error_code ec;
  fs::path dir = fs::path(path).parent_path();
  if (!fs::is_directory(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) return;
    ::chmod(dir.c_str(), 0755);
  }
  // Written beside the target and renamed over it only once each write and the close succeeded, so
  // a failed save leaves the old keywords.json whole.
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const char* p = text.data();
  size_t left = text.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (!ok) return;
  ::rename(tmp.c_str(), path.c_str());
}

// Asked again while a clip is shown: true means its keywords are still awaited, false that there
// is nothing to wait for. A cache entry, even an empty one, ends the matter without a fetch.
bool app::ensureKeywords(const portal::Footage& f) {
  if (!f.Keywords.empty()) return false;
  kw.init();
  std::string id = f.ID;
  if (auto it = kw.cache.find(id); it != kw.cache.end()) {
    setKeywords(id, it->second);
    return false;
  }
  if (!signedIn() || !window) return false;

  auto now = clock->Now();
  // try_emplace keeps the first time asked, so later calls don't restart the wait: first asked at
  // 0 ms, a clip still waits at 400 ms and may be fetched from 600 ms on.
  auto [first, added] = kw.selectedAt->try_emplace(id, now);
  if (now < first->second + kKeywordFirstWait) {
    wakeAt(id, first->second + kKeywordFirstWait);
    return true;
  }
  if (auto it = kw.retryAt.find(id); it != kw.retryAt.end() && now < it->second) {
    wakeAt(id, it->second);
    return true;
  }
  // The slot is taken, by this clip or another. keywordPlaceholder keeps redrawing meanwhile,
  // which makes remoteKeywords ask again.
  if (!kw.inFlight.empty()) return true;

  kw.inFlight = id;
  auto words = std::make_shared<std::vector<std::string>>();
  remoteCall(
      kKeywordFetchLimit,
      [id, words](const base::Context& ctx, portal::Session& session) -> base::Status {
        auto got = session.Keywords(ctx, id);
        if (!got) return base::Fail(got.error());
        *words = std::move(*got);
        return {};
      },
      [this] { kw.inFlight.clear(); },
      [this, id, words](const base::Status& result) {
        if (result) {
          kw.cache[id] = *words;
          kw.save();
          setKeywords(id, *words);
          return;
        }
        int n = ++kw.attempts[id];
        auto pause = std::chrono::duration_cast<std::chrono::nanoseconds>(keywordPause(n));
        // The longer pause counts: after a first failure, worth 5 s, a portal asking for 20 s gets
        // 20 s and one asking for 2 s gets 5 s.
        if (const auto* limited = result.error().As<portal::RateLimitError>(); limited && limited->RetryAfter > pause) {
          pause = limited->RetryAfter;
        }
        kw.retryAt[id] = clock->Now() + pause;
      });
  return true;
}

// Keywords an item already has are kept; drafts are synced once both lists are filled.
void app::setKeywords(const std::string& id, const std::vector<std::string>& words) {
  for (auto* list : {&remote, &ws}) {
    for (auto& item : list->items) {
      if (item.ID == id && item.Keywords.empty()) item.Keywords = words;
    }
  }
  syncLinkedDrafts();
}

void app::wakeAt(const std::string& id, base::Clock::time_point t) {
  if (!window) return;
  if (auto it = kw.wakeAt.find(id); it != kw.wakeAt.end() && it->second == t) return;
  kw.wakeAt[id] = t;
  // The 10 ms carry the wake-up past the deadline, so the time tests in ensureKeywords no longer
  // hold. The empty update is there only to wake the window.
  auto wait = t - clock->Now() + std::chrono::milliseconds(10);
  std::shared_ptr<base::uiWindow> w = window;
  (void)clock->AfterFunc(std::chrono::duration_cast<std::chrono::nanoseconds>(wait), [w] { w->Update([] {}); });
}

void keywordPlaceholder(ui::Ctx& c) {
  // A pulse: up and down once every 1.4 s, eased at both ends.
  double phase = std::fmod(c.now, 1.4) / 1.4;
  // tri rises from 0 to 1 and falls back, and the cosine softens the turns: at phase 0.25 eased is
  // 0.5 and opacity 0.675, halfway between 0.45 and 0.9.
  double tri = phase < 0.5 ? phase * 2 : 2 - phase * 2;
  double eased = 0.5 - 0.5 * std::cos(tri * M_PI);
  float opacity = static_cast<float>(0.45 + 0.45 * eased);
  c.RedrawIn(1.0 / 30);

  constexpr float widths[] = {56, 72, 44, 88, 60, 50};
  constexpr float height = 20, radius = 10, gap = 6;
  float full = ui::RoomLeft(c);
  if (full <= 0) full = ImGui::GetContentRegionAvail().x;
  ImVec2 origin = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ui::Color fill = c.theme.text.Alpha(0.12f * opacity);
  float x = 0, y = 0;
  for (float w : widths) {
    // A pill too wide for the room still gets a line of its own. With 200 of room the lines hold
    // 56, 72 and 44, then 88 and 60, then 50.
    if (x > 0 && x + w > full) {
      x = 0;
      y += height + gap;
    }
    ImVec2 p(origin.x + x, origin.y + y);
    dl->AddRectFilled(p, ImVec2(p.x + w, p.y + height), fill.U32(), radius);
    x += w + gap;
  }
  ImGui::Dummy(ImVec2(full, y + height));
  ui::NameLastItem(c, "Loading keywords");
}

void app::remoteKeywords(ui::Ctx& c, const portal::Footage& f) {
  bool loading = ensureKeywords(f);
  // ensureKeywords may have filled the listed clip itself.
  const portal::Footage* shown = &f;
  // f may be a copy that setKeywords didn't reach, so both lists are searched by ID.
  for (const auto* list : {&remote, &ws}) {
    for (const auto& item : list->items) {
      if (item.ID == f.ID && !item.Keywords.empty()) shown = &item;
    }
  }
  const auto& words = shown->Keywords;
  fieldLabel(c, "Keywords", words.empty() ? std::string() : fmt::format("{} keywords", words.size()));
  if (loading) {
    ui::VSpace(8);
    keywordPlaceholder(c);
    return;
  }
  if (words.empty()) return;
  ui::VSpace(8);
  // Badges wrap onto as many lines as they need.
  float full = ui::RoomLeft(c);
  if (full <= 0) full = ImGui::GetContentRegionAvail().x;
  float x = 0;
  bool firstInLine = true;
  float startX = ImGui::GetCursorPosX();
  for (size_t i = 0; i < words.size(); ++i) {
    float w = ui::MeasureText(words[i], 11.5f).x + 16;
    if (!firstInLine && x + 6 + w > full) {
      x = 0;
      firstInLine = true;
      ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 6);
    }
    if (!firstInLine) {
      ImGui::SameLine(0, 6);
      x += 6;
    } else {
      ImGui::SetCursorPosX(startX);
    }
    // The index keeps equal keywords from sharing an ImGui ID.
    ImGui::PushID(static_cast<int>(i));
    ui::Rect r = ui::Badge(c, words[i], {.size = 11.5f});
    ImGui::PopID();
    x += r.w;
    firstInLine = false;
  }
  ui::NameLastItem(c, "keyword badges");
}

}  // namespace fernquill
