/*
 * Signs an account in through a browser window and carries the sign-in over into an account
 * client. WaitForAccount looks at the window once per tick: Read runs a script in the portal page,
 * tendLoginForm serves the form while nobody is signed in, and handoff builds a client from the
 * page's token, member id and cookies. The client has to read the account summary before it is
 * stored in account. Restore confirms saved credentials in the same way, without a window. Scripts
 * and requests run under the session's lifetime and outside mu.
 */
#include "portal/signin.hpp"

#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "base/unicode.hpp"
#include "portal/errors.hpp"
#include "portal/session.hpp"
#include "portal/settings.hpp"

namespace portal {

using base::json;
using base::ojson;

// ---------------------------------------------------------------------------
// Records

ojson loginJSON(const Login& login) {
  // The page code of loginFillScript reads these two keys as saved.username and saved.password,
  // and loginFromJSON reads the same names, so a rename has to reach all of them.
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
  // Anything but a JSON object is refused as a whole, while a known field that is absent, or
  // neither number nor string, is only skipped. The lines follow the order of summaryFields, not
  // that of the reply.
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
  // An object without a known field is an error, so a reply of another shape can't confirm an
  // account for handoff or Restore.
  if (lines.empty()) return base::Failf("no recognized summary fields");
  return cleanLines(lines);
}

// Prints a number plainly for decimal exponents -4 to 5 and in e notation outside that range:
// 1234.5 gives "1234.5", 1234567 gives "1.234567e+06" and 0.00001 gives "1e-05".
std::string formatNumber(double value) {
  // NaN, the infinities and zero leave early because the split below needs ordinary scientific
  // text. signbit tells -0 from 0, which compare equal.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  // The shortest digits that read back exactly, and their exponent.
  char buf[64];
  auto end = std::to_chars(buf, buf + sizeof buf, std::abs(value), std::chars_format::scientific).ptr;
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  auto e = sci.find('e');
  std::string digits;
  // Without the point the digits stand alone, the point being understood after the first: 1234.5
  // is written "1.2345e+03" and becomes 12345 with exp 3.
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  // atoi takes the sign and the leading zero, so "+03" reads as 3. The copy into a string supplies
  // the final null that to_chars does not write.
  int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());

  std::string out = value < 0 ? "-" : "";
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += fmt::format("e{}{:02d}", exp < 0 ? '-' : '+', std::abs(exp));
  } else if (exp < 0) {
    // 0.05 has digits 5 and exp -2, so one zero goes between the point and the digits.
    out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  } else if (digits.size() <= static_cast<size_t>(exp) + 1) {
    // 1200 has digits 12 and exp 3, so two zeros fill it up to four places.
    out += digits + std::string(static_cast<size_t>(exp) + 1 - digits.size(), '0');
  } else {
    // 1234.5 has five digits and exp 3, so the point goes after the fourth.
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
    // Blank lines go before the count, so they use up none of the 150.
    if (folded.empty()) continue;
    // The length is counted in code points, not bytes, and the ellipsis is added to the text after
    // the cut.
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
  // Without a slash, question mark or hash, find_first_of gives npos and substr takes all of the
  // rest.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  // Bytes no address may hold in its host part.
  for (char c : authority) {
    // Where char is signed, a UTF-8 byte above 0x7f is negative and would pass for a control
    // character without the cast.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\') return false;
  }
  // Host() is empty for an origin without https; such a host must match nothing, not even a URL
  // with an empty authority.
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
      // U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8. Older JavaScript engines take them
      // for line ends, which would break a string literal.
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // The loop steps over the first of the three bytes itself, so two are left to skip.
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
  // Gives only the inside of a function: loginWatchScript and loginFillScript add the wrapper, and
  // the latter goes on to call findForm.
  std::string js = "\n  const host = " + scriptJSON(ojson(host)) + ";";
  js += visibleJS;
  // The mark on a password field outlasts a change of its type, as when the page shows the
  // password in clear. Exactly one marked field may be visible, and the user field is the last
  // text, email or tel input before it. The flag on window keeps repeated runs from adding the
  // listeners twice to one page.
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
  // signedIn needs four things at once: the portal's https host, a visible sign-out control, a
  // path outside /auth and no visible password field. Lines are gathered only then, but the url is
  // returned in any case, so that Read can check where the script ran.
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
  // A field that already holds text is left alone, so the user's typing is not overwritten. The
  // events sent after a fill also reach watchJS's listeners, so a filled login is noted like a
  // typed one. The result is true once the form is found, even if nothing had to be filled.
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
  // The entry is removed before it is parsed, so it does not stay behind when parsing fails. No
  // entry gives two empty strings, a failure an empty object.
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
  // On another origin the result is an empty object, which leaves handoff without a token, and it
  // fails.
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

// ---------------------------------------------------------------------------
// Signing in: the session's side

namespace {

constexpr auto kTick = std::chrono::seconds(1);
constexpr auto kReadLimit = std::chrono::seconds(20);
constexpr auto kFormLimit = std::chrono::seconds(5);
constexpr auto kHandoffLimit = std::chrono::seconds(20);
// 1 << 20 is 1048576 bytes; readSummary passes it as the cap and refuses a reply marked truncated.
constexpr size_t kSummaryCap = 1 << 20;

constexpr std::string_view kWindowClosed = "the sign-in window was closed; sign in again";
constexpr std::string_view kPageUnreadable = "could not read the portal page; wait for it to finish loading and retry";
constexpr std::string_view kNavigatedAway = "portal navigated away during capture";
constexpr std::string_view kNoAccountText = "no account text found; open the dashboard or profile page and retry";
constexpr std::string_view kNotTransferred =
    "signed in, but the session couldn't be transferred from the sign-in window; sign in again to retry";
constexpr std::string_view kAccountRequestFailed = "account request failed; check your connection and retry";

// waitTick blocks until the clock's next tick or the end of ctx, and
// reports whether the tick came first.
bool waitTick(base::Clock& clock, const base::Context& ctx) {
  struct tick {
    std::mutex mu;
    std::condition_variable cv;
    bool fired = false;
  };
  // Both callbacks share the state, so one that runs after waitTick has returned still finds its
  // mutex.
  auto t = std::make_shared<tick>();
  auto timer = clock.AfterFunc(kTick, [t] {
    std::lock_guard lock(t->mu);
    t->fired = true;
    t->cv.notify_all();
  });
  auto reg = ctx.OnDone([t] {
    // Locking before the notify keeps the wake-up from falling between the waiter's check of
    // ctx.Done() and its sleep, where it would be lost.
    std::lock_guard lock(t->mu);
    t->cv.notify_all();
  });
  std::unique_lock lock(t->mu);
  t->cv.wait(lock, [&] { return t->fired || ctx.Done(); });
  lock.unlock();
  timer.Stop();
  // An ended ctx wins even if the tick fired too, so after false WaitForAccount can use
  // lifetime.Err() without testing it.
  return !ctx.Done();
}

std::string withoutFragment(std::string_view url) { return std::string(url.substr(0, url.find('#'))); }

std::string textOf(const json& obj, std::string_view key) {
  std::string out;
  base::Read(obj, key, out);
  return out;
}

}  // namespace

std::shared_ptr<Session> New(const base::Context& ctx) { return std::make_shared<Session>(ctx); }

base::Status Session::Open(std::shared_ptr<LoginBrowser> browser) {
  if (!browser) return base::Failf("no sign-in browser provided");
  std::lock_guard lock(mu);
  login = std::move(browser);
  return {};
}

void Session::Remember(std::string username, std::string password) {
  std::lock_guard lock(mu);
  remember = true;
  fill = {std::move(username), std::move(password)};
  // With nothing to fill, filled is true from the start and tendLoginForm goes straight to
  // watching.
  filled = fill.Empty();
}

std::optional<Login> Session::Typed() const {
  std::lock_guard lock(mu);
  if (typed.Empty()) return std::nullopt;
  return typed;
}

std::optional<portal::Credentials> Session::Credentials() const {
  std::lock_guard lock(mu);
  if (!account) return std::nullopt;
  return account->creds();
}

base::Result<Snapshot> Session::WaitForAccount() {
  while (true) {
    // The wait comes before every look, the first included, so each continue below costs a tick
    // instead of spinning.
    if (!waitTick(*clock, lifetime)) return base::Fail(*lifetime.Err());
    // A loading page is left alone until a later tick; a destroyed window goes on to Read, which
    // reports it as closed.
    if (login && !login->IsDestroyed() && login->IsLoading()) continue;
    auto page = Read();
    if (!page) {
      // A close meanwhile ends the wait with the lifetime's own error.
      if (auto ended = lifetime.Err()) return base::Fail(*ended);
      // ErrSignIn only means that nobody is signed in yet; another error ends the wait.
      if (!page.error().Is(ErrSignIn)) return base::Fail(page.error());
      tendLoginForm();
      continue;
    }
    // The noted login lives in the page's session storage, so it has to be fetched before
    // closeBrowser destroys the window.
    collectLogin();
    auto summary = handoff();
    if (!summary) {
      if (auto ended = lifetime.Err()) return base::Fail(*ended);
      // The page did show an account, so its snapshot goes along as the error's detail. The window
      // is not closed on this path.
      return base::Fail(base::Error(std::string(kNotTransferred)).WithDetail(*page));
    }
    closeBrowser();
    return summary;
  }
}

base::Result<Snapshot> Session::Read() {
  std::shared_ptr<const accountClient> client;
  {
    // Only the pointer is copied under mu; the request runs without the lock, and the copy keeps
    // the client alive if Close resets account meanwhile.
    std::lock_guard lock(mu);
    client = account;
  }
  if (client) return readSummary(lifetime, *client);

  auto [ctx, cancel] = base::WithTimeout(lifetime, kReadLimit);
  if (!login || login->IsDestroyed()) return base::Fail(base::Error(std::string(kWindowClosed)));
  std::string host = CurrentSettings().Host();
  if (!allowedURL(login->URL(), host)) {
    return base::Failf("return to {} before reading account information", host);
  }
  auto state = evaluate(ctx, pageStateScript(host));
  const json* snap = state ? base::Find(*state, "snapshot") : nullptr;
  if (!state || !state->is_object() || !snap || !snap->is_object()) {
    return base::Fail(base::Error(std::string(kPageUnreadable)));
  }
  std::string url = textOf(*snap, "url");
  // The page may have moved on since the first check, so the address that the script itself saw is
  // checked too.
  if (!allowedURL(url, host)) return base::Fail(base::Error(std::string(kNavigatedAway)));
  bool signedIn = false;
  base::Read(*state, "signedIn", signedIn);
  // This comes before the test for empty lines, because the script sends no lines for a page that
  // is not signed in, and the user would get the wrong message.
  if (!signedIn) return base::Fail(fixedError(ErrSignIn));
  std::vector<std::string> lines;
  if (const json* raw = base::Find(*snap, "lines"); raw && raw->is_array()) {
    for (const json& line : *raw) {
      if (line.is_string()) lines.push_back(line.get<std::string>());
    }
  }
  lines = cleanLines(lines);
  if (lines.empty()) return base::Fail(base::Error(std::string(kNoAccountText)));
  return Snapshot{withoutFragment(url), textOf(*snap, "title"), std::move(lines), base::Time::Now()};
}

void Session::Close() {
  // Cancelling comes first, so that work under the lifetime can end and handoff can see it.
  // closeBrowser locks mu itself and std::mutex is not recursive, so the lock here has to wait
  // until it has returned.
  cancelLifetime();
  closeBrowser();
  std::lock_guard lock(mu);
  account.reset();
}

void Session::closeBrowser() {
  // WaitForAccount and Close may both get here, and only the first call destroys the window. That
  // call uses up closeOnce even if no window is attached.
  std::call_once(closeOnce, [this] {
    std::shared_ptr<LoginBrowser> window;
    {
      std::lock_guard lock(mu);
      window = login;
    }
    if (window) window->Destroy();
  });
}

base::Result<json> Session::evaluate(const base::Context& ctx, const std::string& script) {
  if (!login || login->IsDestroyed()) return base::Failf("login window closed");
  return login->Eval(ctx, script);
}

void Session::tendLoginForm() {
  Login saved;
  bool alreadyFilled = false, wanted = false;
  {
    std::lock_guard lock(mu);
    saved = fill;
    alreadyFilled = filled;
    wanted = remember;
  }
  // The saved login is meant for the portal's page alone; findForm repeats the address check
  // inside the page when the script runs.
  if (!wanted || !login || !allowedURL(login->URL(), CurrentSettings().Host())) return;
  auto [ctx, cancel] = base::WithTimeout(lifetime, kFormLimit);
  std::string host = CurrentSettings().Host();
  // A newly loaded page has neither listeners nor flag, so the watch script is run again on each
  // tick.
  if (alreadyFilled) {
    (void)evaluate(ctx, loginWatchScript(host));
    return;
  }
  auto found = evaluate(ctx, loginFillScript(host, saved));
  // False means that no form was found yet; filled then stays false and the next tick tries again.
  if (found && *found == true) {
    std::lock_guard lock(mu);
    filled = true;
  }
}

void Session::collectLogin() {
  bool wanted = false;
  {
    std::lock_guard lock(mu);
    wanted = remember;
  }
  if (!wanted || !login || !allowedURL(login->URL(), CurrentSettings().Host())) return;
  auto [ctx, cancel] = base::WithTimeout(lifetime, kFormLimit);
  auto got = evaluate(ctx, collectLoginScript());
  if (!got || !got->is_object()) return;
  Login captured = loginFromJSON(*got);
  // An empty result must not replace a login captured earlier.
  if (captured.Empty()) return;
  std::lock_guard lock(mu);
  typed = std::move(captured);
}

base::Result<Snapshot> Session::handoff() {
  Settings settings = CurrentSettings();
  std::string token, memberID;
  {
    auto [ctx, cancel] = base::WithTimeout(lifetime, kHandoffLimit);
    auto got = evaluate(ctx, handoffScript(settings.origin));
    if (got && got->is_object()) {
      token = textOf(*got, "token");
      memberID = textOf(*got, "memberID");
    }
  }
  // A failed script, a page of another origin and a missing token entry all end here, since token
  // is still empty.
  if (token.empty() || !ValidMemberID(memberID)) return base::Failf("could not transfer portal authentication");
  auto cookies = login->Cookies(settings.APIBase());
  if (!cookies) return base::Failf("could not transfer portal cookies");
  portal::Credentials creds{token, memberID, std::move(*cookies), base::Time::Now()};
  auto client = newAccountClient(creds);
  if (!client) return base::Fail(client.error());
  // The portal has to accept the new client before it is stored, so refused credentials do not
  // reach account.
  auto summary = readSummary(lifetime, **client);
  if (!summary) return base::Fail(summary.error());
  std::lock_guard lock(mu);
  // Close cancels the lifetime before it takes mu to reset account. So either the end is seen
  // here, or Close's reset comes after this assignment; without the check a closed session could
  // be left with a client.
  if (auto ended = lifetime.Err()) return base::Fail(*ended);
  account = *client;
  return summary;
}

base::Result<Restored> Restore(const base::Context& ctx, const Credentials& creds) {
  if (!creds.Valid()) return base::Fail(fixedError(ErrSignIn));
  auto session = New(ctx);
  auto client = newAccountClient(creds);
  if (!client) {
    session->Close();
    return base::Fail(client.error());
  }
  // Reading under the new session's lifetime lets the end of ctx stop the request as well.
  auto summary = readSummary(session->lifetime, **client);
  if (!summary) {
    session->Close();
    return base::Fail(summary.error());
  }
  {
    std::lock_guard lock(session->mu);
    session->account = *client;
  }
  return Restored{session, std::move(*summary)};
}

base::Result<Snapshot> readSummary(const base::Context& ctx, const accountClient& client) {
  portalRequest req;
  req.method = "GET";
  req.URL = client.base() + "/summaryInfo";
  req.refererPath = "/dashboard";
  req.failureText = kAccountRequestFailed;
  auto reply = client.open(ctx, req, kSummaryCap);
  if (!reply) {
    // ErrSignIn keeps its kind so that callers can tell a needed sign-in from a failed connection;
    // other errors get one fixed text.
    if (reply.error().Is(ErrSignIn)) return base::Fail(reply.error());
    return base::Fail(base::Error(std::string(kAccountRequestFailed)));
  }
  if (reply->status != 200) return base::Failf("account request returned HTTP {}", reply->status);
  // A body that was cut off is refused before parsing, so its text is not taken for a whole
  // summary.
  if (reply->truncated || reply->bodyFailed) return base::Failf("account response could not be read");
  auto lines = summaryLines(reply->body);
  if (!lines) return base::Fail(lines.error());
  return Snapshot{client.settings().origin + "/dashboard", "RuvirIve account summary", std::move(*lines),
                  base::Time::Now()};
}

}  // namespace portal
