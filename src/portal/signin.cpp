#include "portal/signin.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/unicode.hpp"

namespace portal {

using base::json;
using base::ojson;

// ---------------------------------------------------------------------------
// Records

ojson loginJSON(const Login& login) {
  ojson out = ojson::object();
  out["username"] = login.Username;
  out["password"] = login.Password;
  return out;
}

Login loginFromJSON(const json& value) {
  Login login;
  base::Read(value, "username", login.Username);
  base::Read(value, "password", login.Password);
  return login;
}

// ---------------------------------------------------------------------------
// The account summary

base::Result<std::vector<std::string>> summaryLines(std::string_view body) {
  auto doc = base::Parse(body);
  if (!doc || !doc->is_object()) return base::Failf("portal returned an unsupported account response");
  std::vector<std::string> lines;
  for (const auto& field : summaryFields) {
    const json* value = base::Find(*doc, field.key);
    if (!value) continue;
    if (value->is_number()) {
      lines.push_back(fmt::format("{}: {}", field.label, formatNumber(value->get<double>())));
    } else if (value->is_string()) {
      lines.push_back(fmt::format("{}: {}", field.label, value->get<std::string>()));
    }
  }
  if (lines.empty()) return base::Failf("no recognized summary fields");
  return cleanLines(lines);
}

std::string formatNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  // The shortest digits that read back exactly, and their exponent.
  char buf[64];
  auto end = std::to_chars(buf, buf + sizeof buf, std::abs(value), std::chars_format::scientific).ptr;
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());

  std::string out = value < 0 ? "-" : "";
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += fmt::format("e{}{:02d}", exp < 0 ? '-' : '+', std::abs(exp));
  } else if (exp < 0) {
    out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  } else if (digits.size() <= static_cast<size_t>(exp) + 1) {
    out += digits + std::string(static_cast<size_t>(exp) + 1 - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(exp) + 1) + "." + digits.substr(static_cast<size_t>(exp) + 1);
  }
  return out;
}

std::vector<std::string> cleanLines(const std::vector<std::string>& lines) {
  constexpr size_t kMaxLines = 150, kMaxLength = 500;
  std::vector<std::string> out;
  for (const auto& line : lines) {
    std::string folded;
    for (const auto& word : base::Fields(line)) {
      if (!folded.empty()) folded += ' ';
      folded += word;
    }
    if (folded.empty()) continue;
    if (base::CodePointCount(folded) > kMaxLength) folded = base::Truncate(folded, kMaxLength) + "…";
    out.push_back(std::move(folded));
    if (out.size() == kMaxLines) break;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Addresses

bool allowedURL(std::string_view url, std::string_view host) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return false;
  // The scheme is compared as a URL parser reads it: in lower case.
  if (base::ToLower(url.substr(0, sep)) != "https") return false;
  std::string_view rest = url.substr(sep + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  // Bytes no address may hold in its host part.
  for (char c : authority) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\') return false;
  }
  return !host.empty() && authority == host;
}

// ---------------------------------------------------------------------------
// Scripts

std::string scriptJSON(const ojson& value) {
  std::string text = base::Compact(value);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// visibleJS: an element with a layout box, visible and displayed.
constexpr std::string_view visibleJS = R"JS(
  const visible = (el) => {
    if (!el.getClientRects().length) return false;
    const style = getComputedStyle(el);
    return style.visibility === 'visible' && style.display !== 'none';
  };)JS";

// watchJS finds the login form, notes a typed login in session storage and
// installs the listeners that note it from then on.
std::string watchJS(std::string_view host) {
  std::string js = "\n  const host = " + scriptJSON(ojson(host)) + ";";
  js += visibleJS;
  js += R"JS(
  const findForm = () => {
    if (location.protocol !== 'https:' || location.host !== host) return null;
    const inputs = Array.from(document.querySelectorAll('input')).filter(visible);
    for (const el of inputs) {
      if (el.type === 'password') el.dataset.fernquillPw = '1';
    }
    const marked = inputs.filter((el) => el.dataset.fernquillPw === '1');
    if (marked.length !== 1) return null;
    const password = marked[0];
    let user = null;
    for (const el of inputs) {
      if (el === password) break;
      if (el.type === 'text' || el.type === 'email' || el.type === 'tel') user = el;
    }
    return user ? {user, password} : null;
  };
  const note = () => {
    const form = findForm();
    if (!form || !form.user.value || !form.password.value) return;
    try {
      sessionStorage.setItem('fernquill.login',
        JSON.stringify({username: form.user.value, password: form.password.value}));
    } catch (e) {}
  };
  if (!window.__fernquillLogin) {
    window.__fernquillLogin = true;
    for (const type of ['input', 'change', 'submit', 'click', 'keydown']) {
      document.addEventListener(type, note, true);
    }
  }
  note();)JS";
  return js;
}

}  // namespace

std::string pageStateScript(std::string_view host) {
  std::string js = "(() => {\n  const host = " + scriptJSON(ojson(host)) + ";";
  js += visibleJS;
  js += R"JS(
  const onPortal = location.protocol === 'https:' && location.host === host;
  const signOutWords = /^(log|sign)\s*out$/i;
  const signOut = Array.from(document.querySelectorAll('a, button, [role="button"]'))
    .some((el) => visible(el) && signOutWords.test((el.textContent || '').trim()));
  const password = Array.from(document.querySelectorAll('input'))
    .some((el) => el.type === 'password' && visible(el));
  const path = location.pathname;
  const authPath = path === '/auth' || path.startsWith('/auth/');
  const signedIn = onPortal && signOut && !authPath && !password;
  const root = document.querySelector('main, [role="main"], .m-content') || document.body;
  let lines = [];
  if (signedIn && root) {
    lines = (root.innerText || '').split(/\r\n|\r|\n/)
      .map((line) => line.trim()).filter((line) => line !== '').slice(0, 150);
  }
  return {signedIn, snapshot: {url: location.href, title: document.title, lines}};
})())JS";
  return js;
}

std::string loginWatchScript(std::string_view host) { return "(() => {" + watchJS(host) + "\n  return true;\n})()"; }

std::string loginFillScript(std::string_view host, const Login& login) {
  std::string js = "(() => {" + watchJS(host);
  js += "\n  const saved = " + scriptJSON(loginJSON(login)) + ";";
  js += R"JS(
  const form = findForm();
  if (!form) return false;
  // The element type's own setter, so that page frameworks see the change.
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  const fill = (el, value) => {
    if (el.value !== '') return;
    setValue.call(el, value);
    el.dispatchEvent(new Event('input', {bubbles: true}));
    el.dispatchEvent(new Event('change', {bubbles: true}));
  };
  fill(form.user, saved.username);
  fill(form.password, saved.password);
  return true;
})())JS";
  return js;
}

std::string collectLoginScript() {
  return R"JS((() => {
  try {
    const raw = sessionStorage.getItem('fernquill.login');
    sessionStorage.removeItem('fernquill.login');
    const login = raw === null ? {} : JSON.parse(raw);
    const text = (v) => (v === undefined || v === null ? '' : String(v));
    return {username: text(login && login.username), password: text(login && login.password)};
  } catch (e) {
    return {};
  }
})())JS";
}

std::string handoffScript(std::string_view origin) {
  std::string js = "(() => {\n  const origin = " + scriptJSON(ojson(origin)) + ";";
  js += R"JS(
  if (location.origin !== origin) return {};
  const item = (key) => {
    const value = localStorage.getItem(key);
    return value === null ? '' : value;
  };
  return {token: item('token'), memberID: item('userid')};
})())JS";
  return js;
}

}  // namespace portal
