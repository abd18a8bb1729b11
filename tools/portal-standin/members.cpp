// Members as collaborators: the member search, sharers and curators of
// clips, default curator shares and avatars.
//
// A member's record (the fixture's, kept in Member::raw) says what it may
// do: "roles" (of "sharer" and "curator"; both when absent),
// "registrationFinished" (true when absent; an unfinished registration
// gets 403 on these calls and can't take a role), "payable" (false: it
// shows in searches but can't be paid), "curatorAvailable", "curatorShare"
// (its default share as curator), "sharerShare", "rating", "avatar" (false:
// none, "html": the portal's error page, "untyped": no Content-Type) and "hideId" (the search reply
// leaves its id out, as the portal does for some records).
#include <openssl/sha.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "base/unicode.hpp"
#include "tools/portal-standin/internal.hpp"

namespace standin {

namespace {

// A JSON null counts as absent here, so callers test one pointer for both cases. The pointer leads
// into m.raw and is good only as long as that record lives unchanged.
const base::ojson* field(const Member& m, std::string_view key) {
  const base::ojson* v = base::Find(m.raw, key);
  return v && !v->is_null() ? v : nullptr;
}

// A value of the wrong type gives the fallback as well: "registrationFinished": "no" is a text,
// not a boolean, and so reads as true in registered.
bool flag(const Member& m, std::string_view key, bool fallback) {
  const base::ojson* v = field(m, key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

// Only JSON numbers count, and a fraction is cut off, so 12.9 gives 12. A number written as text
// gives the fallback.
int64_t number(const Member& m, std::string_view key, int64_t fallback) {
  const base::ojson* v = field(m, key);
  return v && v->is_number() ? v->get<int64_t>() : fallback;
}

// Registration comes first, then the role list, then the two curator switches. A missing or
// non-array "roles" permits either role, while an empty array permits none. "payable" is left out
// on purpose of this test: changeSharers checks it separately, so such a member still turns up in
// searches.
bool mayTake(const Member& m, std::string_view role) {
  if (!registered(m)) return false;
  const base::ojson* roles = field(m, "roles");
  bool listed = !roles || !roles->is_array() ||
                std::any_of(roles->begin(), roles->end(), [&](const base::ojson& r) { return r.is_string() && r.get<std::string>() == role; });
  if (!listed) return false;
  return role != "curator" || (flag(m, "curatorAvailable", true) && flag(m, "canCurate", true));
}

// The empty text is not a number, which keeps std::stoll in idValue from throwing on it.
bool digitsOnly(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// idValue is a member id the way the portal writes it: a number when it
// is one.
base::ojson idValue(const std::string& id) {
  // At most 15 digits go out as a number. That fits int64_t and is also exact in a double, which
  // is how many JSON readers hold numbers; longer ids stay text.
  if (digitsOnly(id) && id.size() < 16) return std::stoll(id);
  return id;
}

// Without a space find gives npos, so the whole name is the first name and lastName is empty. "Ana
// Maria Ruiz" splits into "Ana" and "Maria Ruiz".
std::string firstName(const Member& m) { return m.fullName.substr(0, m.fullName.find(' ')); }
std::string lastName(const Member& m) {
  size_t sp = m.fullName.find(' ');
  return sp == std::string::npos ? std::string() : m.fullName.substr(sp + 1);
}

// searchItem is a member as the search reply gives it; the shape varies
// from member to member, as the portal's does.
base::ojson searchItem(const Member& m, size_t position, std::string_view role) {
  int64_t share = role == "curator" ? number(m, "curatorShare", 10) : number(m, "sharerShare", 10);
  double rating = 0;
  if (const base::ojson* r = field(m, "rating"); r && r->is_number()) rating = r->get<double>();
  base::ojson o = base::ojson::object();
  bool hide = flag(m, "hideId", false);
  // position is the member's index in State::members, not its place among the hits, so a member
  // keeps its shape whatever the filter or page. Index 5, for example, gives 5 % 4 = 1, the
  // collabMemberId shape.
  switch (position % 4) {
    case 0:
      if (!hide) o["id"] = idValue(m.id);
      o["fullName"] = m.fullName;
      o["email"] = m.email;
      o["collabShare"] = share;
      o["rating"] = rating;
      break;
    case 1:
      if (!hide) o["collabMemberId"] = idValue(m.id);
      o["collaboratorName"] = m.fullName;
      // The share is text in this shape and a number in the others. shareOf reads both, so a
      // client may send back what it was given.
      o["collabShare"] = std::to_string(share);
      o["avgRating"] = rating;
      o["email"] = nullptr;
      break;
    case 2:
      // This shape and the default one send the id as text even when it is all digits; the first
      // two go through idValue.
      if (!hide) o["memberId"] = m.id;
      o["firstName"] = firstName(m);
      o["lastName"] = lastName(m);
      o["share"] = share;
      // The rating is text with one decimal here, so 4 goes out as "4.0".
      o["rating"] = fmt::format("{:.1f}", rating);
      break;
    default:
      if (!hide) o["id"] = m.id;
      o["name"] = m.fullName;
      o["collabShare"] = share;
      o["avgRating"] = rating;
      o["country"] = "Finland";
      break;
  }
  // The path holds the id in each shape, also when "hideId" has left the id member itself out.
  o["profileUrl"] = "/member/" + m.id;
  return o;
}

// refuse answers a refusal as the portal does: 200 with "success" false.
void refuse(Reply& reply, std::string message) {
  // The message may hold markup, which is why callers pass names and titles through htmlEscape
  // before putting them in.
  reply.JSON(base::ojson{{"success", false}, {"message", std::move(message)}});
}

// gate is Authorize for the collaborator calls: an account whose
// registration isn't finished may not use them.
std::optional<Member> gate(Server& s, const Request& req, Reply& reply, std::optional<std::string> memberID) {
  // Callers return at once on nullopt, so the reply must already be filled in by then. The avatar
  // call passes no memberID because the id in its path names the pictured member, not the caller.
  auto member = s.Authorize(req, reply, std::move(memberID));
  if (!member) return std::nullopt;
  if (!registered(*member)) {
    reply.Message(403, "Finish your registration to work with collaborators.");
    return std::nullopt;
  }
  return member;
}

// The first key with a usable id wins. A null, an empty text or a fraction is passed over for the
// next key, and "" means that none was found.
std::string idOf(const base::ojson& o) {
  for (auto key : {"id", "collabMemberId", "memberId"}) {
    const base::ojson* v = base::Find(o, key);
    if (!v) continue;
    if (v->is_string() && !v->get<std::string>().empty()) return v->get<std::string>();
    if (v->is_number_integer()) return std::to_string(v->get<int64_t>());
  }
  return "";
}

// idJSON is the id member of a collaborator object as sent.
base::ojson idJSON(const base::ojson& o) {
  // The value keeps its JSON type, so a sharer sent with a numeric id is also listed on the clip
  // with a numeric id.
  for (auto key : {"id", "collabMemberId", "memberId"}) {
    const base::ojson* v = base::Find(o, key);
    if (v && !v->is_null()) return *v;
  }
  return nullptr;
}

// Fractions are cut off (12.7 gives 12), and text is read up to its first non-digit, so "15%"
// gives 15. Text that can't be read moves on to the next key. The final 0 lies outside the 1 to 99
// that the callers accept, so a missing share is refused there.
int64_t shareOf(const base::ojson& o) {
  for (auto key : {"collabShare", "share"}) {
    const base::ojson* v = base::Find(o, key);
    if (!v) continue;
    if (v->is_number()) return static_cast<int64_t>(v->get<double>());
    if (v->is_string()) {
      try {
        return std::stoll(v->get<std::string>());
      } catch (...) {
      }
    }
  }
  return 0;
}

// A null pointer or a non-array sums to 0, so the result of base::Find can be passed straight in
// for a clip without sharers or curators.
int64_t sharesOf(const base::ojson* list) {
  int64_t total = 0;
  if (list && list->is_array()) {
    for (const auto& c : *list) total += shareOf(c);
  }
  return total;
}

// collaboratorEntry is a sharer or curator as a footage item lists it.
base::ojson collaboratorEntry(const base::ojson& id, const Member& m, int64_t share) {
  // Name and rating are copied at this moment; later changes to the member's record don't reach
  // clips that already list it.
  return base::ojson{{"id", id}, {"fullName", m.fullName}, {"collabShare", share}, {"rating", field(m, "rating") ? *field(m, "rating") : base::ojson(0)}};
}

std::string titleOf(const base::ojson& item) {
  const base::ojson* t = base::Find(item, "footageTitle");
  if (t && t->is_string() && !t->get<std::string>().empty()) return t->get<std::string>();
  return footageID(item);
}

// Walks State::members in order, keeps those who may take the role and match the filter, and
// renders only the ones inside the requested window. The caller is not left out by itself; the
// client does that with notMemberId.
void members(Server& s, const Request& req, Reply& reply) {
  auto me = gate(s, req, reply, req.params[0]);
  if (!me) return;
  const std::string& role = req.params[1];
  if (role != "sharer" && role != "curator") {
    reply.Message(404, "Unknown role");
    return;
  }
  std::string attribute = req.Query("memberAttribute");
  if (attribute.empty()) attribute = "email";
  if (attribute != "email" && attribute != "fullName") {
    reply.Message(400, "memberAttribute must be fullName or email");
    return;
  }
  int64_t index = 1, limit = 10;
  // std::stoll throws both on text that isn't a number and on one too large for int64_t; either
  // becomes a 400.
  try {
    if (!req.Query("index").empty()) index = std::stoll(req.Query("index"));
    if (!req.Query("limit").empty()) limit = std::stoll(req.Query("limit"));
  } catch (...) {
    reply.Message(400, "index and limit must be numbers");
    return;
  }
  if (index < 1 || limit < 1 || limit > 100) {
    reply.Message(400, "index starts at 1 and limit is 1 to 100");
    return;
  }
  // The filter is lower-cased like the values it is compared with, making the search
  // case-insensitive. One that is empty after trimming matches each member.
  std::string filter = base::ToLower(base::TrimSpace(req.Query("filter")));
  std::string leaveOut = req.Query("notMemberId");
  base::ojson list = base::ojson::array();
  int64_t total = 0;
  s.WithState([&](State& st) {
    for (size_t i = 0; i < st.members.size(); i++) {
      const Member& m = st.members[i];
      if (m.id == leaveOut || !mayTake(m, role)) continue;
      std::string value = base::ToLower(attribute == "email" ? m.email : m.fullName);
      if (!filter.empty() && value.find(filter) == std::string::npos) continue;
      total++;
      // index is the 1-based number of the first record, not of a page: index 11 with limit 10
      // gives hits 11 to 20. The loop goes on after the window is full, since total must count all
      // hits for totalRecords.
      if (total >= index && total < index + limit) list.push_back(searchItem(m, i, role));
    }
  });
  reply.JSON(base::ojson{{"success", true}, {"list", std::move(list)}, {"pageInfo", {{"totalRecords", total}, {"index", index}, {"limit", limit}}}});
}

// Replaces the clip's whole sharer list. The new list is built and checked in saved first, and the
// item is written only at the end, so a refusal halfway leaves the clip as it was. An empty array
// is accepted: it clears the sharers and sets ownership back to 100.
void changeSharers(Server& s, const Request& req, Reply& reply) {
  auto me = gate(s, req, reply, req.params[0]);
  if (!me) return;
  const std::string& clip = req.params[1];
  auto body = base::ParseOrdered(req.body);
  // sharers and id point into body, which must therefore stay alive and unchanged until the state
  // call below is done.
  const base::ojson* sharers = body && body->is_object() ? base::Find(*body, "sharers") : nullptr;
  const base::ojson* id = body && body->is_object() ? base::Find(*body, "footageId") : nullptr;
  if (!sharers || !sharers->is_array() || !id) {
    reply.Message(400, "footageId and sharers are required");
    return;
  }
  // Both sides are compared as text, so a numeric 123 in the body matches "123" in the path.
  if (footageIDText(*id) != clip) {
    reply.Message(400, "footageId does not match the clip");
    return;
  }
  s.WithState([&](State& st) {
    base::ojson* item = findFootage(st, clip);
    if (!item || !inWorkspace(*item, me->id)) {
      reply.Message(403, "You can only change the sharers of clips in your Workspace.");
      return;
    }
    // This refusal carries its text in "errMsg", unlike those made by refuse, so a client has to
    // look at both members.
    if (isProjectClip(*item)) {
      reply.JSON(base::ojson{{"success", false}, {"errMsg", "The sharers of a collaboration project's clip are set by the project."}});
      return;
    }
    base::ojson saved = base::ojson::array();
    for (const auto& entry : *sharers) {
      // An entry that isn't an object gets an empty id and ends in the same 400 as an unknown
      // member.
      std::string memberID = entry.is_object() ? idOf(entry) : "";
      const Member* m = memberID.empty() ? nullptr : st.FindMember(memberID);
      if (!m) {
        reply.Message(400, "A sharer is not a RuvirIve member.");
        return;
      }
      if (m->id == me->id) {
        refuse(reply, "You can't be a sharer of your own clip.");
        return;
      }
      if (!mayTake(*m, "sharer") || !flag(*m, "payable", true)) {
        refuse(reply, "<b>" + htmlEscape(m->fullName) + "</b> can't be paid yet: their payout details are missing.");
        return;
      }
      int64_t share = shareOf(entry);
      if (share < 1 || share > 99) {
        refuse(reply, "Each share must be between 1% and 99%.");
        return;
      }
      saved.push_back(collaboratorEntry(idJSON(entry), *m, share));
    }
    // The owner must keep at least 1%. Sharers with 30 and 40 beside a curator with 29 make 99 and
    // pass; a curator with 30 makes 100 and is refused. The ownership stored below subtracts the
    // sharers only, and has to be worked out before saved is moved into the item.
    if (sharesOf(&saved) + sharesOf(base::Find(*item, "curators")) >= 100) {
      refuse(reply, "<p>The shares of sharers and curators must add up to <strong>less than 100%</strong>.</p>");
      return;
    }
    // What the sharers take, the owner gives away.
    (*item)["ownership"] = 100 - sharesOf(&saved);
    (*item)["sharers"] = std::move(saved);
    reply.JSON(base::ojson{{"success", true}, {"message", "Sharers saved."}});
  });
}

// Gives one curator to several clips, all or none: the first loop only checks and collects, the
// second only writes. If the third clip is refused, the first two are still untouched.
void assignCurator(Server& s, const Request& req, Reply& reply) {
  auto me = gate(s, req, reply, req.params[0]);
  if (!me) return;
  auto body = base::ParseOrdered(req.body);
  const base::ojson* curatorID = body && body->is_object() ? base::Find(*body, "collabMemberId") : nullptr;
  const base::ojson* clips = body && body->is_object() ? base::Find(*body, "footageIds") : nullptr;
  const base::ojson* shareValue = body && body->is_object() ? base::Find(*body, "collabShare") : nullptr;
  if (!curatorID || !clips || !clips->is_array() || clips->empty() || !shareValue) {
    reply.Message(400, "collabMemberId, collabShare and footageIds are required");
    return;
  }
  // The bare value is wrapped in an object so that shareOf can read it as number or text under the
  // same rules as a sharer's share. The id below is wrapped for idOf in the same way.
  int64_t share = shareOf(base::ojson{{"collabShare", *shareValue}});
  if (share < 1 || share > 99) {
    reply.Message(400, "The curator's share must be between 1% and 99%.");
    return;
  }
  s.WithState([&](State& st) {
    std::string id = idOf(base::ojson{{"id", *curatorID}});
    const Member* curator = id.empty() ? nullptr : st.FindMember(id);
    if (!curator) {
      reply.Message(400, "The curator is not a RuvirIve member.");
      return;
    }
    if (curator->id == me->id || !mayTake(*curator, "curator")) {
      refuse(reply, "<p><b>" + htmlEscape(curator->fullName) + "</b> is not taking curation work right now.</p>");
      return;
    }
    // These pointers lead into st.footage, so nothing may be added to or removed from it between
    // the two loops.
    std::vector<base::ojson*> items;
    for (const auto& c : *clips) {
      base::ojson* item = findFootage(st, footageIDText(c));
      // A clip id that is neither text nor an integer becomes "", for which findFootage returns
      // null, so it is answered like a foreign clip.
      if (!item || !inWorkspace(*item, me->id)) {
        reply.Message(403, "You can only assign curators to clips in your Workspace.");
        return;
      }
      // A missing, non-array or empty list means there is no curator yet. An existing curator is
      // never replaced by this call.
      const base::ojson* curators = base::Find(*item, "curators");
      if (curators && curators->is_array() && !curators->empty()) {
        refuse(reply, "<b>" + htmlEscape(titleOf(*item)) + "</b> already has a curator.");
        return;
      }
      // The same limit as in changeSharers, seen from the other side: sharers with 70 leave room
      // for a curator's 29, but not for 30.
      if (sharesOf(base::Find(*item, "sharers")) + share >= 100) {
        refuse(reply, "<p>The shares of <b>" + htmlEscape(titleOf(*item)) + "</b> would reach 100%.</p>");
        return;
      }
      items.push_back(item);
    }
    // From here on nothing can be refused. Once "curators" is set the clip shows up in that
    // member's curation queue, where filterStatus is compared with the "curationStatus" written
    // here. The clip's "ownership" stays as it is.
    for (base::ojson* item : items) {
      (*item)["curators"] = base::ojson::array({collaboratorEntry(*curatorID, *curator, share)});
      (*item)["curationStatus"] = "incomplete";
    }
    reply.JSON(base::ojson{{"success", true}, {"message", "Curator assigned."}});
  });
}

// Changes the default share in the record of the member named in the body. searchItem offers it in
// later curator searches; clips already assigned keep the share stored in their own entry.
void saveCuratorShare(Server& s, const Request& req, Reply& reply) {
  auto me = gate(s, req, reply, req.params[0]);
  if (!me) return;
  auto body = base::ParseOrdered(req.body);
  if (!body || !body->is_object() || !base::Find(*body, "memberId")) {
    reply.Message(400, "memberId, collabType and collabShare are required");
    return;
  }
  const base::ojson* type = base::Find(*body, "collabType");
  if (!type || !type->is_string() || type->get<std::string>() != "curator") {
    reply.Message(400, "collabType must be curator");
    return;
  }
  int64_t share = shareOf(*body);
  if (share < 1 || share > 99) {
    reply.Message(400, "The share must be between 1% and 99%.");
    return;
  }
  std::string id = idOf(base::ojson{{"id", *base::Find(*body, "memberId")}});
  s.WithState([&](State& st) {
    Member* m = id.empty() ? nullptr : st.FindMember(id);
    if (!m) {
      reply.Message(400, "The curator is not a RuvirIve member.");
      return;
    }
    if (!mayTake(*m, "curator")) {
      refuse(reply, "<b>" + htmlEscape(m->fullName) + "</b> is not a curator.");
      return;
    }
    m->raw["curatorShare"] = share;
    reply.JSON(base::ojson{{"success", true}, {"message", "Share saved."}});
  });
}

// ---- avatars ----

void put32(std::string& out, uint32_t v) {
  // PNG wants its integers with the highest byte first, whatever the machine's own order: 48
  // becomes 00 00 00 30.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

// The length counts the data alone, while the checksum covers type and data together. For IEND the
// length is 0 and the checksum is taken over the four type letters.
void chunk(std::string& out, std::string_view type, const std::string& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  std::string body(type);
  body += data;
  out += body;
  put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// avatarPNG is a 48×48 picture of two colours that the id decides.
std::string avatarPNG(std::string_view id) {
  // Nine bytes of the digest serve as three RGB colours: bytes 0 to 2 and 3 to 5 for the two
  // halves of the background, 6 to 8 for the disc. The same id thus gives the same picture each
  // time.
  unsigned char h[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(id.data()), id.size(), h);
  constexpr int n = 48;
  std::string raw;
  for (int y = 0; y < n; y++) {
    // Each PNG row starts with a filter byte, 0 for none. A row is 1 + 48 * 3 = 145 bytes, and the
    // picture 48 * 145 = 6960 before packing; without this byte the rows would be read shifted.
    raw += '\0';
    for (int x = 0; x < n; x++) {
      bool first = (x + y) < n;
      // The disc is centred on (24, 16) with radius 48 / 5 = 9 in integer division, so a pixel
      // belongs to it when dx² + dy² is below 81.
      int dx = x - n / 2, dy = y - n / 3;
      bool head = dx * dx + dy * dy < (n / 5) * (n / 5);
      const unsigned char* c = head ? h + 6 : (first ? h : h + 3);
      for (int k = 0; k < 3; k++) raw += static_cast<char>(c[k]);
    }
  }
  // size goes in as the room available and comes back as the bytes written. The buffer starts at
  // zlib's upper bound and is cut to the real length afterwards, or IDAT would carry trailing
  // zeros.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
  packed.resize(size);
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  put32(header, n);
  put32(header, n);
  // The length is given because the text holds zero bytes, at the first of which the string would
  // otherwise end. With width and height this makes the 13 bytes of an IHDR.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

void avatar(Server& s, const Request& req, Reply& reply) {
  if (!gate(s, req, reply, std::nullopt)) return;
  // The member is copied out of the state, so kind below points into this copy and stays good
  // after the call has ended.
  std::optional<Member> m = s.WithState([&](State& st) -> std::optional<Member> {
    const Member* found = st.FindMember(req.params[0]);
    return found ? std::optional<Member>(*found) : std::nullopt;
  });
  const base::ojson* kind = m ? field(*m, "avatar") : nullptr;
  if (!m || (kind && kind->is_boolean() && !kind->get<bool>())) {
    reply.Message(404, "No avatar");
    return;
  }
  if (kind && kind->is_string() && kind->get<std::string>() == "html") {
    reply.HTML("<!doctype html><html><body><h1>Avatar service unavailable</h1></body></html>");
    return;
  }
  reply.status = 200;
  // One avatar store answers without a type.
  reply.contentType = kind && kind->is_string() && kind->get<std::string>() == "untyped" ? "" : "image/png";
  reply.body = avatarPNG(m->id);
}

}  // namespace

bool registered(const Member& m) { return flag(m, "registrationFinished", true); }

// ---- footage items as these endpoints see them ----

std::string footageIDText(const base::ojson& id) {
  // Fractions, null and other types give "", which callers treat as no id at all.
  if (id.is_string()) return id.get<std::string>();
  if (id.is_number_integer()) return std::to_string(id.get<int64_t>());
  return "";
}

std::string footageID(const base::ojson& item) {
  const base::ojson* id = base::Find(item, "footageId");
  return id ? footageIDText(*id) : "";
}

base::ojson* findFootage(State& st, std::string_view id) {
  // Without this check an empty id would match the first item lacking a readable footageId, since
  // footageID gives "" for it.
  if (id.empty()) return nullptr;
  for (auto& item : st.footage) {
    if (footageID(item) == id) return &item;
  }
  return nullptr;
}

// A numeric ownerId is turned into text, so 40100 equals the member id "40100" in inWorkspace.
std::string footageOwnerOf(const base::ojson& item) {
  const base::ojson* v = base::Find(item, "ownerId");
  return v ? footageIDText(*v) : "";
}

bool inWorkspace(const base::ojson& item, std::string_view memberID) {
  const base::ojson* stage = base::Find(item, "stage");
  return footageOwnerOf(item) == memberID && stage && stage->is_string() && stage->get<std::string>() == "workspace";
}

// A null or empty "projectId" means no project, but a numeric 0 becomes "0" and counts as one.
bool isProjectClip(const base::ojson& item) {
  const base::ojson* p = base::Find(item, "projectId");
  return p && !footageIDText(*p).empty();
}

// ---- the member directory ----

void seedMembers(State& st) {
  // Each member is worked out from its number i alone, so a repeated call finds the ids already
  // there and skips them, keeping any edits, and a raised count adds just the new ones. A count of
  // zero or less adds none.
  const base::ojson* count = base::Find(st.fixture, "generatedMembers");
  if (!count || !count->is_number_integer()) return;
  static constexpr std::string_view firsts[] = {"Aino", "Bruno", "Chiara", "Dmitri", "Elif", "Farah", "Goran", "Hana",
                                                "Ines", "Jonas", "Kaito", "Lena", "Mateo", "Nadia", "Oskar", "Priya"};
  static constexpr std::string_view lasts[] = {"Lindqvist", "Okafor", "Moretti", "Novak", "Yilmaz", "Haddad", "Kowalski",
                                               "Sato", "Ferreira", "Berg", "Tanaka", "Schmidt", "Ruiz", "Karimi", "Dubois"};
  int64_t n = count->get<int64_t>();
  for (int64_t i = 0; i < n; i++) {
    // Every third one has a numeric id, as older accounts do.
    std::string id = i % 3 == 0 ? std::to_string(40100 + i * 7) : fmt::format("M5{:04d}", i * 13 + 101);
    if (st.FindMember(id)) continue;
    // The first names repeat every 16 and the last names every 15, so full names repeat only after
    // 240 members. Member 0 is Aino Novak, member 1 Bruno Tanaka. The number in the address keeps
    // emails apart beyond that.
    std::string first(firsts[static_cast<size_t>(i) % std::size(firsts)]);
    std::string last(lasts[static_cast<size_t>(i * 7 + 3) % std::size(lasts)]);
    // The differing periods mix the cases a client must handle. Member 10 gets id M50231, both
    // roles, share 5 + 30 % 21 = 14 and rating 3.7, yet mayTake turns it down because its
    // registration is unfinished. Shares run from 5 to 25, ratings from 3.0 to 5.0.
    base::ojson raw = {
        {"id", id},
        {"fullName", first + " " + last},
        {"email", base::ToLower(first + "." + last) + std::to_string(i) + "@members.ruvirive.example"},
        {"roles", i % 5 == 4 ? base::ojson::array({"sharer"}) : base::ojson::array({"sharer", "curator"})},
        {"registrationFinished", i % 11 != 10},
        {"curatorAvailable", i % 4 != 3},
        {"curatorShare", 5 + (i * 3) % 21},
        {"rating", static_cast<double>(30 + (i * 7) % 21) / 10.0},
    };
    if (i % 9 == 8) raw["avatar"] = false;
    st.members.push_back(memberOf(raw));
  }
}

// The groups of each pattern arrive as req.params in order, so the handlers depend on their
// positions: the caller's id first, then the role or clip. In the avatar route the first group is
// the pictured member.
void addMembers(Server& s) {
  s.Route("GET", "/api/([^/]+)/members/([^/]+)", "members", members);
  s.Route("PUT", "/api/member/([^/]+)/footage/([^/]+)/change_sharer", "changeSharer", changeSharers);
  s.Route("POST", "/api/footage/([^/]+)/assignCurator", "assignCurator", assignCurator);
  s.Route("PUT", "/api/member/([^/]+)/update-collaborator-share", "curatorShare", saveCuratorShare);
  s.Route("GET", "/api/member/([^/]+)/B/avatar", "avatar", avatar);
}

}  // namespace standin
