// The maker's support endpoint: one JSON request per support form.
#include "base/unicode.hpp"
#include "tools/portal-standin/internal.hpp"

namespace standin {

namespace {

// No session is asked for. The first check that fails answers 400, and nothing is stored.
void support(Server& s, const Request& req, Reply& reply) {
  auto body = base::ParseOrdered(req.body);
  if (!body || !body->is_object()) {
    reply.JSON(base::ojson{{"error", "The request is not a JSON object."}}, 400);
    return;
  }
  // A missing key, a non-string value and plain blanks all give "", so the checks below treat them
  // alike.
  auto text = [&](std::string_view key) {
    const base::ojson* v = base::Find(*body, key);
    return v && v->is_string() ? base::TrimSpace(v->get<std::string>()) : std::string();
  };
  std::string email = text("email");
  size_t at = email.find('@');
  if (at == std::string::npos || email.find('.', at) == std::string::npos) {
    reply.JSON(base::ojson{{"error", "Please give an email address we can reply to."}}, 400);
    return;
  }
  if (text("title").empty() || text("description").empty()) {
    reply.JSON(base::ojson{{"error", "Please describe the problem."}}, 400);
    return;
  }
  // The body is kept as sent, untrimmed and with any extra keys; fields() in state.cpp saves the
  // list.
  s.WithState([&](State& st) { st.supportRequests.push_back(*body); });
  reply.JSON(base::ojson{{"email", email}});
}

}  // namespace

void addSupport(Server& s) { s.Route("POST", "/api/support", "support", support); }

}  // namespace standin
