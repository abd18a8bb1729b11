// Sharers, curators and member search on the portal.
#include "portal/collaborators.hpp"

#include <fmt/format.h>

#include <unordered_set>

#include "base/unicode.hpp"
#include "portal/credentials.hpp"
#include "portal/jsontext.hpp"
#include "portal/replies.hpp"
#include "portal/session.hpp"

namespace portal {

namespace {

// Member replies and avatars are read through this cap.
constexpr size_t kMemberCap = 4 << 20;

// Both ends count: 1 and 99 pass, 0 and 100 do not.
bool inRange(int64_t share) { return share >= kMinShare && share <= kMaxShare; }

// gatedRead is a read-rule request of the collaborator calls: a 401 or 403
// means the account may not do this.
portalRequest gatedRead(std::string url, std::string accept = "") {
  portalRequest req;
  req.method = "GET";
  req.URL = std::move(url);
  req.accept = std::move(accept);
  req.refererPath = kWorkspaceReferer;
  req.denied = true;
  return req;
}

// sendRefusable sends a gated write and judges its reply with refused.
base::Status sendRefusable(const base::Context& ctx, const accountClient& client, std::string method,
                           std::string url, const base::ojson& body, std::string_view fallback) {
  // There are two ways to fail: sendGated yields no reply, or refused finds an error in the reply
  // that came. Success carries no data.
  auto reply = client.sendGated(ctx, std::move(method), std::move(url), base::Compact(body));
  if (!reply) return base::Fail(reply.error());
  if (auto err = refused(*reply, fallback)) return base::Fail(*err);
  return {};
}

// footageIDValue is the clip's id in the JSON kind its listing used.
base::ojson footageIDValue(const Footage& f) {
  if (const base::ojson* id = base::Find(f.raw, "footageId"); id && (id->is_string() || id->is_number())) {
    // raw is used only when its id reads the same as ID, so that body and URL name the same clip.
    // With ID “812”, a raw 812 is sent as a number; a raw 900 is ignored and the text “812” goes
    // out.
    if (jsonText(*id) == f.ID) return *id;
  }
  return f.ID;
}

}  // namespace

std::string ShareProblem(const std::vector<Collaborator>& sharers, const std::vector<Collaborator>& curators) {
  int64_t total = 0;
  std::unordered_set<std::string> seen;
  // Curators go first so that their ids are known when the sharers are checked. A repeated curator
  // is not reported, since the result of insert is ignored here.
  for (const auto& c : curators) {
    total += c.Share;
    seen.insert(c.ID);
  }
  for (const auto& s : sharers) {
    if (!inRange(s.Share)) return fmt::format("Each share must be between {}% and {}%", kMinShare, kMaxShare);
    if (!seen.insert(s.ID).second) return s.Name + " is listed twice";
    total += s.Share;
  }
  // A total of 99 passes and leaves the owner 1%; 60 and 40 make 100 and are refused.
  if (total >= 100) return fmt::format("The shares add up to {}%; you must keep at least {}%", total, kMinShare);
  return {};
}

// Nothing is checked or clamped: shares of 70 and 40 give -10, so a caller can get a negative
// result for shares that ShareProblem rejects.
int64_t OwnerShare(const std::vector<Collaborator>& sharers, const std::vector<Collaborator>& curators) {
  int64_t owner = 100;
  for (const auto& s : sharers) owner -= s.Share;
  for (const auto& c : curators) owner -= c.Share;
  return owner;
}

base::Result<MemberPage> Session::Members(const base::Context& ctx, std::string_view role, std::string_view query,
                                          std::string_view attribute, int64_t offset, int64_t limit) const {
  auto client = this->client();
  if (!client) return base::Fail(client.error());
  const accountClient& c = **client;
  if (offset < 0) offset = 0;
  // A limit out of range falls back to 10 and is not clamped: 500 asks for 10 members, not 100.
  if (limit < 1 || limit > 100) limit = 10;
  // The request counts from 1, callers from 0: offset 20 becomes index 21. notMemberId carries the
  // same member id as the path below.
  std::string q = formQuery({
      {"filter", base::TrimSpace(query)},
      {"index", std::to_string(offset + 1)},
      {"limit", std::to_string(limit)},
      {"memberAttribute", attribute.empty() ? std::string("email") : std::string(attribute)},
      {"notMemberId", c.memberID()},
  });
  std::string url = c.apiBase() + pathSegment(c.memberID()) + "/members/" + pathSegment(role) + "?" + q;
  auto got = c.fetch(ctx, kMemberCap, gatedRead(std::move(url)));
  if (!got) return base::Fail(got.error());
  auto list = parseList(got->body);
  if (!list) return base::Failf("portal returned an unrecognized member list");
  MemberPage page;
  // The total is the portal's own and is not lowered for items dropped below for want of an id, so
  // Items can be shorter than the page that was asked for, even when more matches follow.
  page.Total = list->total;
  for (const auto& item : list->items) {
    auto member = parseCollaborator(item);
    if (!member.ID.empty()) page.Items.push_back(std::move(member));
  }
  return page;
}

base::Status Session::SetSharers(const base::Context& ctx, const std::vector<Collaborator>& sharers,
                                 const portal::Footage& footage) const {
  // The local checks come before client(), so input they refuse causes no request.
  if (footage.ID.empty()) return base::Failf("clip has no RuvirIve ID");
  if (!footage.ProjectID.empty()) {
    return base::Failf("this clip belongs to a collaboration project, which sets its sharers");
  }
  if (auto problem = ShareProblem(sharers, footage.Curators); !problem.empty()) return base::Fail(base::Error(problem));
  auto client = this->client();
  if (!client) return base::Fail(client.error());
  // Made an array explicitly: a default ojson is null, and an empty sharer list would then be sent
  // as null instead of [].
  base::ojson list = base::ojson::array();
  for (const auto& s : sharers) list.push_back(s.object());
  base::ojson body = base::ojson::object();
  body["footageId"] = footageIDValue(footage);
  body["sharers"] = std::move(list);
  return sendRefusable(ctx, **client, "PUT", (*client)->base() + "/footage/" + pathSegment(footage.ID) + "/change_sharer",
                       body, "the portal didn't save the sharers");
}

// Only the range of the share is checked. The clips arrive as bare ids, so their present shares
// cannot be added up here as SetSharers does through ShareProblem.
base::Status Session::AssignCurator(const base::Context& ctx, const std::vector<std::string>& footageIDs,
                                    const Collaborator& curator) const {
  if (curator.ID.empty()) return base::Failf("no curator chosen");
  if (footageIDs.empty()) return base::Failf("no clips selected");
  if (!inRange(curator.Share)) {
    return base::Failf("the curator's share must be between {}% and {}%", kMinShare, kMaxShare);
  }
  auto client = this->client();
  if (!client) return base::Fail(client.error());
  base::ojson body = base::ojson::object();
  body["collabMemberId"] = curator.memberID();
  body["collabShare"] = curator.Share;
  body["footageIds"] = footageIDs;
  const accountClient& c = **client;
  return sendRefusable(ctx, c, "POST", c.apiBase() + "footage/" + pathSegment(c.memberID()) + "/assignCurator", body,
                       "the portal didn't assign the curator");
}

// The request names a member and no clip, and sends the type “curator” whatever role the given
// Collaborator was read in.
base::Status Session::SaveCuratorShare(const base::Context& ctx, const Collaborator& curator) const {
  if (!inRange(curator.Share)) return base::Failf("the share must be between {}% and {}%", kMinShare, kMaxShare);
  auto client = this->client();
  if (!client) return base::Fail(client.error());
  base::ojson body = base::ojson::object();
  body["memberId"] = curator.memberID();
  body["collabType"] = "curator";
  body["collabShare"] = curator.Share;
  return sendRefusable(ctx, **client, "PUT", (*client)->base() + "/update-collaborator-share", body,
                       "the portal didn't save the share");
}

base::Result<std::string> Session::Avatar(const base::Context& ctx, std::string_view memberID) const {
  if (!ValidMemberID(memberID)) return base::Failf("no member");
  auto client = this->client();
  if (!client) return base::Fail(client.error());
  const accountClient& c = **client;
  auto got = c.fetch(ctx, kMemberCap, gatedRead(c.apiBase() + "member/" + pathSegment(memberID) + "/B/avatar", "image/*"));
  if (!got) return base::Fail(got.error());
  std::string type = base::ToLower(base::TrimSpace(got->contentType));
  // A missing type is let through, as is the general application/octet-stream; the bytes are not
  // examined. Prefixes are compared so that parameters after the type do not matter, and in lower
  // case because media types ignore case.
  if (!type.empty() && !type.starts_with("image/") && !type.starts_with("application/octet-stream")) {
    return base::Failf("avatar is not an image");
  }
  // The move is needed: body is a member of got, so returning it plainly would copy the whole
  // image.
  return std::move(got->body);
}

}  // namespace portal
