// The portal's own pages that the sign-in window shows: the login form, the
// dashboard and signing out.
#include <fmt/format.h>

#include "base/json.hpp"
#include "tools/portal-standin/internal.hpp"

namespace standin {

namespace {

// The account summary's keys and the labels the dashboard shows them with.
constexpr std::pair<std::string_view, std::string_view> kSummaryLabels[] = {
    {"RevenueToDate", "Total revenue to date"},
    {"RevenueThisMonth", "Revenue this month"},
    {"ReferralToDate", "Referral revenue to date"},
    {"ReferralThisMonth", "Referral revenue this month"},
    {"ReferralMembers", "Referral members"},
    {"OutstandingCollaborativeInvitations", "Outstanding collaborative invitations"},
    {"AvailableOpportunities", "Available opportunities"},
};

// The braces in these rules stay literal because page passes the text as an argument; inside the
// format string they would be read as fields.
constexpr std::string_view kStyle = R"(
  body { margin: 0; font: 15px/1.5 system-ui, sans-serif; background: #f4f2ee; color: #1d1b18; }
  header { display: flex; align-items: center; justify-content: space-between; padding: 14px 28px;
           background: #1d1b18; color: #f4f2ee; }
  header strong { letter-spacing: .04em; }
  main { max-width: 560px; margin: 48px auto; padding: 28px 32px; background: #fff; border-radius: 12px;
         box-shadow: 0 8px 28px rgba(0,0,0,.08); }
  h1 { margin: 0 0 18px; font-size: 22px; }
  label { display: block; margin: 14px 0 6px; font-weight: 600; }
  input { width: 100%; box-sizing: border-box; padding: 9px 11px; border: 1px solid #c9c4bb; border-radius: 8px; font: inherit; }
  button { margin-top: 20px; padding: 9px 18px; border: 0; border-radius: 8px; background: #c4512d; color: #fff;
           font: inherit; font-weight: 600; cursor: pointer; }
  header button { margin: 0; background: transparent; border: 1px solid #f4f2ee; }
  .error { color: #b3261e; margin: 12px 0 0; }
  ul { padding-left: 18px; }
)";

// Only title is escaped here. Header, main and script go in as they are, so callers must escape
// any data in them first. An empty script leaves out the script element.
std::string page(std::string_view title, std::string_view header, std::string_view main, std::string_view script = "") {
  return fmt::format(R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{} – RuvirIve</title>
<style>{}</style>
</head>
<body>
<header><strong>RuvirIve</strong>{}</header>
<main>
{}
</main>
{}
</body>
</html>
)",
                     htmlEscape(title), kStyle, header, main, script.empty() ? "" : fmt::format("<script>{}</script>", script));
}

// Serves the first visit, with two empty strings, and a failed sign-in, which hands back the typed
// name. The name is escaped because it lands inside a quoted attribute.
std::string loginPage(std::string_view username, std::string_view error) {
  std::string main = fmt::format(R"(<h1>Sign in to RuvirIve</h1>
<form method="post" action="/auth/login">
<label for="username">Email or user name</label>
<input id="username" name="username" type="text" autocomplete="username" value="{}" autofocus>
<label for="password">Password</label>
<input id="password" name="password" type="password" autocomplete="current-password">
{}
<button type="submit">Sign in</button>
</form>)",
                                 htmlEscape(username),
                                 error.empty() ? "" : fmt::format(R"(<p class="error" role="alert">{}</p>)", htmlEscape(error)));
  return page("Sign in", "", main);
}

// sessionOf finds the browser session of the request's session cookie.
std::optional<accountSession> sessionOf(Server& s, const Request& req) {
  std::string cookie = req.Cookie("rv_session");
  // Keeps a request without the cookie from matching a session whose own cookie field is empty.
  if (cookie.empty()) return std::nullopt;
  return s.WithState([&](State& st) -> std::optional<accountSession> {
    // The map is keyed by token, so finding a session by its cookie takes a walk over the entries.
    // The result is a copy, usable after WithState returns.
    for (const auto& [token, session] : st.sessions) {
      if (session.cookie == cookie) return session;
    }
    return std::nullopt;
  });
}

// An empty result makes dashboard leave the row out. Strings lose their JSON quotes and the number
// 12 becomes "12"; null, booleans, arrays and objects give the empty string.
std::string summaryValue(const base::ojson& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return v.dump();
  return "";
}

void login(Server& s, const Request& req, Reply& reply) {
  auto form = parseForm(req.body);
  auto value = [&](const std::string& key) {
    auto it = form.find(key);
    return it == form.end() ? std::string() : it->second;
  };
  std::string username = value("username");
  std::string password = value("password");
  // An unknown name and a wrong password both end as false and get the same message. An empty
  // password is refused even if the stored one is empty too.
  bool known = s.WithState([&](State& st) {
    Member* m = st.FindUser(username);
    return m != nullptr && !password.empty() && m->password == password;
  });
  if (!known) {
    reply.HTML(loginPage(username, "That user name and password don't match. Try again."));
    return;
  }
  auto signedIn = s.SignIn(username);
  if (!signedIn) {
    reply.HTML(loginPage(username, signedIn.error().Text()), 500);
    return;
  }
  for (const auto& c : signedIn->cookies) {
    // A cookie a=1 with path / and both flags set becomes "a=1; Path=/; Secure; HttpOnly;
    // SameSite=Lax".
    reply.headers.emplace_back("Set-Cookie", fmt::format("{}={}; Path={}{}{}; SameSite=Lax", c.name, c.value, c.path,
                                                         c.secure ? "; Secure" : "", c.httpOnly ? "; HttpOnly" : ""));
  }
  // The token and member ID must land in localStorage, which a plain redirect cannot do, so a page
  // with a script is sent instead. scriptText returns its literals with quotes, so none are
  // written round the fields.
  std::string script = fmt::format(R"(localStorage.setItem("token", {}); localStorage.setItem("userid", {}); location.replace("/dashboard");)",
                                   scriptText(signedIn->token), scriptText(signedIn->memberID));
  reply.HTML(page("Signing in", "", "<p>Signing in…</p>", script));
}

void dashboard(Server& s, const Request& req, Reply& reply) {
  auto session = sessionOf(s, req);
  if (!session) {
    reply.Redirect("/auth/login");
    return;
  }
  // The member is copied out for use after WithState returns. A session whose member cannot be
  // found is sent to the login form, like a missing session.
  auto member = s.WithState([&](State& st) -> std::optional<Member> {
    Member* m = st.FindMember(session->memberID);
    return m ? std::optional<Member>(*m) : std::nullopt;
  });
  if (!member) {
    reply.Redirect("/auth/login");
    return;
  }
  std::string lines;
  // Walking the label table, not the summary, fixes the order of the rows and drops keys without a
  // label.
  for (const auto& [key, label] : kSummaryLabels) {
    const base::ojson* v = base::Find(member->summary, key);
    if (!v) continue;
    std::string text = summaryValue(*v);
    if (!text.empty()) lines += fmt::format("<li>{}: {}</li>\n", label, htmlEscape(text));
  }
  std::string main = fmt::format(R"(<h1>Dashboard</h1>
<p>Signed in as {}</p>
<p>Member ID: {}</p>
<ul>
{}</ul>)",
                                 htmlEscape(member->fullName.empty() ? member->username : member->fullName),
                                 htmlEscape(member->id), lines);
  std::string header = R"(<form method="post" action="/auth/logout"><button type="submit">Log out</button></form>)";
  reply.HTML(page("Dashboard", header, main));
}

void logout(Server& s, const Request& req, Reply& reply) {
  std::string cookie = req.Cookie("rv_session");
  s.WithState([&](State& st) {
    // Without the check for an empty cookie, a request that carries none would erase any session
    // whose cookie field is empty.
    std::erase_if(st.sessions, [&](const auto& kv) { return !cookie.empty() && kv.second.cookie == cookie; });
  });
  // A browser drops a cookie when an expired one with the same name and path arrives, so Path here
  // has to agree with the path the cookie was set with.
  reply.headers.emplace_back("Set-Cookie", "rv_session=; Path=/; Max-Age=0; Secure; HttpOnly; SameSite=Lax");
  reply.headers.emplace_back("Set-Cookie", "rv_locale=; Path=/; Max-Age=0; Secure; SameSite=Lax");
  // Removes the two localStorage entries that login's script stored; response headers alone would
  // leave them behind.
  reply.HTML(page("Signing out", "", "<p>Signing out…</p>",
                  R"(localStorage.removeItem("token"); localStorage.removeItem("userid"); location.replace("/auth/login");)"));
}


// pdfForm is a one-page PDF holding the title and a line to sign on.
std::string pdfForm(std::string_view title) {
  std::string text;
  for (char ch : title) {
    // Parentheses delimit a PDF string and a backslash escapes, so "Model release (adult)" is
    // written as "Model release \(adult\)".
    if (ch == '(' || ch == ')' || ch == '\\') text += '\\';
    text += ch;
  }
  // Positions are in points from the bottom left of the 612 by 792 page: the title sits at height
  // 740, and the signing line runs from x 72 to 300 at height 160, with its caption 14 points
  // below.
  std::string stream = fmt::format(
      "BT /F1 18 Tf 72 740 Td ({}) Tj ET\nBT /F1 11 Tf 72 700 Td (RuvirIve release form. Sign in blue ink.) Tj ET\n"
      "72 160 m 300 160 l S\nBT /F1 10 Tf 72 146 Td (Signature) Tj ET\n",
      text);
  // Position decides the object number: the entry at index i is written as object i + 1.
  // References such as "4 0 R" rely on this order, so moving an entry means renumbering them.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      fmt::format("<< /Length {} >>\nstream\n{}endstream", stream.size(), stream),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object is appended, so it points at the object's first byte.
    // The first is 9, the length of the header line.
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  size_t xref = out.size();
  // Five objects give a count of 6, because the table starts with the free entry for object 0.
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  // Each entry must be exactly 20 bytes, including the space before the newline; the first reads
  // "0000000009 00000 n".
  for (size_t o : offsets) out += fmt::format("{:010d} 00000 n \n", o);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
  return out;
}

// The release forms, by template number.
std::string_view templateTitle(std::string_view n) {
  if (n == "3") return "Release guidelines";
  if (n == "4") return "Model release (adult)";
  if (n == "5") return "Model release (minor)";
  // The route admits 3 to 6, so this answers for 6.
  return "Property release";
}

void releaseTemplate(Server&, const Request& req, Reply& reply) {
  std::string_view title = templateTitle(req.params[0]);
  reply.status = 200;
  reply.contentType = "application/pdf";
  reply.body = pdfForm(title);
  reply.headers.emplace_back("Content-Disposition", fmt::format("inline; filename=\"{}.pdf\"", title));
}

void legalForms(Server&, const Request&, Reply& reply) {
  // The numbers in these links must stay in step with templateTitle and the route's pattern.
  std::string main = R"(<h1>Legal forms</h1>
<p>Clips showing recognizable people need a model release; logos, private property or artwork need a property release,
unless the clip is editorial. Print the form, have it signed in blue ink and upload a scan (JPG or PDF) with the clip.</p>
<ul>
<li><a href="/api/templates/4">Model release (adult)</a></li>
<li><a href="/api/templates/5">Model release (minor)</a></li>
<li><a href="/api/templates/6">Property release</a></li>
<li><a href="/api/templates/3">Release guidelines</a></li>
</ul>)";
  reply.HTML(page("Legal forms", "", main));
}
}  // namespace

std::string scriptText(std::string_view s) {
  std::string out;
  for (char c : base::Compact(base::json(std::string(s)))) {
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else out += c;
  }
  return out;
}

void addPages(Server& s) {
  // A visitor without a session is redirected twice, first to the dashboard and from there to the
  // login form.
  s.Route("GET", "/", "home", [](Server&, const Request&, Reply& reply) { reply.Redirect("/dashboard"); });
  s.Route("GET", "/auth/login", "loginPage",
          [](Server&, const Request&, Reply& reply) { reply.HTML(loginPage("", "")); });
  s.Route("POST", "/auth/login", "login", login);
  s.Route("GET", "/dashboard", "dashboard", dashboard);
  s.Route("POST", "/auth/logout", "logout", logout);
  s.Route("GET", "/auth/logout", "logout", logout);
  s.Route("GET", "/legal-forms", "legalForms", legalForms);
  s.Route("GET", "/api/templates/([3-6])", "releaseTemplate", releaseTemplate);
}

}  // namespace standin
