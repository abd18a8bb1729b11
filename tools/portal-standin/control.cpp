// The control API: how a test drives a stand-in that runs as its own
// program. Every call needs the control token of the ready file.
#include "tools/portal-standin/internal.hpp"

namespace standin {

namespace {

// Answers the control requests under /__standin/: it checks the token header, parses the body and
// picks an action by path and method, with the work itself done by the server object. control
// returns true once it has filled in a reply, errors included, and false when no route matched,
// with the reply left as it was. The state route builds its snapshot in a single WithState call
// and turns it into text only after that call has returned.
base::json stateJSON(Server& s) {
  return s.WithState([](State& st) {
    base::json members = base::json::array();
    for (const auto& m : st.members) {
      base::json member = {{"id", m.id},
                           {"username", m.username},
                           {"fullName", m.fullName},
                           {"email", m.email},
                           {"summary", base::json::parse(m.summary.dump())}};
      // What the member is as a collaborator (its default curator share, say).
      for (auto key : {"roles", "registrationFinished", "payable", "curatorAvailable", "curatorShare", "sharerShare",
                       "rating"}) {
        // A key missing from the raw record is left out rather than sent as null. The stored value
        // is another JSON type, so it crosses over as text.
        if (const base::ojson* v = base::Find(m.raw, key)) member[key] = base::json::parse(v->dump());
      }
      members.push_back(std::move(member));
    }
    base::json support = base::json::array();
    for (const auto& r : st.supportRequests) support.push_back(base::json::parse(r.dump()));
    return base::json{{"members", members},
                      {"footage", base::json::parse(st.footage.dump())},
                      {"batches", base::json::parse(st.batches.dump())},
                      {"documents", base::json::parse(st.documents.dump())},
                      {"uploads", base::json::parse(st.uploads.dump())},
                      {"supportRequests", support}};
  });
}

}  // namespace

bool control(Server& s, const Request& req, Reply& reply) {
  // Checked before the path, so a request without the right token gets 403 even for a route that
  // doesn't exist.
  if (req.Header("X-Standin-Control") != s.ControlToken()) {
    reply.Message(403, "control token required");
    return true;
  }
  // An empty body is read as an empty object, so calls that need no arguments can leave it out.
  auto body = base::Parse(req.body.empty() ? "{}" : req.body);
  if (!body) {
    reply.Message(400, "not JSON");
    return true;
  }
  const std::string& path = req.path;
  const std::string& method = req.method;
  if (path == "/__standin/faults" && method == "POST") {
    std::string endpoint;
    const base::json* fault = base::Find(*body, "fault");
    // Only a missing fault is refused here; its content is left to Fault::FromJSON.
    if (!base::Read(*body, "endpoint", endpoint) || !fault) {
      reply.Message(400, "endpoint and fault required");
      return true;
    }
    s.SetFault(endpoint, Fault::FromJSON(*fault));
    reply.JSON(base::ojson{{"success", true}});
  } else if (path == "/__standin/faults" && method == "DELETE") {
    s.ClearFaults();
    reply.JSON(base::ojson{{"success", true}});
  } else if (path == "/__standin/requests" && method == "GET") {
    base::json list = base::json::array();
    for (const auto& r : s.Requests()) list.push_back(r.ToJSON());
    reply.contentType = "application/json";
    reply.body = base::Compact(list);
  } else if (path == "/__standin/requests" && method == "DELETE") {
    s.ClearRequests();
    reply.JSON(base::ojson{{"success", true}});
  } else if (path == "/__standin/signin" && method == "POST") {
    std::string username;
    // The result of the read isn't checked: SignIn decides about the name, and its error text
    // becomes the 404 message.
    base::Read(*body, "username", username);
    auto login = s.SignIn(username);
    if (!login) {
      reply.Message(404, login.error().Text());
      return true;
    }
    reply.contentType = "application/json";
    reply.body = base::Compact(login->ToJSON());
  } else if (path == "/__standin/signout" && method == "POST") {
    std::string memberID;
    base::Read(*body, "memberId", memberID);
    s.SignOut(memberID);
    reply.JSON(base::ojson{{"success", true}});
  } else if (path == "/__standin/settings" && method == "POST") {
    int64_t delay = 0;
    // -1 (any negative delay): completed uploads are never listed.
    if (base::Read(*body, "processingDelayMs", delay)) {
      s.WithState([&](State& st) { st.processingDelay = std::chrono::milliseconds(delay); });
    }
    reply.JSON(base::ojson{{"success", true}});
  } else if (path == "/__standin/state" && method == "GET") {
    reply.contentType = "application/json";
    reply.body = base::Compact(stateJSON(s));
  } else {
    // Nothing has been written to the reply at this point, so the caller is free to answer in its
    // own way.
    return false;
  }
  return true;
}

}  // namespace standin
