// The endpoints that change clips: metadata saves, batches, submission,
// deletion and the curator's saves and refusals.
//
// Batches are kept in State::batches as {"memberId", "name", "value",
// "createdAt"}; a batch name that clips carry but that has no record is
// offered too.
#include <regex>
#include <set>

#include "base/time.hpp"
#include "base/unicode.hpp"
#include "tools/portal-standin/internal.hpp"

namespace standin {

namespace {

// Reads one member as trimmed text. Integers become their decimal digits, so an id held as 42 and
// one held as "42" compare equal throughout these handlers. A missing member, null, boolean,
// fraction, list or object all give "", so callers can't tell absent from blank and treat both as
// not set.
std::string textOf(const base::ojson& v, std::string_view key) {
  const base::ojson* x = base::Find(v, key);
  if (!x) return "";
  if (x->is_string()) return base::TrimSpace(x->get<std::string>());
  if (x->is_number_integer()) return std::to_string(x->get<int64_t>());
  return "";
}

// The same conversion as textOf for a value already in hand, such as an entry of a footageIds
// list.
std::string idText(const base::ojson& v) {
  if (v.is_string()) return base::TrimSpace(v.get<std::string>());
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  return "";
}

// Curation is allowed unless the member record says otherwise: only a canCurate that is the
// boolean false denies it. A missing member or one of another type leaves the right in place.
bool canCurate(const Member& m) {
  const base::ojson* can = base::Find(m.raw, "canCurate");
  return !(can && can->is_boolean() && !can->get<bool>());
}

// Tells whether the member is among the clip's curators. Owning the clip rules it out, even if the
// owner's id stands in the list. Entries that aren't objects are passed over.
bool curates(const base::ojson& item, std::string_view memberID) {
  const base::ojson* curators = base::Find(item, "curators");
  if (!curators || !curators->is_array() || textOf(item, "ownerId") == memberID) return false;
  for (const auto& c : *curators) {
    if (c.is_object() && textOf(c, "id") == memberID) return true;
  }
  return false;
}

// The name used in messages to the member: the title, or the original file name while the title is
// blank. It can still be empty when neither is set.
std::string nameOf(const base::ojson& item) {
  std::string name = textOf(item, "footageTitle");
  return name.empty() ? textOf(item, "originalFileName") : name;
}

// Counts the comma-separated parts that hold more than blanks, so "sea, ,sky," gives 2. Repeated
// keywords are counted each time.
size_t keywordCount(const base::ojson& item) {
  size_t n = 0;
  std::string text = textOf(item, "keywords");
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    // With no comma left, comma is npos and substr takes the whole rest, so the last keyword is
    // counted before the next line empties rest and ends the loop.
    n += !base::TrimSpace(rest.substr(0, comma)).empty();
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return n;
}

// ready: title, description, category and five keywords are set.
bool ready(const base::ojson& item) {
  // The category must be a JSON number above zero. A category held as text doesn't count here,
  // even if it holds digits.
  const base::ojson* cat = base::Find(item, "categoryId");
  bool category = cat && cat->is_number() && cat->get<double>() > 0;
  return !textOf(item, "footageTitle").empty() && !textOf(item, "description").empty() && category &&
         keywordCount(item) >= 5;
}

// The metadata members a save or a curator's edit may change.
constexpr std::string_view kMetadata[] = {"footageTitle",     "description",    "categoryId",      "editorial",
                                          "editorialText",    "editorialCity",  "editorialState",  "editorialCountry",
                                          "editorialDate",    "shootingLocation", "shootingDate"};

// keywordsOf is the keyword text of a payload: "keywords", else the list.
std::optional<std::string> keywordsOf(const base::ojson& payload) {
  // A text under "keywords" wins over the list. The result is nullopt only when the payload has
  // neither form, which lets applyMetadata keep the stored keywords; an empty text or an empty
  // list is a real value and clears them.
  if (const base::ojson* k = base::Find(payload, "keywords"); k && k->is_string()) return k->get<std::string>();
  if (const base::ojson* l = base::Find(payload, "keyword_list"); l && l->is_array()) {
    std::string out;
    for (const auto& k : *l) {
      if (!k.is_string()) continue;
      // The comma depends on the text built so far, not on the position: ["", "sea"] gives "sea",
      // while ["sea", "", "sky"] gives "sea,,sky". metadataProblem joins by the same rule, so the
      // two must be changed together.
      if (!out.empty()) out += ",";
      out += k.get<std::string>();
    }
    return out;
  }
  return std::nullopt;
}

// dateProblem says what is wrong with a date member of a payload: it must
// be a calendar day written year-month-day or, when nullable, null.
std::string dateProblem(const base::ojson& payload, std::string_view key, bool nullable) {
  const base::ojson* v = base::Find(payload, key);
  // A missing member is refused even when nullable is set; a client that wants no date has to send
  // null explicitly.
  if (!v) return fmt::format("\"{}\" is missing.", key);
  if (v->is_null() && nullable) return "";
  static const std::regex day(R"(^[0-9]{4}-[0-9]{2}-[0-9]{2}$)");
  // The pattern fixes the digits and dashes, so 2024-3-5 fails before parsing, and ParseDate then
  // has to accept the text as well. The type test comes first because get<std::string> throws on a
  // value that isn't text.
  if (!v->is_string() || !std::regex_match(v->get<std::string>(), day) || !base::ParseDate(v->get<std::string>())) {
    return fmt::format("\"{}\" is not a date written year-month-day.", key);
  }
  return "";
}

// keywordListProblem says what is wrong with a payload's "keyword_list":
// it must be a list of texts.
std::string keywordListProblem(const base::ojson& payload) {
  const base::ojson* l = base::Find(payload, "keyword_list");
  if (!l || !l->is_array()) return "\"keyword_list\" is missing.";
  for (const auto& k : *l) {
    if (!k.is_string()) return "\"keyword_list\" holds something other than texts.";
  }
  return "";
}

// metadataProblem says what is wrong with a Workspace clip's metadata
// save: both dates in their form, and the keywords both as one text and as
// the same list.
std::string metadataProblem(const base::ojson& payload) {
  // Both dates may be null here, while a curator's save demands a real editorialDate.
  for (std::string_view key : {"shootingDate", "editorialDate"}) {
    if (std::string why = dateProblem(payload, key, true); !why.empty()) return why;
  }
  if (std::string why = keywordListProblem(payload); !why.empty()) return why;
  const base::ojson* k = base::Find(payload, "keywords");
  if (!k || !k->is_string()) return "\"keywords\" is missing.";
  std::string joined;
  // Find can be dereferenced and each entry read as text without a check only because
  // keywordListProblem has already passed. Keep that call ahead of this loop.
  for (const auto& w : *base::Find(payload, "keyword_list")) {
    if (!joined.empty()) joined += ",";
    joined += w.get<std::string>();
  }
  // The comparison is exact, with no trimming: "sea, sky" against ["sea", "sky"] is refused,
  // because the list joins to "sea,sky".
  if (k->get<std::string>() != joined) return "\"keywords\" and \"keyword_list\" differ.";
  return "";
}

// curationProblem says what is wrong with a curator's save: the keywords
// as a list, the shooting date in its form or null, the editorial date in
// its form.
std::string curationProblem(const base::ojson& payload) {
  if (std::string why = dateProblem(payload, "shootingDate", true); !why.empty()) return why;
  // The false makes null a problem for editorialDate, unlike the line above for shootingDate.
  if (std::string why = dateProblem(payload, "editorialDate", false); !why.empty()) return why;
  return keywordListProblem(payload);
}

// Copies the editable members that the payload holds into the stored clip. An absent member keeps
// its stored value, while one sent as null is stored as null. Values are not checked here, so
// callers run metadataProblem or curationProblem first and call this inside WithState.
void applyMetadata(base::ojson& item, const base::ojson& payload) {
  for (std::string_view key : kMetadata) {
    if (const base::ojson* v = base::Find(payload, key)) item[std::string(key)] = *v;
  }
  if (auto k = keywordsOf(payload)) item["keywords"] = *k;
  item["updatedAt"] = base::FormatRFC3339(base::Time::Now().UTC());
}

std::string now() { return base::FormatRFC3339(base::Time::Now().UTC()); }

// batchList is the member's batches, records first, then names clips carry.
base::ojson batchList(State& st, std::string_view memberID) {
  base::ojson out = base::ojson::array();
  // Holds lower-cased names across both loops, so "Beach" and "beach" are offered once, in the
  // spelling met first. As the records are read first, their spelling and value win over a name
  // found on a clip.
  std::set<std::string> seen;
  for (const auto& b : st.batches) {
    if (textOf(b, "memberId") != memberID) continue;
    std::string name = textOf(b, "name");
    if (!seen.insert(base::ToLower(name)).second) continue;
    const base::ojson* value = base::Find(b, "value");
    // A record without a value falls back to its name, the same form used for names that only
    // clips carry.
    out.push_back({{"name", name}, {"value", value ? *value : base::ojson(name)}});
  }
  for (const auto& f : st.footage) {
    if (textOf(f, "ownerId") != memberID) continue;
    std::string name = textOf(f, "batchName");
    if (name.empty() || !seen.insert(base::ToLower(name)).second) continue;
    out.push_back({{"name", name}, {"value", name}});
  }
  return out;
}

}  // namespace

// Registers the routes on the server. Handlers call Authorize first and return at once if it
// yields no member. Those that change clips do all their checks before the first write inside one
// WithState call, so a refused request leaves the state as it was. A return within that lambda
// leaves only the lambda, so the outcome is carried out in variables such as problem, and the
// reply is written afterwards.
void addWrites(Server& s) {
  // A Workspace clip's metadata: the portal's own object with the edit in it.
  s.Route("PUT", "/api/member/([^/]+)/footage/([^/]+)", "saveMetadata", [](Server& s, const Request& req, Reply& reply) {
    auto me = s.Authorize(req, reply, req.params[0]);
    if (!me) return;
    auto payload = s.Open(req);
    if (!payload || !payload->is_object()) {
      reply.Message(400, "The change could not be read.");
      return;
    }
    const std::string& id = req.params[1];
    // These live outside the lambda so that it can fill them in. The code stays 400 for each
    // refusal except a clip that can't be found in the member's Workspace, which turns it into
    // 404.
    std::string problem = metadataProblem(*payload), status;
    int code = 400;
    if (!problem.empty()) {
      reply.Message(code, problem);
      return;
    }
    s.WithState([&](State& st) {
      base::ojson* item = findFootage(st, id);
      // An unknown clip, another member's clip and one that has left the Workspace get the same
      // answer, so the reply doesn't tell them apart.
      if (!item || textOf(*item, "ownerId") != me->id || textOf(*item, "stage") != "workspace") {
        problem = "The clip is not in your Workspace.";
        code = 404;
        return;
      }
      // Everything the listing gave must come back, bar the note and nulls.
      for (const auto& [key, value] : item->items()) {
        // Besides nulls and the note, three further members need not come back: thumbnailKind,
        // fileSha256 and picturesPending. A new non-null member stored on clips becomes required
        // in each later save unless it is added here.
        if (value.is_null() || key == "noteToOwner" || key == "thumbnailKind" || key == "fileSha256" ||
            key == "picturesPending") {
          continue;
        }
        // Only presence is tested. A changed value for a member outside kMetadata, the keywords
        // and the ids below is accepted but not stored, since applyMetadata doesn't copy it.
        if (!base::Find(*payload, key)) {
          problem = fmt::format("The change is missing \"{}\"; reload the clip and try again.", key);
          return;
        }
      }
      // The identifying members must keep their values. They are compared through idText, so 7 and
      // "7" count as the same. An id the stored clip lacks is ignored, but one stored as null
      // reads as "" and refuses any non-blank id sent for it.
      for (std::string_view key : {"footageId", "memberId", "uploadedBy", "ownerId"}) {
        const base::ojson* sent = base::Find(*payload, key);
        const base::ojson* had = base::Find(*item, key);
        if (sent && had && idText(*sent) != idText(*had)) {
          problem = fmt::format("\"{}\" can't be changed.", key);
          return;
        }
      }
      applyMetadata(*item, *payload);
      // Must follow applyMetadata, because ready judges the stored clip with the edit already in
      // it.
      status = ready(*item) ? "ready" : "pending";
      (*item)["transitionStatus"] = status;
    });
    if (!problem.empty()) {
      reply.Message(code, problem);
      return;
    }
    reply.JSON({{"success", true}, {"message", "Saved"}, {"data", {{"footageId", id}, {"transitionStatus", status}}}});
  });

  // The batch names offered for submitted clips, inside the envelope.
  s.Route("GET", "/api/member/([^/]+)/footage/getListBatchName", "batchNames",
          [](Server& s, const Request& req, Reply& reply) {
            auto me = s.Authorize(req, reply, req.params[0]);
            if (!me) return;
            // The list is built as a value of its own inside WithState, so the envelope can be
            // made after the state is let go.
            base::ojson list = s.WithState([&](State& st) { return batchList(st, me->id); });
            s.Envelope(reply, base::ojson{{"success", true}, {"message", ""}, {"data", std::move(list)}});
          });

  // Putting clips into a batch; an existing name asks to be confirmed.
  s.Route("POST", "/api/footage/([^/]+)/createBatch", "createBatch", [](Server& s, const Request& req, Reply& reply) {
    auto me = s.Authorize(req, reply, req.params[0]);
    if (!me) return;
    auto body = base::ParseOrdered(req.body);
    // ids points into body, so body has to outlive the lambda below that walks it.
    const base::ojson* ids = body && body->is_object() ? base::Find(*body, "footageIds") : nullptr;
    std::string name = body && body->is_object() ? textOf(*body, "batchName") : "";
    if (!ids || !ids->is_array() || ids->empty() || name.empty()) {
      reply.Message(400, "A batch name and clips are required.");
      return;
    }
    bool confirmed = false;
    // A missing isConfirm, or one that isn't a boolean, counts as not confirmed.
    if (const base::ojson* c = base::Find(*body, "isConfirm"); c && c->is_boolean()) confirmed = c->get<bool>();
    std::string problem;
    bool ask = false;
    s.WithState([&](State& st) {
      bool exists = false;
      // Looks through the same list the member is offered, so a name that only clips carry also
      // counts as existing. Letter case is ignored: "beach" finds "Beach".
      for (const auto& b : batchList(st, me->id)) exists = exists || base::EqualFold(textOf(b, "name"), name);
      // Each clip is checked before any is changed, and before the question about an existing
      // name. A request with a foreign clip is therefore refused outright rather than asked to
      // confirm.
      for (const auto& v : *ids) {
        base::ojson* item = findFootage(st, idText(v));
        if (!item || textOf(*item, "ownerId") != me->id) {
          problem = fmt::format("Clip {} is not yours.", idText(v));
          return;
        }
      }
      if (exists && !confirmed) {
        ask = true;
        return;
      }
      if (!exists) {
        // The value is a running number over the records of all members: with three records
        // stored, the new one gets 4. It stays unique as long as records are only appended.
        st.batches.push_back({{"memberId", me->id},
                              {"name", name},
                              {"value", static_cast<int64_t>(st.batches.size()) + 1},
                              {"createdAt", now()}});
      }
      // The lookup can be dereferenced because the loop above found each id within this same
      // WithState call. Clips take the name as typed, so confirming "beach" for an existing
      // "Beach" adds no record and the list still shows one entry.
      for (const auto& v : *ids) (*findFootage(st, idText(v)))["batchName"] = name;
    });
    if (!problem.empty()) {
      reply.JSON({{"success", false}, {"message", problem}});
    } else if (ask) {
      reply.JSON({{"success", false},
                  {"message", fmt::format("A batch named \"{}\" already exists. Add the clips to it?", name)}});
    } else {
      reply.JSON({{"success", true}, {"message", fmt::format("The clips are in the batch \"{}\".", name)}});
    }
  });

  // Submitting Workspace clips for review.
  s.Route("PUT", "/api/member/([^/]+)/footages", "submit", [](Server& s, const Request& req, Reply& reply) {
    auto me = s.Authorize(req, reply, req.params[0]);
    if (!me) return;
    auto refs = base::ParseOrdered(req.body);
    if (!refs || !refs->is_array() || refs->empty()) {
      reply.Message(400, "No clips were sent.");
      return;
    }
    std::string problem;
    s.WithState([&](State& st) {
      // Collects pointers into the stored clips so that the changes can wait until each reference
      // has passed. They stay valid only while no clip is added to or removed from st.footage in
      // between.
      std::vector<base::ojson*> items;
      for (const auto& r : *refs) {
        base::ojson* item = r.is_object() ? findFootage(st, textOf(r, "footageId")) : nullptr;
        // The sender must repeat the clip's memberId and uploadedBy as stored. Both sides go
        // through textOf, so number and text forms match, and a member missing on both sides
        // matches too.
        if (!item || textOf(*item, "ownerId") != me->id || textOf(*item, "stage") != "workspace" ||
            textOf(r, "memberId") != textOf(*item, "memberId") || textOf(r, "uploadedBy") != textOf(*item, "uploadedBy")) {
          problem = "<p>A clip you sent is not in your Workspace.</p>";
          return;
        }
        if (!ready(*item)) {
          // The message is markup, so the clip's name, which the member can set, is escaped before
          // it goes in.
          problem = fmt::format("<p>The clip <b>{}</b> needs a title, a description, a category and at least five "
                                "keywords before it can be submitted.</p>",
                                htmlEscape(nameOf(*item)));
          return;
        }
        items.push_back(item);
      }
      // Runs only when no clip was refused, so a submission goes through whole or not at all. A
      // clip listed twice passes both checks, as its stage changes only here. Leaving the
      // "workspace" stage shuts out further saveMetadata and submit calls, and the false canDelete
      // makes the delete route refuse the clip.
      for (base::ojson* item : items) {
        (*item)["stage"] = "submitted";
        (*item)["transitionStatus"] = "pending review";
        (*item)["approvalStatus"] = "pending";
        (*item)["submissionDate"] = now();
        (*item)["canDelete"] = false;
      }
    });
    if (!problem.empty()) {
      reply.JSON({{"success", false}, {"message", problem}});
      return;
    }
    reply.JSON({{"success", true}, {"message", "Submitted for review"}});
  });

  // Deleting Workspace clips.
  s.Route("POST", "/api/member/([^/]+)/footages", "delete", [](Server& s, const Request& req, Reply& reply) {
    auto me = s.Authorize(req, reply, req.params[0]);
    if (!me) return;
    auto refs = base::ParseOrdered(req.body);
    if (!refs || !refs->is_array() || refs->empty()) {
      reply.Message(400, "No clips were sent.");
      return;
    }
    std::string problem;
    s.WithState([&](State& st) {
      // Ids are gathered first and removed in one go, so one refused clip keeps the others too. A
      // clip sent twice takes up one entry.
      std::set<std::string> gone;
      for (const auto& r : *refs) {
        std::string id = r.is_object() ? textOf(r, "footageId") : "";
        base::ojson* item = findFootage(st, id);
        if (!item || textOf(*item, "ownerId") != me->id) {
          problem = fmt::format("Clip {} was not found.", id);
          return;
        }
        // The canDelete flag decides, not the stage. A missing flag or one that isn't a boolean
        // means the clip stays.
        const base::ojson* can = base::Find(*item, "canDelete");
        if (!can || !can->is_boolean() || !can->get<bool>()) {
          problem = fmt::format("<p>The clip <b>{}</b> can't be deleted.</p>", htmlEscape(nameOf(*item)));
          return;
        }
        gone.insert(id);
      }
      // Rebuilds the list with the remaining clips in their old order. Each id is read before its
      // clip is moved out, and st.footage is replaced at the end because the moved-from entries no
      // longer hold their data. Pointers from findFootage must not be used past this point.
      base::ojson kept = base::ojson::array();
      for (auto& f : st.footage) {
        if (!gone.contains(textOf(f, "footageId"))) kept.push_back(std::move(f));
      }
      st.footage = std::move(kept);
    });
    if (!problem.empty()) {
      reply.JSON({{"success", false}, {"message", problem}});
      return;
    }
    reply.JSON({{"success", true}, {"message", "Deleted"}});
  });

  // A curator's save of a clip assigned to them.
  s.Route("POST", "/api/member/([^/]+)/curationFootage/([^/]+)", "curationSave",
          [](Server& s, const Request& req, Reply& reply) {
            auto me = s.Authorize(req, reply, req.params[0]);
            if (!me) return;
            if (!canCurate(*me)) {
              reply.Message(403, "You do not have curation rights.");
              return;
            }
            auto payload = s.Open(req);
            if (!payload || !payload->is_object()) {
              // The curation routes give their reason under "errMsg", where the member routes use
              // "message"; only the missing-rights answer goes through Message.
              reply.JSON({{"success", false}, {"errMsg", "The change could not be read."}}, 400);
              return;
            }
            if (std::string why = curationProblem(*payload); !why.empty()) {
              reply.JSON({{"success", false}, {"errMsg", why}});
              return;
            }
            std::string problem;
            s.WithState([&](State& st) {
              base::ojson* item = findFootage(st, req.params[1]);
              // Assignment is what counts here; the clip's stage is not looked at.
              if (!item || !curates(*item, me->id)) {
                problem = "This clip is not in your curation queue.";
                return;
              }
              // Has to come before the completeness test below, which reads the stored clip. That
              // test is looser than ready: one keyword is enough, and the category may be text as
              // long as it isn't blank or "0".
              applyMetadata(*item, *payload);
              // Only a text replaces the note. A missing or null noteToOwner leaves the earlier
              // one standing, while an empty text clears it.
              if (const base::ojson* note = base::Find(*payload, "noteToOwner"); note && note->is_string()) {
                (*item)["noteToOwner"] = *note;
              }
              // Complete once title, description, keywords and category are set.
              bool complete = !textOf(*item, "footageTitle").empty() && !textOf(*item, "description").empty() &&
                              !textOf(*item, "keywords").empty() && textOf(*item, "categoryId") != "0" &&
                              !textOf(*item, "categoryId").empty();
              (*item)["curationStatus"] = complete ? "completed" : "partial completed";
            });
            if (!problem.empty()) {
              reply.JSON({{"success", false}, {"errMsg", problem}});
              return;
            }
            reply.JSON({{"success", true}, {"message", "Saved"}});
          });

  // A curator hands clips back to their owners with a reason.
  s.Route("PUT", "/api/member/([^/]+)/footages/refuse", "curationRefuse", [](Server& s, const Request& req, Reply& reply) {
    auto me = s.Authorize(req, reply, req.params[0]);
    if (!me) return;
    if (!canCurate(*me)) {
      reply.Message(403, "You do not have curation rights.");
      return;
    }
    auto body = base::ParseOrdered(req.body);
    const base::ojson* items = body && body->is_object() ? base::Find(*body, "footages") : nullptr;
    // textOf trims the reason, so one made of blanks is refused like a missing one.
    std::string reason = body && body->is_object() ? textOf(*body, "message") : "";
    if (!items || !items->is_array() || items->empty() || reason.empty()) {
      reply.JSON({{"success", false}, {"errMsg", "Say which clips and why."}});
      return;
    }
    std::string problem;
    s.WithState([&](State& st) {
      // Checks first and changes later, as in submit: one clip outside the curator's queue means
      // none is handed back.
      std::vector<base::ojson*> found;
      for (const auto& raw : *items) {
        base::ojson* item = raw.is_object() ? findFootage(st, textOf(raw, "footageId")) : nullptr;
        if (!item || !curates(*item, me->id)) {
          problem = "A clip you sent is not in your curation queue.";
          return;
        }
        found.push_back(item);
      }
      // Emptying curators takes the clip out of the queue, so a later save or refusal by the same
      // curator fails the curates test. Because it happens only in this second loop, a clip listed
      // twice in one request still passes. The reason overwrites any earlier note.
      for (base::ojson* item : found) {
        // Handed back: the owner sees the reason and no curator any more.
        (*item)["curationStatus"] = "refused";
        (*item)["noteToOwner"] = reason;
        (*item)["curators"] = base::ojson::array();
      }
    });
    if (!problem.empty()) {
      reply.JSON({{"success", false}, {"errMsg", problem}});
      return;
    }
    reply.JSON({{"success", true}, {"message", "Returned to the owners"}});
  });
}

}  // namespace standin
