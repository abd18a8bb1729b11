// Upload readiness of a draft: plan and check, the file to send and the
// name it is sent under.
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "app/app.hpp"
#include "base/json.hpp"
#include "base/unicode.hpp"
#include "library/folders.hpp"
#include "portal/collaborators.hpp"
#include "portal/countryname.hpp"

namespace fernquill {

namespace {

// planText is the plan as compact JSON, members in the record's order, the
// reasons and the size estimate left out of what names the file.
std::string planText(const std::string& editKey, const media::Output& p) {
  // Dumping through JSON quotes and escapes the string, so a quote inside an edit key can't break
  // the text or make two different plans read alike.
  auto text = [](const std::string& s) { return base::json(s).dump(); };
  auto number = [](double d) { return fmt::format("{}", d); };
  auto flag = [](bool b) { return b ? "true" : "false"; };
  // This text is what renderFile hashes, so changing a member, its order or its formatting renames
  // the file and finished renders are no longer found. Reasons stay null and Estimated stays 0,
  // whatever the plan holds.
  return fmt::format(
      R"({{"Edit":{},"O":{{"Render":{},"Reasons":null,"Size":{{"W":{},"H":{}}},"Crop":{{"X":{},"Y":{},"W":{},"H":{}}},)"
      R"("Rotate":{},"Deinterlace":{},"Stabilize":{},"Codec":{},"TenBit":{},"BitRate":{},"Ext":{},"In":{},"Out":{},)"
      R"("Estimated":0,"Problem":{}}}}})",
      text(editKey), flag(p.Render), p.Size.W, p.Size.H, p.Crop.X, p.Crop.Y, p.Crop.W, p.Crop.H, number(p.Rotate),
      flag(p.Deinterlace), number(p.Stabilize), text(p.Codec), flag(p.TenBit), p.BitRate, text(p.Ext), number(p.In),
      number(p.Out), text(p.Problem));
}

// extensionOf is the path's extension from its last period after the last
// separator, lower-cased; empty when there is none.
std::string extensionOf(std::string_view path) {
  // The separator test starts at the last period: "/a.b/clip" has its period in a folder name and
  // gives nothing, while "/a/Shot.MOV" gives ".mov".
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos || path.find_first_of("/\\", dot) != std::string_view::npos) return {};
  return base::ToLower(path.substr(dot));
}

// baseStem is the last element of a path without its extension.
std::string baseStem(std::string_view path) {
  auto slash = path.find_last_of("/\\");
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Only the last period is cut, so "/a/shot.v2.mov" leaves "shot.v2".
  auto dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

}  // namespace

// The same draft, edit and plan lead to the same path, which is how uploadFile recognises a
// finished render without any record of it. A changed edit leads to another name, so an older
// render is not taken for the new one.
std::string renderFile(const library::Clip& draft, const media::Output& plan) {
  auto dir = library::WorkDir(draft.ID);
  if (!dir) return {};
  auto text = planText(draft.Edit.Key(), plan);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string name = "render-";
  // Six bytes at two digits make the 12 hex digits; the zero padding keeps the length fixed.
  for (int i = 0; i < 6; ++i) name += fmt::format("{:02x}", digest[i]);
  return (*dir / (name + plan.Ext)).string();
}

// Managed() is tested first because c.Media is dereferenced below. Callers must look at valid
// before they use the plan.
uploadPlanned app::uploadPlan(const library::Clip& c) const {
  if (!c.Managed()) return {};
  uploadPlanned p;
  p.plan = media::Plan(c.Analysis, *c.Media, c.Edit);
  p.issues = spec::Check(c.Analysis, *c.Media, c.Edit, p.plan);
  p.valid = true;
  return p;
}

// Gives the path and whether it can be sent now. An unmanaged draft is not ready, a plan without a
// render sends the draft's own file, and otherwise the render must already be on disk. startUpload
// starts a render when the answer is false.
std::pair<std::string, bool> app::uploadFile(const library::Clip& c) const {
  auto p = uploadPlan(c);
  if (!p.valid) return {c.Path, false};
  if (!p.plan.Render) return {c.Path, true};
  auto path = renderFile(c, p.plan);
  // With an error code, exists doesn't throw; a failed look-up counts as not rendered.
  std::error_code ec;
  return {path, !path.empty() && std::filesystem::exists(path, ec)};
}

std::string app::uploadExt(const library::Clip& c) const {
  // Only the plan says the extension; the checks are not needed for it.
  if (c.Managed()) {
    auto plan = media::Plan(c.Analysis, *c.Media, c.Edit);
    if (plan.Render) return plan.Ext;
  }
  return extensionOf(c.Path);
}

// A stored name is used as it stands. Otherwise the source's name is cleaned and made unique
// against nameTaken. That test asks other drafts for their extension through uploadExt and not for
// their name, so the two don't call each other in a circle.
std::string app::uploadStem(const library::Clip& c) const {
  if (!base::TrimSpace(c.UploadName).empty()) return c.UploadName;
  auto ext = uploadExt(c);
  return spec::UniqueFileName(spec::CleanFileName(baseStem(c.Source()), ext), ext, nameTaken(c));
}

std::string app::uploadName(const library::Clip& c) const { return uploadStem(c) + uploadExt(c); }

uint64_t app::takenEpoch() const {
  // What the names in use are read from: the drafts (any change of one
  // passes through libraryEdited) and the two lists as loaded.
  uint64_t h = 1469598103934665603ull;
  // Xor then multiply, wrapping at 64 bits, makes the order of the mixed values count, not just
  // their sum.
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  mix(libraryRevision);
  mix(library.Clips.size());
  // The address is mixed in too, so a vector that was reallocated or replaced is noticed even at
  // the same length.
  mix(uint64_t(reinterpret_cast<uintptr_t>(library.Clips.data())));
  for (const auto* list : {&ws, &remote}) {
    mix(uint64_t(list->gen));
    // The two flags share one number: loaded and idle gives 2, loaded while loading again gives 3.
    mix(uint64_t(list->loaded) << 1 | uint64_t(list->loading));
    mix(list->items.size());
    mix(uint64_t(reinterpret_cast<uintptr_t>(list->items.data())));
  }
  mix(wsRevision);
  // 0 is the epoch of a memo not yet filled, so it is kept out of the results.
  return h == 0 ? 1 : h;
}

// Returns a test that is true when a name is held by another draft or by footage other than this
// draft's own. It copies the draft's ids and shares the table, so it doesn't need c afterwards,
// but it does need app to stay alive.
spec::TakenTest app::nameTaken(const library::Clip& c) const {
  // The names in use are gathered once for a state of the drafts and the
  // lists, folded, so that a check asks a table and not every draft's plan.
  uint64_t epoch = takenEpoch();
  if (takenMemo.epoch != epoch || !takenMemo.names) {
    auto names = std::make_shared<takenNames>();
    names->ids.reserve(library.Clips.size());
    for (size_t i = 0; i < library.Clips.size(); ++i) {
      const auto& other = library.Clips[i];
      // The id goes in before drafts are skipped, so that ids[i] and library.Clips[i] speak of the
      // same draft.
      names->ids.push_back(other.ID);
      // A draft linked to footage adds no names of its own; its name counts through the footage
      // lists below.
      if (!other.RemoteID.empty()) continue;
      if (!other.UploadName.empty()) names->stems[base::Fold(other.UploadName)].push_back(i);
      if (!other.SentName.empty()) names->sent[base::Fold(other.SentName)].push_back(i);
    }
    for (const auto* list : {&ws, &remote}) {
      if (!list->loaded) continue;
      for (const auto& f : list->items) {
        if (!f.FileName.empty()) names->footage[base::Fold(f.FileName)].push_back(f.ID);
      }
    }
    // The memo is replaced, not emptied, so a test handed out earlier keeps the table it was made
    // with.
    takenMemo = {epoch, std::move(names)};
  }
  return [self = this, names = takenMemo.names, id = c.ID, remoteID = c.RemoteID](std::string_view name) {
    const takenNames& t = *names;
    // Another draft at a position, while the drafts are as they were when
    // the table was made.
    auto other = [&](size_t i) -> const library::Clip* {
      // Skips the asking draft itself, and a position that is now past the end or holds a
      // different draft.
      if (i >= self->library.Clips.size() || t.ids[i] == id) return nullptr;
      const library::Clip& d = self->library.Clips[i];
      return d.ID == t.ids[i] ? &d : nullptr;
    };
    std::string folded = base::Fold(name);
    if (auto it = t.sent.find(folded); it != t.sent.end()) {
      for (size_t i : it->second) {
        if (other(i)) return true;
      }
    }
    // A stored name followed by that draft's own extension: the name split
    // at each period, and once whole (a draft whose file has none).
    for (size_t cut = 0; cut <= folded.size(); ++cut) {
      // "shot.v2.mov" is tried as "shot" with ".v2.mov", "shot.v2" with ".mov", and whole with no
      // extension, at cuts 4, 7 and 11.
      if (cut < folded.size() && folded[cut] != '.') continue;
      auto it = t.stems.find(folded.substr(0, cut));
      if (it == t.stems.end()) continue;
      std::string_view ext = std::string_view(folded).substr(cut);
      for (size_t i : it->second) {
        const library::Clip* d = other(i);
        if (!d) continue;
        auto known = t.exts.find(i);
        // uploadExt plans a managed draft, so its answer is kept in the shared table and worked
        // out once for a position.
        if (known == t.exts.end()) known = t.exts.emplace(i, base::Fold(self->uploadExt(*d))).first;
        if (known->second == ext) return true;
      }
    }
    if (auto it = t.footage.find(folded); it != t.footage.end()) {
      for (const auto& holder : it->second) {
        // The draft's own footage may hold the name; for a draft without a RemoteID, listed
        // footage with an id blocks it.
        if (holder != remoteID) return true;
      }
    }
    return false;
  };
}

}  // namespace fernquill

// ---------------------------------------------------------------------------
// Upload counts

namespace fernquill {

// Before the first read countAt is the clock's zero, so the time returned is long past and a read
// is due at once. Nothing is due while a read runs.
std::optional<base::Clock::time_point> app::uploadCountDue() const {
  if (!signedIn() || !window || countLoading) return std::nullopt;
  return countAt + kUploadCountEvery;
}

void app::refreshUploadCount(bool force) {
  if (!signedIn() || !window || countLoading) return;
  auto now = clock->Now();
  // Without force, a read started 59 seconds ago is left to stand and one started 60 seconds ago
  // is repeated. Force skips this wait but not the test for a running read above.
  if (!force && countAt != base::Clock::time_point{} && now - countAt < kUploadCountEvery) return;
  countLoading = true;
  // Set at the start, so a failed read waits out the interval as well.
  countAt = now;
  bool detected = settings.LegacyDetected;
  std::shared_ptr<portal::Session> session = signIn.session;
  base::Go([self = this, w = window, session, detected] {
    auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kUploadCountLimit);
    auto counts = session->UploadCount(ctx);
    bool early = false;
    if (!detected) {
      // Not knowing counts as not early.
      auto before = session->UploadedBefore(ctx, portal::LegacyCutoff);
      early = before && *before;
    }
    cancel();
    w->Update([self, session, counts = std::move(counts), early] {
      // Cleared before the session is compared; otherwise a read that outlived its session would
      // leave the flag set and block later reads.
      self->countLoading = false;
      if (self->signIn.session != session) return;
      // A failed read leaves the earlier counts in place.
      if (counts) self->uploadCount = *counts;
      if (early && !self->settings.LegacyDetected) {
        self->settings.LegacyDetected = true;
        self->saveSettings();
      }
    });
  });
}

}  // namespace fernquill

// ---------------------------------------------------------------------------
// Blockers and duplicate shots

namespace fernquill {

// Taking the larger of the two directions lets a short clip match a long one: 3 stills all found
// among 12 give 1.0 one way, even if the other way gives 0.25.
bool sameShot(const std::vector<media::Hash>& a, const std::vector<media::Hash>& b) {
  return std::max(media::Similarity(a, b), media::Similarity(b, a)) >= 0.5;
}

// With a weekly limit of 100, 79 uploads are normal, 80 give the warning and 100 the danger level.
// The monthly count has no warning step.
quotaLevel quotaTone(int64_t week, int64_t month, int64_t weeklyLimit, int64_t monthlyLimit) {
  if (week >= weeklyLimit || month >= monthlyLimit) return quotaLevel::danger;
  // The floor of 1 keeps the division defined for a limit of 0.
  if (float(week) / float(std::max<int64_t>(weeklyLimit, 1)) >= 0.8f) return quotaLevel::warning;
  return quotaLevel::normal;
}

// An empty list means the draft can go. The first three cases return alone, as the plan and the
// name can't be judged yet or no longer matter. Order counts, because startUpload shows the user
// just the first entry.
std::vector<std::string> app::uploadBlockers(const library::Clip& d) {
  if (!d.Managed()) {
    if (importJobFor(d.ID)) return {"Still importing."};
    return {"Original file missing. Remove the draft and import it again."};
  }
  if (checking(d.ID)) return {"Still checking the picture."};
  if (awaitsListing(d)) return {"Already sent to RuvirIve, which is still processing it."};
  std::vector<std::string> out;
  for (const auto& issue : uploadPlan(d).issues) {
    if (issue.Level == spec::LevelBlocking) out.push_back(issue.Text);
  }
  if (auto problem = spec::FileNameProblem(uploadName(d), nameTaken(d)); !problem.empty()) {
    out.push_back("File name: " + problem);
  }
  if (auto problem = portal::ShareProblem(d.Sharers, {}); !problem.empty()) {
    out.push_back("Revenue sharing: " + problem + ".");
  }
  // Counts that haven't been read yet don't block. When both limits are reached, the monthly one
  // is named.
  if (uploadCount && (uploadCount->Week >= weeklyLimit() || uploadCount->Month >= monthlyLimit())) {
    out.push_back(std::string(uploadCount->Month >= monthlyLimit() ? "Monthly" : "Weekly") + " upload limit reached.");
  }
  if (auto it = renders.find(d.ID); it != renders.end() && it->second) {
    if (it->second->state == renderWaiting) out.push_back("Waiting to render\u2026");
    if (it->second->state == renderRendering) out.push_back("Rendering\u2026");
  }
  return out;
}

// The reference points into the map and stays valid while other entries are added, but not once
// this entry is erased. An empty result is stored too, so a draft without stills isn't read again
// on the next call.
const std::vector<media::Hash>& app::clipHashes(const library::Clip& d) {
  if (auto it = frameHashes.find(d.ID); it != frameHashes.end()) return it->second;
  ++hashesRevision;
  return frameHashes[d.ID] = media::HashFiles(clipFiles(d, "strip", "strip-*.jpg"));
}

std::vector<spec::Issue> app::duplicateIssues(const library::Clip& d) {
  // Comparing with every draft and listed clip is kept for the frames that
  // follow, until the drafts, their stills or the portal lists change.
  uint64_t epoch = 1469598103934665603ull;
  auto mix = [&epoch](uint64_t v) { epoch = (epoch ^ v) * 1099511628211ull; };
  mix(libraryRevision);
  mix(library.Clips.size());
  mix(hashesRevision);
  mix(frameHashes.size());
  mix(thumbHashes.size());
  mix(uint64_t(ws.gen));
  mix(uint64_t(remote.gen));
  mix(ws.items.size());
  mix(remote.items.size());
  mix(wsRevision);
  // The epoch was taken before clipHashes could raise hashesRevision below. A call that hashes new
  // stills is therefore followed by one more comparison before the memo holds.
  if (dupMemo.id == d.ID + d.Path && dupMemo.epoch == epoch && dupMemo.remoteID == d.RemoteID) return dupMemo.issues;

  std::vector<spec::Issue> out;
  auto warn = [&out](std::string text) { out.push_back({spec::LevelWarning, "duplicate", std::move(text)}); };
  const std::vector<media::Hash> mine = clipHashes(d);
  if (!mine.empty()) {
    for (const auto& other : library.Clips) {
      if (other.ID == d.ID || !other.Managed()) continue;
      const auto& theirs = clipHashes(other);
      if (theirs.empty() || !sameShot(mine, theirs)) continue;
      warn("Same shot as \u201c" + other.Title + "\u201d. Upload only the best one.");
    }
    for (const auto* list : {&ws, &remote}) {
      for (const auto& f : list->items) {
        // The footage this draft is linked to is its own shot, not a duplicate.
        if (f.ID == d.RemoteID) continue;
        auto it = thumbHashes.find(f.ID);
        if (it == thumbHashes.end() || !media::Matches(it->second, mine)) continue;
        if (base::ToLower(f.Status).find("rejected by agencies") != std::string::npos) {
          warn("Same shot as \u201c" + f.FileName + "\u201d, which was rejected. It can't be resubmitted, even edited.");
        } else {
          warn("Same shot as \u201c" + f.FileName + "\u201d, already on RuvirIve (" + statusLabel(f.Status) + ").");
        }
      }
    }
  }
  // One draft is remembered at a time; asking for two in turn compares afresh on each change.
  dupMemo = {d.ID + d.Path, d.RemoteID, epoch, out};
  return out;
}

}  // namespace fernquill
