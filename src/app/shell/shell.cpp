// The main window: the sidebar shell, page routing, the header strip, the
// signed-out welcome screen and toasts.
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/app.hpp"
#include "app/errors.hpp"
#include "app/theme.hpp"
#include "app/viewkit.hpp"
#include "base/unicode.hpp"
#include "ui/bitmap.hpp"
#include "ui/shell.hpp"

// C linkage keeps both names unmangled, so they match the symbols of the embedded image data.
// brandMark passes them to the decoder as one span of bytes.
extern "C" const unsigned char fq_brand_png[];
extern "C" const unsigned long fq_brand_png_size;

namespace fernquill {

using ui::Align;
using ui::Color;
using ui::Pad;

namespace {

// The pages the sidebar list leads to, in its order.
bool showsClipPlayer(const std::string& page) {
  // Renders and Account give false here, and content then closes the clip preview.
  return page == "Library" || page == "Workspace" || page == "Uploaded" || page == "Curation";
}

// themeToggle switches between the light and the dark theme.
void themeToggle(app& a, ui::Ctx& c) {
  // The icon and its label show the theme a click leads to, not the current one.
  if (ui::SidebarShell::IconButton(c, a.light ? "moon" : "sun", a.light ? "Dark theme" : "Light theme")) {
    a.setLight(!a.light);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The shell

std::shared_ptr<ui::SidebarShell> app::newShell() {
  // Without a toolkit application there is nothing to attach a window to: the result is null and
  // the shell member is left as it was.
  ui::Application* application = ui::Application::Current();
  if (!application) return nullptr;
  ui::ShellOptions o;
  o.window = {.title = "Fernquill", .width = 1240, .height = 820, .minWidth = 980, .minHeight = 640, .stateKey = "main"};
  o.sidebarWidth = 232;
  o.sidebarMin = 200;
  o.sidebarMax = 320;
  o.sidebarOpen = true;
  o.toastInset = 0;
  // These callbacks capture this and run on later frames, so the app must outlive the shell. The
  // theme callback reads light each time it is called, which is how setLight reaches the window's
  // colours.
  o.sidebar = [this](ui::Ctx& c) { left(c); };
  o.sidebarFooter = [this](ui::Ctx& c) { leftToolbar(c); };
  o.header = [this](ui::Ctx& c) { contentTitle(c); };
  o.content = [this](ui::Ctx& c) { content(c); };
  o.theme = [this] { return catppuccin(light); };
  shell = ui::SidebarShell::New(*application, std::move(o));
  return shell;
}

// Must be called after each change of the signed-in state. Signed in, no page is set and the
// callbacks given in newShell draw the window; signed out, welcomeView takes their place.
void app::syncShell() {
  if (!shell) return;
  if (signedIn()) {
    shell->SetPage(nullptr);
  } else {
    shell->SetPage([this](ui::Ctx& c) { welcomeView(c); });
  }
  shell->window()->Invalidate();
}

// 44 stands in for the strip's height until newShell has made a shell.
float app::headerInset() const { return shell ? shell->HeaderInset() : 44; }

// Messages wait in toasts because notifyAsIs has no drawing context. content and welcomeView both
// call this first, so a message appears whether or not the user is signed in.
void app::flushToasts(ui::Ctx& c) {
  for (auto& t : toasts) ui::ShowToast(c, std::move(t));
  toasts.clear();
}

// The message goes through plainError first; a text that must appear word for word goes to
// notifyAsIs instead.
void app::notify(std::string_view kind, std::string_view message) { notifyAsIs(kind, plainError(message)); }

void app::notifyAsIs(std::string_view kind, std::string_view message) {
  toast t;
  t.title = std::string(message);
  t.type = std::string(kind);
  toasts.push_back(std::move(t));
  // Asks for a frame, since a toast is shown only when one is drawn.
  if (window) window->Invalidate();
}

// ---------------------------------------------------------------------------
// Sidebar

void app::left(ui::Ctx& c) {
  ui::VSpace(headerInset());
  ui::BeginBox(c, {.padding = {4, 14, 18, 14}}, "brand");
  ui::BeginRow(c, "brand-row", 10);
  brandMark(c, 28);
  ui::NextInRow(c);
  ui::Text(c, "Fernquill", {.size = 15, .weight = ui::Bold, .oneLine = true, .letterSpacing = -0.2f});
  ui::EndRow(c);
  ui::EndBox(c);

  ui::BeginScroll(c, "##sidebar-list");
  // The label and the page key differ: Drafts is "Library" and Submitted is "Uploaded". The key is
  // what pageTitle, content and showsClipPlayer compare, so a label can change alone but a key
  // must change in all of them.
  if (ui::SidebarItem(c, "Drafts", {.icon = "clapperboard", .selected = page == "Library"})) page = "Library";
  ui::SidebarItemStyle renders{.icon = "list-video", .iconColor = c.theme.accent, .selected = page == "Renders"};
  // this-> is needed because the local style named renders hides the member. The spinner shows
  // while that member holds at least one entry.
  if (!this->renders.empty()) renders.leading = [](ui::Ctx& c) { ui::Spinner(c, 16); };
  if (ui::SidebarItem(c, "Renders", renders)) page = "Renders";
  ui::SidebarSection(c, "RuvirIve");
  if (ui::SidebarItem(c, "Workspace", {.icon = "square-pen", .selected = page == "Workspace"})) openWorkspace();
  if (ui::SidebarItem(c, "Submitted", {.icon = "cloud-check", .selected = page == "Uploaded"})) openUploads();
  if (ui::SidebarItem(c, "Curation", {.icon = "handshake", .selected = page == "Curation"})) openCuration();
  ui::EndScroll(c);
}

void app::leftToolbar(ui::Ctx& c) {
  ui::BeginRow(c, "toolbar", 4);
  // The Account button: a bare button whose fill follows the pointer.
  bool current = page == "Account";
  Color content = current ? c.theme.accent : c.theme.text.Alpha(0.85);
  ImVec2 pos = ImGui::GetCursorScreenPos();
  // Padding 8, icon 15, gap 8, the text, padding 8. The icon and the text are placed below with
  // the same numbers, so a change here must be repeated there.
  float w = 8 + 15 + 8 + ui::MeasureText("Account", 13).x + 8;
  float h = 5 + 17 + 5;
  bool clicked = ImGui::InvisibleButton("Account", ImVec2(w, h));
  bool hovered = ImGui::IsItemHovered();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // The hover colour at zero opacity rather than plain transparent, so that the transition fades
  // the opacity without passing through another hue.
  Color fill = c.theme.surfaceHover.WithAlpha(0);
  if (current) {
    fill = c.theme.surfaceHover;
  } else if (hovered) {
    fill = c.theme.surfaceHover.Alpha(0.6);
  }
  fill = ui::Transition(c, "account:bg", fill);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + h), fill.U32(), 8);
  // The icon is drawn back over the button, which moves the cursor. This position is restored
  // afterwards so that the row goes on from the button's end.
  ImVec2 back = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(pos.x + 8, pos.y + (h - 15) / 2));
  if (signIn.busy) {
    ui::Spinner(c, 15, content);
  } else {
    ui::IconView(c, "circle-user-round", 15, content);
  }
  ImGui::SetCursorScreenPos(back);
  dl->AddText(ui::Font(13), 13, ImVec2(pos.x + 8 + 15 + 8, pos.y + (h - 13) / 2 - 1), content.U32(), "Account");
  ui::Name(c, "Account", {pos.x, pos.y, w, h});
  if (clicked) page = "Account";
  ui::RowSpacer(c);
  supportButton(c);
  ui::NextInRow(c);
  themeToggle(*this, c);
  ui::EndRow(c);
}

// ---------------------------------------------------------------------------
// Header strip and content

std::pair<std::string, std::string> app::pageTitle() {
  if (page == "Renders") return {"Renders", rendersSubtitle()};
  if (page == "Workspace") return {"Workspace", workspaceSubtitle()};
  if (page == "Uploaded") return {"Submitted", uploadsSubtitle()};
  if (page == "Curation") return {"Curation", curationSubtitle()};
  if (page == "Account") return {"Account", ""};
  // Reached for the drafts page and for any key not matched above, as in content. A clip being
  // edited puts its title in the subtitle; a title of spaces alone counts as untitled.
  if (const library::Clip* clip = editedClip()) {
    std::string title = base::TrimSpace(clip->Title);
    return {"Drafts", "Editing · " + (title.empty() ? std::string("Untitled clip") : title)};
  }
  return {"Drafts", librarySubtitle()};
}

void app::contentTitle(ui::Ctx& c) {
  auto [title, subtitle] = pageTitle();
  ImVec2 p = ImGui::GetCursorScreenPos();
  // Centres a line of 15 * 1.3 = 19.5 in the strip, then lifts it by 1. With an inset of 44 the
  // title starts (44 - 19.5) / 2 - 1 = 11.25 below the top.
  ImGui::SetCursorScreenPos(ImVec2(p.x + 4, p.y + (headerInset() - 15 * 1.3f) / 2 - 1));
  ui::BeginRow(c, "title", 10);
  ui::Text(c, title, {.size = 15, .weight = ui::Bold, .oneLine = true});
  if (!subtitle.empty()) {
    ui::NextInRow(c);
    ui::Text(c, subtitle, {.size = 12.5, .color = c.theme.mutedText, .oneLine = true, .width = std::max(0.0f, ui::RoomLeft(c) - 16)});
  }
  ui::EndRow(c);
}

// Schedules one redraw for the earliest of the given times and skips the empty ones. With times 5
// and 2 seconds ahead it asks for 2; a time already past gives 0, a redraw at once. With no time
// set it asks for nothing.
void app::redrawWhenDue(ui::Ctx& c, std::initializer_list<std::optional<base::Clock::time_point>> due) const {
  std::optional<base::Clock::time_point> first;
  for (const auto& at : due) {
    if (at && (!first || *at < *first)) first = at;
  }
  if (!first) return;
  c.RedrawIn(std::max(0.0, std::chrono::duration<double>(*first - clock->Now()).count()));
}

void app::content(ui::Ctx& c) {
  flushToasts(c);
  ImVec2 p = ImGui::GetCursorScreenPos();
  float w = ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Room for the header strip, which is drawn over it.
  dl->AddRectFilled(ImVec2(p.x, p.y + headerInset() - 1), ImVec2(p.x + w, p.y + headerInset()), c.theme.border.U32());
  ImGui::Dummy(ImVec2(w, headerInset()));
  // The height is kept at 1 or more because ImGui reads a child size of zero or less as a request
  // relative to the remaining space.
  ImGui::BeginChild("##page", ImVec2(w, std::max(1.0f, ImGui::GetContentRegionAvail().y)), false,
                    ImGuiWindowFlags_NoSavedSettings);
  // Checked on every frame rather than where page is set, so the preview closes however the user
  // came to leave its pages.
  if (!showsClipPlayer(page)) closePreview();
  if (page == "Renders") {
    rendersView(c);
  } else if (page == "Workspace") {
    workspaceView(c);
  } else if (page == "Uploaded") {
    uploadsView(c);
  } else if (page == "Curation") {
    curationView(c);
  } else if (page == "Account") {
    accountView(c);
  } else {
    libraryView(c);
  }
  ImGui::EndChild();
  // The sharing dialogs, over whichever page opened them.
  memberPickerDialog(c);
  assignCuratorDialog(c);
  // The overlays any page can open.
  supportWidget(c);
  quitDialog(c);
}

// ---------------------------------------------------------------------------
// Welcome screen

void app::welcomeView(ui::Ctx& c) {
  flushToasts(c);
  bool busy = signIn.restoring || signIn.busy || signIn.watching;
  ImGuiIO& io = ImGui::GetIO();
  float W = io.DisplaySize.x, H = io.DisplaySize.y;
  // A gradient at 160 degrees from the background toward a hint of the accent.
  Color from = c.theme.background, to = ui::Mix(c.theme.background, c.theme.accent, 0.08);
  auto at = [&](float x, float y) {
    // Position along the gradient's direction (160°: mostly downwards, a little rightwards).
    float a = 160 * float(M_PI) / 180;
    // The angle is measured clockwise from straight up, and y grows downwards, so 160 degrees
    // gives dx 0.34 and dy 0.94. Dividing by len makes t run from 0 at the top left corner to 1 at
    // the bottom right. In a window of 1000 by 800, len is about 1094 and the top right corner
    // gets about 0.31.
    float dx = std::sin(a), dy = -std::cos(a);
    float len = std::abs(W * dx) + std::abs(H * dy);
    float t = ((x - W / 2) * dx + (y - H / 2) * dy) / len + 0.5f;
    return ui::Mix(from, to, std::clamp(t, 0.0f, 1.0f)).U32();
  };
  // Four corner colours are enough because t changes linearly across the window.
  ImGui::GetWindowDrawList()->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(W, H), at(0, 0), at(W, 0), at(W, H), at(0, H));

  // The card, centred both ways inside the padding (headerInset, 32, 32,
  // 32); its height is known from the last frame.
  ImGuiStorage* store = ImGui::GetStateStorage();
  ImGuiID heightKey = ImGui::GetID("welcome-card-height");
  // 480 is the guess for the first frame, before any height has been stored.
  float cardH = store->GetFloat(heightKey, 480);
  float cardW = std::min(440.0f, W - 64);
  // With H 820, an inset of 44 and a card of 480, the free space is 264 and the card starts at 44
  // + 132 = 176. A card taller than the room starts right at the inset instead of above it.
  float top = headerInset() + std::max(0.0f, (H - headerInset() - 32 - cardH) / 2);
  ImGui::SetCursorScreenPos(ImVec2((W - cardW) / 2, top));
  ui::BeginBox(c, {.padding = {36, 36, 28, 36}, .width = cardW, .fill = c.theme.surface, .border = c.theme.border,
                   .radius = 16, .shadow = {18, 48, 0, Color::RGBA(0, 0, 0, 56)}, .gap = 22},
               "welcome-card");
  ui::CenterNext(c, 64);
  brandMark(c, 64);
  ui::Gap(c);
  ui::Text(c, "Fernquill", {.size = 26, .weight = ui::Bold, .align = Align::Center, .letterSpacing = -0.4f});
  ui::VSpace(8);
  ui::Text(c, "Prepare stock footage for RuvirIve.",
           {.size = 13.5, .color = c.theme.mutedText, .wrap = true, .align = Align::Center});
  ui::Gap(c);
  // The order decides which buttons show when several states hold. connect sets busy while the
  // browser window opens and watching once it is open, so Cancel can be pressed only in the second
  // stage.
  if (signIn.watching || signIn.busy) {
    ui::Button(c, "Waiting for sign-in…", {.kind = ui::ButtonKind::Primary, .fullWidth = true, .disabled = true});
    ui::VSpace(10);
    if (ui::Button(c, "Cancel", {.kind = ui::ButtonKind::Ghost, .fullWidth = true, .disabled = signIn.busy})) cancelSignIn();
  } else if (signIn.restoring) {
    ui::Button(c, "Restoring session…", {.kind = ui::ButtonKind::Primary, .fullWidth = true, .disabled = true});
  } else if (signIn.saved) {
    // restore clears signIn.saved, so it is given a copy that does not depend on that pointer.
    // Credentials are kept here when the portal could not be reached, which is why trying again is
    // offered beside a new sign-in.
    auto saved = *signIn.saved;
    if (ui::Button(c, "Try again", {.kind = ui::ButtonKind::Primary, .fullWidth = true})) restore(saved);
    ui::VSpace(10);
    if (outlineButton(c, "Sign in to RuvirIve", false, true)) connect();
  } else {
    if (ui::Button(c, "Sign in to RuvirIve", {.kind = ui::ButtonKind::Primary, .fullWidth = true})) connect();
  }
  if (!signIn.status.empty()) {
    ui::Gap(c);
    // Matched by exact text: cancelSignIn sets the second sentence. If either is reworded where it
    // is set but not here, the message turns into a warning in colour and icon.
    bool info = signIn.status == "Signed out. Your saved session was removed from this computer." ||
                signIn.status == "Sign-in cancelled.";
    bool neutral = busy || info;
    ui::BeginBox(c, {.padding = Pad::VH(10, 12), .fill = neutral ? c.theme.background : c.theme.warning.Alpha(0.08),
                     .border = neutral ? c.theme.border : c.theme.warning.Alpha(0.35), .radius = c.theme.radius},
                 "status");
    ui::BeginRow(c, "status-row", 10);
    if (busy) {
      ui::Spinner(c, 14);
    } else if (info) {
      ui::IconView(c, "info", 15, c.theme.mutedText);
    } else {
      ui::IconView(c, "circle-alert", 15, c.theme.warning);
    }
    ui::NextInRow(c);
    ui::Text(c, signIn.status, {.size = 12.5, .color = c.theme.text.Alpha(0.85), .wrap = true});
    ui::EndRow(c);
    ui::EndBox(c);
  }
  ui::Gap(c);
  ui::Divider(c);
  ui::Gap(c);
  // The card centres its items across; the switch's width is the last frame's.
  ImGuiID switchKey = ImGui::GetID("welcome-switch-width");
  ui::CenterNext(c, store->GetFloat(switchKey, 0));
  ImGui::BeginGroup();
  rememberLoginSwitch(c);
  ImGui::EndGroup();
  // Must directly follow EndGroup, so that the last item is the whole switch group and not a part
  // of it.
  store->SetFloat(switchKey, ui::LastItem().w);
  ui::Rect card = ui::EndBox(c);
  ui::Name(c, "Welcome", card);
  store->SetFloat(heightKey, card.h);
  // A card that changed its height is centred again on the next frame.
  if (std::abs(card.h - cardH) > 0.5f) c.RedrawIn(0);

  // The theme toggle at the top right.
  ImGui::SetCursorScreenPos(ImVec2(W - 16 - 30, headerInset()));
  themeToggle(*this, c);
  // content does not run while this page replaces it, so the quit dialog has to be drawn here as
  // well.
  quitDialog(c);
}

// ---------------------------------------------------------------------------
// Brand

void brandMark(ui::Ctx& c, float edge) {
  (void)c;
  // Decoded once per toolkit application: its texture belongs to that
  // application's graphics context.
  static std::shared_ptr<ui::Bitmap> image;
  static uint64_t owner = 0;
  static bool tried = false;
  const ui::Application* application = ui::Application::Current();
  uint64_t current = application ? application->Serial() : 0;
  // Decodes on the first call, when another application has become current, or when the bitmap no
  // longer has a texture. tried keeps a failed decode from being repeated on every frame.
  if (!tried || owner != current || (image && image->ID() == nullptr)) {
    tried = true;
    owner = current;
    image = ui::Bitmap::Decode({fq_brand_png, size_t(fq_brand_png_size)});
  }
  // After a failed decode nothing is drawn and no space is taken.
  if (!image) return;
  ui::Image(*image, edge, edge);
}

// ---------------------------------------------------------------------------
// Theme and the kit's parts that live in app

void app::setLight(bool on) {
  // Stored before the shell is checked, so a choice made before newShell still decides the first
  // theme.
  light = on;
  if (!shell) return;
  if (auto* application = ui::Application::Current()) application->SetThemeSource(on ? "light" : "dark");
  shell->window()->Invalidate();
}

float app::contentWidth(ui::Ctx& c) {
  float w = c.window ? c.window->Width() : ImGui::GetIO().DisplaySize.x;
  // Without a shell the sidebar is taken to have its starting width of 232. With one, an open
  // sidebar takes its width and 1 more: 1240 - 233 leaves 1007.
  if (!shell) return w - 232;
  if (shell->SidebarOpen()) return w - (shell->SidebarWidth() + 1);
  return w;
}

void app::splitWithInspector(ui::Ctx& c, const builder& list, const builder& inspector) {
  float W = contentWidth(c);
  // Until the user drags the divider, the inspector takes 24% of the width within limits, and the
  // order of the limits matters. At W 1007, 242 is raised to 360. At W 700, 360 is cut to 260 so
  // that the list keeps 440, then raised to 300, since the inspector's own minimum is applied
  // last.
  if (!inspectorResized) {
    float w = W * 0.24f;
    w = std::max(w, 360.0f);
    w = std::min(w, 520.0f);
    w = std::min(w, W - 440);
    w = std::max(w, 300.0f);
    inspectorWidth = w;
  }
  float L = std::max(W - inspectorWidth, 360.0f);
  listWidth = L - 40;
  // The split moves this variable during a drag, and it is read back after EndHSplit.
  float position = L;
  ui::BeginHSplit(c, "inspector-split", position, {.minFirst = 360, .minSecond = 300, .label = "Resize inspector"});
  list(c);
  ui::NextPane(c);
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImVec2 room = ImGui::GetContentRegionAvail();
  // Painted before the inspector draws, so that it lies beneath the contents.
  ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + room.x, p.y + room.y), c.theme.surface.U32());
  inspector(c);
  if (ui::EndHSplit(c)) {
    // The width is measured from the right edge, and a drag may reach 560 where the automatic
    // width stops at 520. From here on the chosen width is kept when the window changes size.
    inspectorWidth = std::clamp(W - position, 300.0f, 560.0f);
    inspectorResized = true;
  }
}

void app::section(ui::Ctx& c, std::string_view key, std::string_view title, bool openByDefault,
                  const builder& headerAction, const builder& body) {
  std::string k(key);
  // The open state is remembered by key, so two sections with the same key open and close
  // together. An entry exists only after a click; until then openByDefault decides on each frame.
  auto it = sections.find(k);
  bool open = it != sections.end() ? it->second : openByDefault;
  // Every section uses the same inner names, "section" and "header"; the key on the ID stack keeps
  // them apart.
  ImGui::PushID(("section:" + k).c_str());
  ui::BeginBox(c, {.gap = 8}, "section");
  ui::BeginRow(c, "header", 8);
  ImVec2 pos = ImGui::GetCursorScreenPos();
  float w = 13 + 4 + ui::MeasureText(title, 12, ui::SemiBold).x;
  bool clicked = ImGui::InvisibleButton(("section:" + k).c_str(), ImVec2(w, 18));
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ui::IconGlyph(dl, open ? "chevron-down" : "chevron-right", ImVec2(pos.x, pos.y + 2.5f), 13, c.theme.mutedText);
  // The end pointer is passed because a string_view need not end in a null character.
  dl->AddText(ui::Font(12, ui::SemiBold), 12, ImVec2(pos.x + 17, pos.y + 2), c.theme.text.Alpha(0.85).U32(),
              title.data(), title.data() + title.size());
  // Refers to the invisible button, the last ImGui item submitted; the draw list calls between add
  // none. An item placed before this check would take the focus ring away from the header.
  if (ImGui::IsItemFocused() && ImGui::GetIO().NavVisible) {
    dl->AddRect(ImVec2(pos.x - 2, pos.y - 1), ImVec2(pos.x + w + 2, pos.y + 19), c.theme.focus.U32(), 4, 0,
                c.theme.focusRingWidth);
  }
  ui::Name(c, title, {pos.x, pos.y, w, 18});
  // open was read before the click, so the body appears or disappears on the next frame.
  if (clicked) sections[k] = !open;
  if (headerAction) {
    ui::RowSpacer(c);
    headerAction(c);
  }
  ui::EndRow(c);
  if (open) {
    ui::Gap(c);
    body(c);
  }
  ui::EndBox(c);
  ImGui::PopID();
}

bool externalLink(ui::Ctx& c, std::string_view label, std::string_view address) {
  bool clicked = ui::Button(c, label, {.kind = ui::ButtonKind::Plain});
  // openURL may be empty, and then nothing opens, but the click is still reported to the caller.
  if (clicked && openURL) openURL(std::string(address));
  return clicked;
}

}  // namespace fernquill
