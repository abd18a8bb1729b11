// The support form: the sidebar button, the floating panel, the address
// test, the request in the background and its reply.
#include "app/account/support.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "app/app.hpp"
#include "app/errors.hpp"
#include "app/viewkit.hpp"
#include "base/http.hpp"
#include "base/json.hpp"
#include "base/quote.hpp"
#include "base/task.hpp"
#include "base/unicode.hpp"
#include "portal/settings.hpp"
#include "ui/shell.hpp"
#include "ui/widgets.hpp"

#ifndef FERNQUILL_VERSION
#define FERNQUILL_VERSION ""
#endif

namespace fernquill {

namespace {

// ---- Address syntax (RFC 5322 addr-spec, with RFC 6532 UTF-8) ----

// isAtext is RFC 5322's atext; code points beyond ASCII count as atext
// (RFC 6532) unless they are white space or control or format characters.
bool isAtext(char32_t c) {
  if (c < 0x80) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::u32string_view(U"!#$%&'*+-/=?^_`{|}~").find(c) != std::u32string_view::npos;
  }
  return !base::IsSpace(c) && !base::InCategory(c, "C");
}

// dotAtom is one or more runs of atext joined by single dots.
bool dotAtom(std::u32string_view s) {
  if (s.empty() || s.front() == U'.' || s.back() == U'.') return false;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == U'.') {
      if (s[i + 1] == U'.') return false;
    } else if (!isAtext(s[i])) {
      return false;
    }
  }
  return true;
}

// domainLiteral is "[" dtext* "]" without folding white space; dtext is the
// printable ASCII but "[", "]" and "\".
bool domainLiteral(std::u32string_view s) {
  if (s.size() < 2 || s.front() != U'[' || s.back() != U']') return false;
  for (char32_t c : s.substr(1, s.size() - 2)) {
    if (c < 33 || c > 126 || c == U'[' || c == U']' || c == U'\\') return false;
  }
  return true;
}

// checkSupportURL refuses an address the request can't be built on: one
// that doesn't parse, or isn't http or https, or has no host.
base::Status checkSupportURL(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return base::Failf("could not build the support request");
  if (CURLUcode code = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0); code != CURLUE_OK) {
    return base::Failf("invalid support address {}: {}", base::Quote(url), curl_url_strerror(code));
  }
  char* scheme = nullptr;
  char* host = nullptr;
  curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(u.get(), CURLUPART_HOST, &host, 0);
  std::string schemeText = scheme ? scheme : "", hostText = host ? host : "";
  curl_free(scheme);
  curl_free(host);
  if (schemeText != "http" && schemeText != "https") {
    return base::Failf("invalid support address {}: the scheme must be http or https", base::Quote(url));
  }
  if (hostText.empty()) return base::Failf("invalid support address {}: no host", base::Quote(url));
  return {};
}

// readReply takes the reply's "Error" and "Email" members, matched without
// regard to case. A body that isn't a JSON object (or was cut at the limit),
// or members that aren't texts, leave both empty.
void readReply(std::string_view body, std::string& error, std::string& email) {
  auto reply = base::Parse(body);
  if (!reply || !reply->is_object()) return;
  const base::json* e = base::Find(*reply, "Error");
  const base::json* m = base::Find(*reply, "Email");
  for (const base::json* member : {e, m}) {
    if (member && !member->is_string() && !member->is_null()) return;
  }
  if (e && e->is_string()) error = e->get<std::string>();
  if (m && m->is_string()) email = m->get<std::string>();
}

// The panel's width.
constexpr float kPanelWidth = 360;

// field is one labelled field group: a full-width column with a gap of 6.
void field(ui::Ctx& c, std::string_view label, std::string_view note, const std::function<void()>& box) {
  ui::BeginBox(c, {.gap = 6}, label);
  fieldLabel(c, label, note);
  ui::Gap(c);
  box();
  ui::EndBox(c);
}

// linesHeight is the height of a multi-line box showing the text's lines,
// at least fewest and at most most of them.
float linesHeight(std::string_view text, int fewest, int most) {
  int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  lines = std::clamp(lines, fewest, most);
  return lines * ImGui::GetTextLineHeight() + 2 * ImGui::GetStyle().FramePadding.y;
}

}  // namespace

bool validEmail(std::string_view text) {
  // The parsed address must be the whole text, so everything a parser would
  // skip or rewrite (white space, comments, a display name with angle
  // brackets, the quotes of a quoted local part) makes the text invalid:
  // what remains is dot-atom "@" (dot-atom / domain-literal).
  if (!base::IsValidUTF8(text)) return false;
  std::u32string s = base::Decode(text);
  size_t at = s.find(U'@');
  if (at == std::u32string::npos) return false;
  std::u32string_view local = std::u32string_view(s).substr(0, at);
  std::u32string_view domain = std::u32string_view(s).substr(at + 1);
  if (!dotAtom(local)) return false;
  if (!dotAtom(domain) && !domainLiteral(domain)) return false;
  return domain.find(U'.') != std::u32string_view::npos;
}

bool supportReady(const supportState& form) {
  std::string title = base::TrimSpace(form.title);
  std::string description = base::TrimSpace(form.description);
  return !title.empty() && !description.empty() && validEmail(base::TrimSpace(form.email)) &&
         base::CodePointCount(title) <= kSupportTitleMax &&
         base::CodePointCount(description) <= kSupportDescriptionMax;
}

std::string supportCount(std::string_view text, size_t limit) {
  return fmt::format("{} / {}", base::CodePointCount(base::TrimSpace(text)), limit);
}

std::string supportURL() {
  if (const char* url = std::getenv("FERNQUILL_SUPPORT_URL"); url != nullptr && *url != '\0') return url;
  std::string origin = portal::CurrentSettings().origin;
  if (origin.empty()) origin = kMakerSite;
  return origin + std::string(kSupportPath);
}

std::string appVersion() {
  std::string_view version = FERNQUILL_VERSION;
  return version.empty() ? "dev" : std::string(version);
}

std::string supportBody(std::string_view email, std::string_view title, std::string_view description) {
  // std::map-backed json keeps its members sorted by name.
  base::json body = {
      {"description", base::TrimSpace(description)},
      {"email", base::TrimSpace(email)},
      {"os", buildPlatform()},
      {"title", base::TrimSpace(title)},
      {"version", appVersion()},
  };
  return base::Compact(body);
}

base::Result<std::string> sendSupport(const base::Context& ctx, std::string_view email, std::string_view title,
                                      std::string_view description) {
  base::HTTPRequest request;
  request.method = "POST";
  request.url = supportURL();
  if (auto usable = checkSupportURL(request.url); !usable) return base::Fail(usable.error());
  request.headers = {{"Content-Type", "application/json"}};
  request.body = supportBody(email, title, description);
  request.timeout = kSupportRequestTimeout;
  request.extraCAFile = portal::CurrentSettings().caFile;
  request.bodyLimit = kSupportReplyLimit;

  auto reply = base::HTTPDo(ctx, request);
  if (!reply) return base::Failf("couldn't reach Fernquill: check your connection");

  std::string replyError, replyEmail;
  readReply(reply->body, replyError, replyEmail);
  if (reply->status == 200) return replyEmail;
  if (!replyError.empty()) return base::Fail(base::Error(replyError));
  return base::Failf("couldn't send (HTTP {})", reply->status);
}

std::string supportSentMessage(std::string_view replyEmail) {
  if (replyEmail.empty()) return "Sent. We'll reply by email.";
  return fmt::format("Sent. We'll reply to {}.", replyEmail);
}

// ---- The panel ----

void app::supportButton(ui::Ctx& c) {
  if (ui::SidebarShell::IconButton(c, "message-circle", "Support")) supportUI.open = !supportUI.open;
}

void app::supportWidget(ui::Ctx& c) {
  if (!supportUI.open) return;
  // Over the page, 16 from the content area's left and bottom edges; the
  // panel rises into place from 8 lower.
  ImVec2 area = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  float rise = 8 * (1 - ui::Fade(c, "support-panel", 0.18));
  ImGui::SetNextWindowPos(ImVec2(area.x + 16, area.y + size.y - 16 + rise), ImGuiCond_Always, ImVec2(0, 1));
  ImGui::SetNextWindowSize(ImVec2(kPanelWidth, 0));
  ImGui::Begin("##support-panel", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  ui::BeginBox(c,
               {.padding = {16, 18, 16, 18}, .width = kPanelWidth, .fill = c.theme.surface, .border = c.theme.border,
                .radius = 12, .shadow = {12, 36, 0, ui::Color::RGBA(0, 0, 0, 77)}, .gap = 12},
               "support-panel");
  ui::BeginRow(c, "support-head", 8);
  ui::Text(c, "Support", {.size = 15, .weight = ui::Bold});
  ui::RowSpacer(c);
  if (ui::SidebarShell::IconButton(c, "x", "Close")) supportUI.open = false;
  ui::EndRow(c);
  ui::Gap(c);
  supportForm(c);
  ui::EndBox(c);
  ImGui::End();
}

void app::supportForm(ui::Ctx& c) {
  supportState& f = supportUI;
  field(c, "Email", "", [&] {
    ui::TextBox(c, "Support email", f.email, {.placeholder = "Where we reply", .disabled = f.busy});
  });
  ui::Gap(c);
  field(c, "Title", supportCount(f.title, kSupportTitleMax), [&] {
    ui::TextBox(c, "Support title", f.title, {.placeholder = "What's wrong?", .disabled = f.busy});
  });
  ui::Gap(c);
  field(c, "Description", supportCount(f.description, kSupportDescriptionMax), [&] {
    ui::TextBox(c, "Support description", f.description,
                {.placeholder = "What happened, and what you expected", .multiline = true,
                 .height = linesHeight(f.description, 4, 8), .disabled = f.busy});
  });
  if (!f.err.empty()) {
    ui::Gap(c);
    problemText(c, f.err, "");
  }
  ui::Gap(c);
  ui::BeginRow(c, "support-send", 10);
  ui::RowSpacer(c);
  if (f.busy) {
    ui::Spinner(c, 12);
    ui::NextInRow(c);
    ui::Text(c, "Sending\u2026", {.size = 12, .color = c.theme.mutedText});
    ui::NextInRow(c);
  }
  if (ui::Button(c, "Send", {.kind = ui::ButtonKind::Primary, .disabled = f.busy || !supportReady(f)})) {
    submitSupport(base::TrimSpace(f.email), base::TrimSpace(f.title), base::TrimSpace(f.description));
  }
  ui::EndRow(c);
}

void app::submitSupport(std::string email, std::string title, std::string description) {
  if (supportUI.busy || !window) return;
  supportUI.busy = true;
  supportUI.err.clear();
  base::Go([this, w = window, email = std::move(email), title = std::move(title),
            description = std::move(description)] {
    auto [ctx, cancel] = base::WithTimeout(base::Context(), kSupportSubmitTimeout);
    auto reply = sendSupport(ctx, email, title, description);
    cancel();
    w->Update([this, reply = std::move(reply)] {
      supportUI.busy = false;
      if (!reply) {
        supportUI.err = plainErr(reply.error());
        return;
      }
      supportUI.title.clear();
      supportUI.description.clear();
      supportUI.open = false;
      notify("success", supportSentMessage(*reply));
    });
  });
}

}  // namespace fernquill
