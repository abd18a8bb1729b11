/*
 * Builds the bodies of clip changes, sends them and turns each reply into a status or a value. An
 * operation gets the account client, checks every clip while it builds one body for the whole
 * list, and sends only if all of them pass. Metadata and curation saves wrap their payload with
 * envelopedBody; the other bodies are plain JSON. Workspace and batch changes go through
 * writeRequest and readPlain, while the curation calls use sendGated and refused.
 */
#include "portal/writes.hpp"

#include "base/unicode.hpp"
#include "portal/envelope.hpp"
#include "portal/errors.hpp"
#include "portal/jsontext.hpp"
#include "portal/keywords.hpp"
#include "portal/replies.hpp"
#include "portal/session.hpp"

namespace portal {

namespace {

constexpr std::string_view kIncomplete = "clip data is incomplete; refresh and try again";
constexpr size_t kBatchListCap = 1 << 20;

std::string joined(const std::vector<std::string>& keywords) {
  std::string out;
  for (const auto& k : keywords) {
    if (!out.empty()) out += ',';
    out += k;
  }
  return out;
}

base::ojson dateOrNull(const base::Time& t) {
  if (t.IsZero()) return nullptr;
  return base::FormatDate(t);
}

// writeRequest is a change by the write rule, not gated.
portalRequest writeRequest(std::string method, std::string url, std::string body) {
  portalRequest req;
  req.method = std::move(method);
  req.URL = std::move(url);
  req.body = std::move(body);
  req.failureText = kChangeFailure;
  return req;
}

// envelopedBody wraps a payload as {"data": envelope text}.
base::Result<std::string> envelopedBody(const accountClient& c, const std::string& payload) {
  auto envelope = encodeCryptoJS(payload, c.settings().passphrase);
  // The encoder's own error is dropped; the caller gets this fixed text.
  if (!envelope) return base::Failf("could not encode update");
  return base::Compact(base::ojson{{"data", *envelope}});
}

// plainReply decodes a write's reply: "success" (absent, or a boolean),
// "message" (absent, null or a text); none when it is not that.
struct plainReply {
  // Three states matter: true, false and not given. UpdateMetadata treats a missing flag
  // differently from false.
  std::optional<bool> success;
  std::string message;
  base::ojson value;
};
std::optional<plainReply> readPlain(std::string_view body) {
  auto v = base::ParseOrdered(base::TrimSpace(body));
  if (!v || !v->is_object()) return std::nullopt;
  plainReply out;
  // A null flag counts as absent, but any other non-boolean, such as the text "true", makes the
  // whole reply unreadable.
  if (const base::ojson* s = base::Find(*v, "success"); s && !s->is_null()) {
    if (!s->is_boolean()) return std::nullopt;
    out.success = s->get<bool>();
  }
  if (const base::ojson* m = base::Find(*v, "message"); m && !m->is_null()) {
    if (!m->is_string()) return std::nullopt;
    out.message = m->get<std::string>();
  }
  // Comes last because Find's pointers lead into v: the message has to be copied out before v is
  // moved from.
  out.value = std::move(*v);
  return out;
}

// idValue is an id member of the raw item as the portal gave it (a text
// or a number); none when it is anything else.
std::optional<base::ojson> idValue(const base::ojson& raw, std::string_view key) {
  // A missing or null member gives an empty text, not none, so the caller decides whether that
  // matters; Submit insists on footageId alone. Numbers keep their type: 17 goes back as 17, not
  // as "17".
  const base::ojson* v = base::Find(raw, key);
  if (!v || v->is_null()) return base::ojson("");
  if (v->is_string() || v->is_number_integer() || v->is_number_unsigned()) return *v;
  return std::nullopt;
}

}  // namespace

base::Result<std::string> updatePayload(const Footage& footage, const MetadataEdit& edit) {
  if (!footage.raw.is_object()) return base::Fail(base::Error(std::string(kIncomplete)));
  base::ojson out = footage.raw;
  std::vector<std::string> keywords = cleanKeywords(edit.Keywords);
  out["footageTitle"] = base::TrimSpace(edit.Title);
  out["description"] = base::TrimSpace(edit.Description);
  // The same cleaned keywords go out in two shapes: "sea,sky" as one text here and as an array in
  // keyword_list.
  out["keywords"] = joined(keywords);
  out["keyword_list"] = keywords;
  out.erase("noteToOwner");
  // erase returns the next position, so the loop steps on only when nothing was removed. The sweep
  // runs before apply, so nulls from the raw item go while whatever apply writes stays.
  for (auto it = out.begin(); it != out.end();) {
    if (it->is_null()) it = out.erase(it);
    else ++it;
  }
  static_cast<const Details&>(edit).apply(out);
  return base::Compact(out);
}

base::Result<std::string> curationPayload(const Footage& footage, const CurationEdit& edit) {
  if (footage.ID.empty() || !footage.raw.is_object()) return base::Fail(base::Error(std::string(kIncomplete)));
  const base::ojson& raw = footage.raw;
  Details d = edit.Normalized();
  // A flag that is missing from the raw item, or isn't a boolean there, goes out as false.
  auto flag = [&](std::string_view key) {
    const base::ojson* v = base::Find(raw, key);
    return v && v->is_boolean() ? v->get<bool>() : false;
  };
  // Unlike flag, this hands the member on with its type and value, and gives null when the item
  // lacks it.
  auto asListed = [&](std::string_view key) -> base::ojson {
    const base::ojson* v = base::Find(raw, key);
    return v ? *v : base::ojson(nullptr);
  };
  base::ojson out = base::ojson::object();
  // An ID of zero or less is sent as null.
  out["categoryId"] = d.CategoryID > 0 ? base::ojson(d.CategoryID) : base::ojson(nullptr);
  out["isCaptionInLang"] = flag("isCaptionInLang");
  out["isDescInLang"] = flag("isDescInLang");
  out["isKeywordsInLang"] = flag("isKeywordsInLang");
  out["keyword_list"] = cleanKeywords(edit.Keywords);
  out["footageTitle"] = base::TrimSpace(edit.Title);
  out["description"] = base::TrimSpace(edit.Description);
  out["shootingLocation"] = d.ShootingCountry;
  out["shootingDate"] = dateOrNull(d.ShootingDate);
  out["editorial"] = d.Editorial;
  out["editorialCity"] = d.EditorialCity;
  out["editorialState"] = d.EditorialState;
  out["editorialCountry"] = d.EditorialCountry;
  out["editorialText"] = d.EditorialText;
  // Without an editorial date the epoch day goes out, not the null that shootingDate gets.
  out["editorialDate"] = d.EditorialDate.IsZero() ? base::ojson("1970-01-01") : dateOrNull(d.EditorialDate);
  out["secondaryCategoryId"] = asListed("secondaryCategoryId");
  out["noteToOwner"] = base::TrimSpace(edit.NoteToOwner);
  out["batchName"] = asListed("batchName");
  // The raw item's "documents" go back under the name "releases", and the member is left out when
  // the item has none.
  if (const base::ojson* docs = base::Find(raw, "documents")) out["releases"] = *docs;
  // These switches are fixed at false; nothing in the edit can turn them on.
  for (const char* key : {"applyKeywordsToBatch", "applyDescriptionToBatch", "applyEditorialToBatch",
                          "applyCategoryToBatch", "applySecondaryCategoryToBatch", "applyNoteToOwnerToBatch",
                          "applyReleases", "applyFootageTitle", "applyShootingLocation", "applyShootingDate"}) {
    out[key] = false;
  }
  return base::Compact(out);
}

// ---- batches ----

base::Result<std::vector<std::string>> Session::BatchNames(const base::Context& ctx) const {
  auto client = this->client();
  if (!client) return base::Fail(client.error());
  const accountClient& c = **client;
  auto got = c.get(ctx, c.base() + "/footage/getListBatchName?type=submit", "application/json", kBatchListCap);
  if (!got) return base::Fail(got.error());
  auto reply = base::ParseOrdered(openedReply(got->body));
  bool success = false;
  if (!reply || !reply->is_object() || !base::Read(*reply, "success", success) || !success) {
    return base::Failf("portal returned an unrecognized batch list");
  }
  std::vector<std::string> names;
  const base::ojson* data = base::Find(*reply, "data");
  // A successful reply without a data array counts as no batches, not as an error.
  if (!data || !data->is_array()) return names;
  for (const auto& item : *data) {
    if (!item.is_object()) continue;
    const base::ojson* name = base::Find(item, "name");
    const base::ojson* value = base::Find(item, "value");
    if (!name || !name->is_string()) continue;
    std::string trimmed = base::TrimSpace(name->get<std::string>());
    // An entry needs both a name and a value, though only the name is returned. A null or blank
    // value drops it, while a number passes: {"name": "Alps", "value": 0} gives "Alps".
    if (trimmed.empty() || !value || value->is_null()) continue;
    if (value->is_string() && base::TrimSpace(value->get<std::string>()).empty()) continue;
    names.push_back(std::move(trimmed));
  }
  return names;
}

base::Status Session::SetBatch(const base::Context& ctx, std::string_view name,
                               const std::vector<std::string>& footageIDs) const {
  std::string batch = base::TrimSpace(name);
  if (batch.empty() || footageIDs.empty()) return base::Failf("batch name and clips are required");
  auto client = this->client();
  if (!client) return base::Fail(client.error());
  const accountClient& c = **client;
  base::ojson body = {{"batchName", batch}, {"footageIds", footageIDs}};
  // apiBase is joined without a slash, while base() elsewhere is given one, so apiBase has to end
  // in a slash.
  std::string url = c.apiBase() + "footage/" + pathSegment(c.memberID()) + "/createBatch";
  std::string last;
  // The first request goes without isConfirm. If the portal answers with a message instead of
  // success, the same body is sent once more with isConfirm set, which is why it is serialized
  // inside the loop. A send error or an unreadable reply ends the call at once, with no second
  // try.
  for (int attempt = 0; attempt < 2; attempt++) {
    auto sent = c.write(ctx, writeRequest("POST", url, base::Compact(body)));
    if (!sent) return base::Fail(sent.error());
    auto reply = readPlain(openedReply(*sent));
    if (!reply) return base::Failf("portal returned an unrecognized batch response");
    if (reply->success.value_or(false)) return {};
    // Without a message there is no second request. If only the second reply lacks one, last still
    // holds the first reply's message for the error.
    if (reply->message.empty()) break;
    last = reply->message;
    body["isConfirm"] = true;
  }
  return base::Fail(portalError(last, "portal didn't set the batch"));
}

// ---- Workspace clips ----

base::Result<std::string> Session::UpdateMetadata(const base::Context& ctx, const portal::Footage& footage,
                                                  const MetadataEdit& edit) const {
  auto client = this->client();
  if (!client) return base::Fail(client.error());
  const accountClient& c = **client;
  auto payload = updatePayload(footage, edit);
  if (!payload) return base::Fail(payload.error());
  auto body = envelopedBody(c, *payload);
  if (!body) return base::Fail(body.error());
  auto sent = c.write(ctx, writeRequest("PUT", c.base() + "/footage/" + pathSegment(footage.ID), *body));
  if (!sent) return base::Fail(sent.error());
  // This reply is read directly, without the openedReply step the batch calls need.
  auto reply = readPlain(*sent);
  if (!reply) return base::Failf("portal returned an unrecognized save response");
  std::string status;
  if (const base::ojson* data = base::Find(reply->value, "data"); data && data->is_object()) {
    status = jsonText(base::Find(*data, "transitionStatus"));
  }
  // An explicit false is a refusal even when a status came along. An absent flag is accepted only
  // with a transitionStatus; true is accepted without one, and the returned status is then empty.
  if (reply->success && !*reply->success) return base::Fail(portalError(reply->message, "the portal rejected the change"));
  if (!reply->success && status.empty()) {
    return base::Fail(portalError(reply->message, "the portal didn't confirm the change"));
  }
  return status;
}

base::Status Session::Submit(const base::Context& ctx, const std::vector<portal::Footage>& footage) const {
  auto client = this->client();
  if (!client) return base::Fail(client.error());
  const accountClient& c = **client;
  base::ojson refs = base::ojson::array();
  // IDs come from the raw item, not from f.ID, so they go back in the type the portal gave. One
  // clip without a usable footageId stops the whole submission, while an empty memberId or
  // uploadedBy passes.
  for (const auto& f : footage) {
    if (!f.raw.is_object()) return base::Fail(base::Error(std::string(kIncomplete)));
    auto id = idValue(f.raw, "footageId");
    auto member = idValue(f.raw, "memberId");
    auto uploader = idValue(f.raw, "uploadedBy");
    if (!id || !member || !uploader || jsonText(*id).empty()) return base::Fail(base::Error(std::string(kIncomplete)));
    refs.push_back(base::ojson{{"footageId", *id}, {"memberId", *member}, {"uploadedBy", *uploader}});
  }
  // An empty list skips the loop above, so it is caught here before an empty array could be sent.
  if (footage.empty()) return base::Failf("no clips selected");
  auto sent = c.write(ctx, writeRequest("PUT", c.base() + "/footages", base::Compact(refs)));
  if (!sent) return base::Fail(sent.error());
  auto reply = readPlain(*sent);
  if (!reply) return base::Failf("portal returned an unrecognized submit response");
  // A missing flag counts as failure here, unlike in UpdateMetadata.
  if (reply->success.value_or(false)) return {};
  return base::Fail(portalError(reply->message, "the portal did not accept the submission"));
}

base::Status Session::Delete(const base::Context& ctx, const std::vector<portal::Footage>& footage) const {
  auto client = this->client();
  if (!client) return base::Fail(client.error());
  const accountClient& c = **client;
  base::ojson refs = base::ojson::array();
  for (const auto& f : footage) {
    if (f.ID.empty()) return base::Failf("clip has no RuvirIve ID");
    refs.push_back(base::ojson{{"footageId", f.ID}});
  }
  if (footage.empty()) return base::Failf("no clips selected");
  // This is the same address Submit uses. Only the method, POST instead of PUT, and the shape of
  // the entries tell a deletion from a submission.
  auto sent = c.write(ctx, writeRequest("POST", c.base() + "/footages", base::Compact(refs)));
  if (!sent) return base::Fail(sent.error());
  auto reply = readPlain(*sent);
  if (!reply) return base::Failf("portal returned an unrecognized delete response");
  if (reply->success.value_or(false)) return {};
  return base::Fail(portalError(reply->message, "the portal could not delete the clip"));
}

// ---- curation ----

base::Status Session::UpdateCuration(const base::Context& ctx, const portal::Footage& footage,
                                     const CurationEdit& edit) const {
  auto client = this->client();
  if (!client) return base::Fail(client.error());
  const accountClient& c = **client;
  auto payload = curationPayload(footage, edit);
  if (!payload) return base::Fail(payload.error());
  auto body = envelopedBody(c, *payload);
  if (!body) return base::Fail(body.error());
  auto sent = c.sendGated(ctx, "POST", c.base() + "/curationFootage/" + pathSegment(footage.ID), *body);
  if (!sent) return base::Fail(sent.error());
  // refused yields an error only when the reply is a refusal; the fixed text is handed in for it
  // to use.
  if (auto err = refused(*sent, "the portal rejected the change")) return base::Fail(*err);
  return {};
}

base::Status Session::RefuseCuration(const base::Context& ctx, const std::vector<portal::Footage>& footage,
                                     std::string_view reason) const {
  // Trimmed and checked before the client is fetched, so a blank reason fails first.
  std::string why = base::TrimSpace(reason);
  if (why.empty()) return base::Failf("say why, so the owner knows what to fix");
  auto client = this->client();
  if (!client) return base::Fail(client.error());
  const accountClient& c = **client;
  base::ojson items = base::ojson::array();
  for (const auto& f : footage) {
    // The whole raw item goes into the request, so null, {} and [] are turned away as having
    // nothing to send back.
    bool empty = f.raw.is_null() || ((f.raw.is_object() || f.raw.is_array()) && f.raw.empty());
    if (f.ID.empty() || empty) return base::Fail(base::Error(std::string(kIncomplete)));
    items.push_back(f.raw);
  }
  if (footage.empty()) return base::Failf("no clips selected");
  base::ojson body = {{"message", why}, {"footages", std::move(items)}};
  auto sent = c.sendGated(ctx, "PUT", c.base() + "/footages/refuse", base::Compact(body));
  if (!sent) return base::Fail(sent.error());
  if (auto err = refused(*sent, "the portal didn't refuse the clips")) return base::Fail(*err);
  return {};
}

}  // namespace portal
