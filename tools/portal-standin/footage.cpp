// The footage endpoints: the three listings (submitted content, the
// Workspace and the curation queue), thumbnails, preview videos, keywords,
// upload counts and earnings. The pictures are drawn in pictures.cpp, the
// demo fixture's footage is made in demo.cpp.
//
// Footage items are kept in State::footage as the portal sends them, with
// three members of the stand-in's own beside the portal's: "ownerId" (the
// member who uploaded the clip), "stage" ("workspace" until submitted, then
// "submitted") and, optionally, "thumbnailKind": "flat" or "broken" for
// pictures that test the client's image handling, "uploaded" for a clip
// uploaded here, whose pictures are made from its own file. Submitted items go out
// without their "keywords"; the keywords call hands them out.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "base/process.hpp"
#include "base/time.hpp"
#include "base/unicode.hpp"
#include "tools/portal-standin/internal.hpp"

namespace standin {

namespace fs = std::filesystem;

namespace {

// ---- reading items ----

std::string textOf(const base::ojson& item, std::string_view key) {
  const base::ojson* v = base::Find(item, key);
  if (!v) return "";
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_integer()) return std::to_string(v->get<int64_t>());
  return "";
}

int64_t numberOf(const base::ojson& item, std::string_view key) {
  const base::ojson* v = base::Find(item, key);
  if (v && v->is_number()) return static_cast<int64_t>(v->get<double>());
  if (v && v->is_string()) {
    try {
      return std::stoll(v->get<std::string>());
    } catch (...) {
    }
  }
  return 0;
}

base::Time timeOf(const base::ojson& item, std::string_view key) {
  std::string t = textOf(item, key);
  if (auto r = base::ParseRFC3339(t)) return *r;
  if (auto r = base::ParseDate(t)) return *r;
  return {};
}

bool namesMember(const base::ojson& list, std::string_view memberID) {
  if (!list.is_array()) return false;
  for (const auto& m : list) {
    if (m.is_object() && textOf(m, "id") == memberID) return true;
  }
  return false;
}

bool curates(const base::ojson& item, std::string_view memberID) {
  const base::ojson* curators = base::Find(item, "curators");
  return curators && textOf(item, "ownerId") != memberID && namesMember(*curators, memberID);
}

bool contains(std::string_view text, std::string_view needle) {
  return base::ToLower(text).find(base::ToLower(needle)) != std::string::npos;
}

// newestFirst orders items by a time member, newest first, keeping the
// fixture's order among equals.
void newestFirst(std::vector<base::ojson>& items, std::string_view key) {
  std::stable_sort(items.begin(), items.end(), [&](const base::ojson& a, const base::ojson& b) {
    base::Time ta = timeOf(a, key), tb = timeOf(b, key);
    if (ta.IsZero()) ta = timeOf(a, "createdAt");
    if (tb.IsZero()) tb = timeOf(b, "createdAt");
    return tb.Before(ta);
  });
}

// listReply answers one page of items, 1-based "index" and "limit" as the
// portal reads them, inside the envelope.
void listReply(Server& s, const Request& req, Reply& reply, std::vector<base::ojson> items) {
  int64_t index = 1, limit = 25;
  if (std::string v = req.Query("index"); !v.empty()) index = std::max<int64_t>(1, std::atoll(v.c_str()));
  if (std::string v = req.Query("limit"); !v.empty()) limit = std::atoll(v.c_str());
  if (limit < 1 || limit > 100) limit = 25;
  base::ojson list = base::ojson::array();
  for (int64_t i = index - 1; i < static_cast<int64_t>(items.size()) && i < index - 1 + limit; i++) {
    list.push_back(items[static_cast<size_t>(i)]);
  }
  base::ojson page = {{"success", true},
                      {"data",
                       {{"list", std::move(list)},
                        {"pageInfo",
                         {{"pageIndex", index},
                          {"pageSize", limit},
                          {"totalRecords", static_cast<int64_t>(items.size())}}}}}};
  s.Envelope(reply, page);
}

// forClient is an item as a listing sends it: without the stand-in's own
// members, and, when submitted, without keywords.
base::ojson forClient(base::ojson item, bool dropKeywords) {
  item.erase("thumbnailKind");
  item.erase("fileSha256");
  item.erase("picturesPending");
  if (dropKeywords) item.erase("keywords");
  return item;
}

}  // namespace

void layDownFootage(State& st) {
  base::Time now = base::Time::Now().UTC();
  for (auto& f : st.footage) resolveTimes(f, now);
  for (auto& m : st.members) resolveTimes(m.raw, now);
  // "bulkWorkspace": {"member": username, "clips": n} adds n Workspace clips.
  if (const base::ojson* bulk = base::Find(st.fixture, "bulkWorkspace"); bulk && bulk->is_object()) {
    if (Member* m = st.FindUser(textOf(*bulk, "member"))) {
      for (auto& f : bulkWorkspace(now, m->id, m->fullName, numberOf(*bulk, "clips"))) st.footage.push_back(std::move(f));
    }
  }
  const base::ojson* gen = base::Find(st.fixture, "generated");
  if (!gen || !gen->is_string() || gen->get<std::string>() != "demo") return;
  for (auto& f : demoFootage(now)) st.footage.push_back(std::move(f));
  if (Member* demo = st.FindUser("demo"); demo && !base::Find(demo->raw, "earnings")) {
    demo->raw["earnings"] = demoEarnings(now);
  }
}

void addFootage(Server& s) {
  // The submitted content: by status, and by a search in one field.
  s.Route("GET", "/api/member/([^/]+)/content/footage", "content", [](Server& s, const Request& req, Reply& reply) {
    auto me = s.Authorize(req, reply, req.params[0]);
    if (!me) return;
    // The portal's own pages always ask for the member's own clips.
    if (req.Query("contentFilter") != "O") {
      reply.Message(400, "The content filter is missing or unknown.");
      return;
    }
    std::string status = req.Query("filterStatus"), field = req.Query("field"), words = req.Query("keywords");
    std::vector<base::ojson> items = s.WithState([&](State& st) {
      std::vector<base::ojson> out;
      for (const auto& f : st.footage) {
        if (textOf(f, "ownerId") != me->id || textOf(f, "stage") != "submitted") continue;
        if (!status.empty() && textOf(f, "transitionStatus") != status) continue;
        if (!words.empty()) {
          bool hit = false;
          for (std::string_view key : {"originalFileName", "description", "batchName", "footageTitle"}) {
            if ((field.empty() || field == "all" || field == key) && contains(textOf(f, key), words)) hit = true;
          }
          if (!hit) continue;
        }
        out.push_back(forClient(f, true));
      }
      return out;
    });
    newestFirst(items, "submissionDate");
    listReply(s, req, reply, std::move(items));
  });

  // The Workspace: uploaded clips not yet submitted, newest first.
  s.Route("GET", "/api/member/([^/]+)/contribute/footage", "workspace", [](Server& s, const Request& req, Reply& reply) {
    auto me = s.Authorize(req, reply, req.params[0]);
    if (!me) return;
    std::vector<base::ojson> items = s.WithState([&](State& st) {
      std::vector<base::ojson> out;
      for (const auto& f : st.footage) {
        if (textOf(f, "ownerId") == me->id && textOf(f, "stage") == "workspace") out.push_back(forClient(f, false));
      }
      return out;
    });
    newestFirst(items, "createdAt");
    listReply(s, req, reply, std::move(items));
  });

  // The curation queue: other members' clips naming this one as curator.
  s.Route("GET", "/api/member/([^/]+)/curationFootage", "curation", [](Server& s, const Request& req, Reply& reply) {
    auto me = s.Authorize(req, reply, req.params[0]);
    if (!me) return;
    if (const base::ojson* can = base::Find(me->raw, "canCurate"); can && can->is_boolean() && !can->get<bool>()) {
      reply.Message(403, "You do not have curation rights.");
      return;
    }
    std::string status = req.Query("filterStatus"), words = req.Query("keywords");
    std::vector<base::ojson> items = s.WithState([&](State& st) {
      std::vector<base::ojson> out;
      for (const auto& f : st.footage) {
        if (!curates(f, me->id)) continue;
        if (!status.empty() && textOf(f, "curationStatus") != status) continue;
        if (!words.empty() && !contains(textOf(f, "footageTitle"), words) &&
            !contains(textOf(f, "description"), words) && !contains(textOf(f, "originalFileName"), words)) {
          continue;
        }
        out.push_back(forClient(f, false));
      }
      return out;
    });
    newestFirst(items, "createdAt");
    listReply(s, req, reply, std::move(items));
  });

  // A clip's thumbnail: only for the reference and folder the listing gave.
  s.Route("GET", "/api/([^/]+)/thumbnail/([^/]+)", "thumbnail", [](Server& s, const Request& req, Reply& reply) {
    auto me = s.Authorize(req, reply, req.params[0]);
    if (!me) return;
    const std::string& id = req.params[1];
    auto found = s.WithState([&](State& st) -> std::optional<base::ojson> {
      for (const auto& f : st.footage) {
        if (textOf(f, "footageId") == id && (textOf(f, "ownerId") == me->id || curates(f, me->id))) return f;
      }
      return std::nullopt;
    });
    if (!found || textOf(*found, "thumbnail").empty() || req.Query("thumbnail") != textOf(*found, "thumbnail") ||
        req.Query("folder") != std::to_string(numberOf(*found, "folder"))) {
      reply.Message(404, "Thumbnail not found");
      return;
    }
    std::string kind = textOf(*found, "thumbnailKind");
    if (auto own = uploadedMedia(s, id, "thumb.jpg"); own && kind == "uploaded") {
      std::ifstream in(*own, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      reply.status = 200;
      reply.contentType = "image/jpeg";
      reply.body = bytes.str();
      return;
    }
    reply.status = 200;
    reply.contentType = "image/jpeg";
    reply.body = kind == "broken" ? std::string("\xff\xd8\xff\xe0 this is not a picture") : thumbnailJPEG(id, kind == "flat");
  });

  // A clip's preview video, made once with ffmpeg and kept.
  s.Route("GET", "/api/member/([^/]+)/footage/([^/]+)/getVideo", "preview", [](Server& s, const Request& req, Reply& reply) {
    auto me = s.Authorize(req, reply, req.params[0]);
    if (!me) return;
    const std::string& id = req.params[1];
    bool pending = false;
    bool known = s.WithState([&](State& st) {
      for (const auto& f : st.footage) {
        if (textOf(f, "footageId") == id && (textOf(f, "ownerId") == me->id || curates(f, me->id))) {
          const base::ojson* p = base::Find(f, "picturesPending");
          pending = p && p->is_boolean() && p->get<bool>();
          return true;
        }
      }
      return false;
    });
    if (!known) {
      reply.Message(404, "Footage not found");
      return;
    }
    if (pending) {
      reply.Message(404, "The preview is still being made.");
      return;
    }
    // An uploaded clip's preview is made from its own file.
    auto own = uploadedMedia(s, id, "preview.mp4");
    auto file = own ? base::Result<std::string>(own->string())
                    : previewFile(fs::path(s.CAFile()).parent_path().string(), id);
    if (!file) {
      reply.Message(500, file.error().Text());
      return;
    }
    std::ifstream in(*file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    reply.status = 200;
    reply.contentType = "video/mp4";
    reply.body = bytes.str();
  });

  // A clip's keywords, as the metadata request gives them.
  s.Route("GET", "/api/member/([^/]+)/footage/([^/]+)/request-metadata", "keywords",
          [](Server& s, const Request& req, Reply& reply) {
            auto me = s.Authorize(req, reply, req.params[0]);
            if (!me) return;
            const std::string& id = req.params[1];
            auto found = s.WithState([&](State& st) -> std::optional<base::ojson> {
              for (const auto& f : st.footage) {
                if (textOf(f, "footageId") == id && (textOf(f, "ownerId") == me->id || curates(f, me->id))) return f;
              }
              return std::nullopt;
            });
            if (!found) {
              reply.Message(404, "Footage not found");
              return;
            }
            const base::ojson* k = base::Find(*found, "keywords");
            reply.JSON({{"success", true},
                        {"data", {{"keywords", k && k->is_string() ? *k : base::ojson("")}}},
                        {"message", ""}});
          });

  // The uploads of this week (from Monday, UTC) and this month.
  s.Route("GET", "/api/member/([^/]+)/workspace/count-uploaded", "uploadCount",
          [](Server& s, const Request& req, Reply& reply) {
            auto me = s.Authorize(req, reply, req.params[0]);
            if (!me) return;
            base::Time now = base::Time::Now().UTC();
            auto f = now.Fields();
            int64_t today = base::DaysFromCivil(f.year, f.month, f.day);
            int64_t weekday = (today + 3) % 7;  // 1970-01-01 was a Thursday; Monday is 0
            base::Time weekStart = base::Time::FromUnix((today - weekday) * 86400);
            base::Time monthStart = base::Time::Date(f.year, f.month, 1);
            int64_t week = 0, month = 0;
            if (const base::ojson* extra = base::Find(me->raw, "uploadsElsewhere"); extra && extra->is_object()) {
              week = numberOf(*extra, "week");
              month = numberOf(*extra, "month");
            }
            s.WithState([&](State& st) {
              for (const auto& item : st.footage) {
                if (textOf(item, "ownerId") != me->id) continue;
                base::Time created = timeOf(item, "createdAt");
                if (!created.Before(weekStart)) week++;
                if (!created.Before(monthStart)) month++;
              }
            });
            reply.JSON({{"success", true}, {"data", {{"weekCount", week}, {"monthCount", month}}}});
          });

  // Earnings per month between two days, inside the envelope.
  s.Route("GET", "/api/member/([^/]+)/earningSummary", "earnings", [](Server& s, const Request& req, Reply& reply) {
    auto me = s.Authorize(req, reply, req.params[0]);
    if (!me) return;
    if (req.Query("type") != "footage" || req.Query("period") != "other") {
      reply.Message(400, "Unsupported earnings query");
      return;
    }
    auto from = base::ParseDate(req.Query("fromDate"));
    auto to = base::ParseDate(req.Query("toDate"));
    if (!from || !to) {
      reply.Message(400, "fromDate and toDate are required");
      return;
    }
    std::string first = base::FormatDate(*from).substr(0, 7), last = base::FormatDate(*to).substr(0, 7);
    base::ojson items = base::ojson::array();
    if (const base::ojson* e = base::Find(me->raw, "earnings"); e && e->is_array()) {
      for (const auto& m : *e) {
        std::string period = textOf(m, "period");
        if (period >= first && period <= last) items.push_back(m);
      }
    }
    s.Envelope(reply, {{"items", items}});
  });
}

}  // namespace standin
