// Member avatars: a member drawn as a round picture fetched from the portal,
// or as initials until there is one. Fetches run in the background, at most
// three requests at once across the process.
#include <semaphore>

#include "app/app.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"
#include "media/image.hpp"
#include "portal/errors.hpp"
#include "ui/bitmap.hpp"

namespace fernquill {

namespace {

// avatarSlots are the three requests that may run at once.
std::counting_semaphore<kAvatarSlots>& avatarSlots() {
  static std::counting_semaphore<kAvatarSlots> slots(kAvatarSlots);
  return slots;
}

}  // namespace

std::function<base::Result<std::string>(const base::Context&, portal::Session&, const std::string&)> fetchAvatar =
    [](const base::Context& ctx, portal::Session& session, const std::string& id) {
      return session.Avatar(ctx, id);
    };

std::string initials(std::string_view name) {
  std::u32string taken;
  for (auto word : base::Fields(name)) {
    size_t len = 0;
    char32_t first = base::DecodeAt(word, 0, len);
    if (base::IsLetter(first) || base::IsDigit(first)) taken += base::ToUpper(first);
  }
  if (taken.size() > 2) taken = std::u32string{taken.front(), taken.back()};
  std::string out;
  for (char32_t ch : taken) out += base::Encode(ch);
  return out;
}

void app::avatar(ui::Ctx& c, float size, const portal::Collaborator& member) {
  loadAvatar(member.ID);
  ImVec2 pos = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImVec2 center(pos.x + size / 2, pos.y + size / 2);
  dl->AddCircleFilled(center, size / 2, c.theme.accent.Alpha(0.16).U32(), 32);
  auto it = avatars.find(member.ID);
  if (it != avatars.end() && it->second && it->second->Width() > 0 && it->second->Height() > 0) {
    // Scaled to cover the circle: the shorter side fills it, the longer is cut.
    const ui::Bitmap& b = *it->second;
    float w = float(b.Width()), h = float(b.Height());
    ImVec2 uv0(0, 0), uv1(1, 1);
    if (w > h) {
      float cut = (1 - h / w) / 2;
      uv0.x = cut;
      uv1.x = 1 - cut;
    } else if (h > w) {
      float cut = (1 - w / h) / 2;
      uv0.y = cut;
      uv1.y = 1 - cut;
    }
    dl->AddImageRounded(b.ID(), pos, ImVec2(pos.x + size, pos.y + size), uv0, uv1, IM_COL32_WHITE, size / 2);
    ImGui::Dummy(ImVec2(size, size));
    ui::Name(c, member.Name, ui::LastItem());
    return;
  }
  std::string text = initials(member.Name);
  float ts = size * 0.4f;
  ImVec2 m = ui::MeasureText(text, ts, ui::SemiBold);
  dl->AddText(ui::Font(ts, ui::SemiBold), ts, ImVec2(center.x - m.x / 2, center.y - ts / 2 - 1),
              c.theme.accent.U32(), text.c_str());
  ImGui::Dummy(ImVec2(size, size));
  ui::Name(c, "initials:" + text, ui::LastItem());
}

void app::loadAvatar(const std::string& id) {
  if (id.empty() || avatarsRequested.contains(id) || !signIn.session || !window) return;
  avatarsRequested.insert(id);
  std::shared_ptr<portal::Session> session = signIn.session;
  base::Go([self = this, w = window, session, id, clk = clock] {
    base::Result<std::string> bytes = base::Fail(base::Error("not asked"));
    avatarSlots().acquire();
    {
      auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kAvatarLimit);
      bytes = fetchAvatar(ctx, *session, id);
      cancel();
    }
    avatarSlots().release();
    // A member picture is held to the thumbnails' size limit, read from its
    // header before anything is decoded.
    base::Result<media::Image> picture = bytes ? decodeThumbnail(*bytes) : base::Fail(bytes.error());
    if (picture) {
      w->Update([self, session, id, picture = std::move(*picture)] {
        if (self->signIn.session != session) return;
        self->avatars[id] = ui::Bitmap::FromRGBA(picture.Width, picture.Height, picture.Pix);
      });
      return;
    }
    base::Log("avatar of member {}: {}", id, picture.error().Text());
    // A refusal holds for the session; anything else is tried again.
    if (picture.error().As<portal::DeniedError>()) return;
    clk->AfterFunc(kAvatarRetry, [self, w, id] { w->Update([self, id] { self->avatarsRequested.erase(id); }); });
  });
}

}  // namespace fernquill
