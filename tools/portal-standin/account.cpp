// The account endpoints of the API.
#include "tools/portal-standin/internal.hpp"

namespace standin {

void addAccount(Server& s) {
  // The account summary: a plain JSON object of figures.
  s.Route("GET", "/api/member/([^/]+)/summaryInfo", "summary", [](Server& s, const Request& req, Reply& reply) {
    auto member = s.Authorize(req, reply, req.params[0]);
    if (!member) return;
    reply.JSON(member->summary);
  });
}

}  // namespace standin
