// Upload readiness of a draft: plan and check, the file to send and the
// name it is sent under.
#include <openssl/sha.h>

#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "app/app.hpp"
#include "base/json.hpp"
#include "base/unicode.hpp"
#include "library/folders.hpp"
#include "portal/countryname.hpp"

namespace fernquill {

namespace {

// planText is the plan as compact JSON, members in the record's order, the
// reasons and the size estimate left out of what names the file.
std::string planText(const std::string& editKey, const media::Output& p) {
  auto text = [](const std::string& s) { return base::json(s).dump(); };
  auto number = [](double d) { return fmt::format("{}", d); };
  auto flag = [](bool b) { return b ? "true" : "false"; };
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
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos || path.find_first_of("/\\", dot) != std::string_view::npos) return {};
  return base::ToLower(path.substr(dot));
}

// baseStem is the last element of a path without its extension.
std::string baseStem(std::string_view path) {
  auto slash = path.find_last_of("/\\");
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

}  // namespace

std::string renderFile(const library::Clip& draft, const media::Output& plan) {
  auto dir = library::WorkDir(draft.ID);
  if (!dir) return {};
  auto text = planText(draft.Edit.Key(), plan);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string name = "render-";
  for (int i = 0; i < 6; ++i) name += fmt::format("{:02x}", digest[i]);
  return (*dir / (name + plan.Ext)).string();
}

uploadPlanned app::uploadPlan(const library::Clip& c) const {
  if (!c.Managed()) return {};
  uploadPlanned p;
  p.plan = media::Plan(c.Analysis, *c.Media, c.Edit);
  p.issues = spec::Check(c.Analysis, *c.Media, c.Edit, p.plan);
  p.valid = true;
  return p;
}

std::pair<std::string, bool> app::uploadFile(const library::Clip& c) const {
  auto p = uploadPlan(c);
  if (!p.valid) return {c.Path, false};
  if (!p.plan.Render) return {c.Path, true};
  auto path = renderFile(c, p.plan);
  std::error_code ec;
  return {path, !path.empty() && std::filesystem::exists(path, ec)};
}

std::string app::uploadExt(const library::Clip& c) const {
  auto p = uploadPlan(c);
  if (p.valid && p.plan.Render) return p.plan.Ext;
  return extensionOf(c.Path);
}

std::string app::uploadStem(const library::Clip& c) const {
  if (!base::TrimSpace(c.UploadName).empty()) return c.UploadName;
  auto ext = uploadExt(c);
  return spec::UniqueFileName(spec::CleanFileName(baseStem(c.Source()), ext), ext, nameTaken(c));
}

std::string app::uploadName(const library::Clip& c) const { return uploadStem(c) + uploadExt(c); }

spec::TakenTest app::nameTaken(const library::Clip& c) const {
  // The names in use are gathered once, folded, so that numbering a stem
  // asks a set and not every draft's plan again.
  std::set<std::string> taken;
  for (const auto& other : library.Clips) {
    if (other.ID == c.ID || !other.RemoteID.empty()) continue;
    if (!other.UploadName.empty()) taken.insert(base::Fold(other.UploadName + uploadExt(other)));
    if (!other.SentName.empty()) taken.insert(base::Fold(other.SentName));
  }
  for (const auto* list : {&ws, &remote}) {
    if (!list->loaded) continue;
    for (const auto& f : list->items) {
      if (f.ID != c.RemoteID && !f.FileName.empty()) taken.insert(base::Fold(f.FileName));
    }
  }
  return [taken = std::move(taken)](std::string_view name) { return taken.contains(base::Fold(name)); };
}

}  // namespace fernquill

// ---------------------------------------------------------------------------
// Upload counts

namespace fernquill {

void app::refreshUploadCount(bool force) {
  if (!signedIn() || !window || countLoading) return;
  auto now = clock->Now();
  if (!force && countAt != base::Clock::time_point{} && now - countAt < kUploadCountEvery) return;
  countLoading = true;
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
      self->countLoading = false;
      if (self->signIn.session != session) return;
      if (counts) self->uploadCount = *counts;
      if (early && !self->settings.LegacyDetected) {
        self->settings.LegacyDetected = true;
        self->saveSettings();
      }
    });
  });
}

}  // namespace fernquill
