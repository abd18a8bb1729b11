// Release documents: each member's model and property releases, the
// upload form, the model's details, and attaching releases to clips.
//
// A document keeps what the portal lists ("documentId", the agreement
// name, "status", "valid", "rejectedReason", the model's details,
// "FootageDocuments", "canDelete", "createdAt") and what the stand-in adds
// for tests to look at: "ownerId", "fileName", "contentType", "size",
// "sha256", and "locked" for a release the portal won't let go of.
#include <openssl/sha.h>

#include <chrono>

#include "base/time.hpp"
#include "base/unicode.hpp"
#include "tools/portal-standin/internal.hpp"

namespace standin {

namespace {

// 20,971,520 bytes. A file of exactly this size is accepted, and the refusal text in upload
// repeats the limit as 20 MB, so change both together.
constexpr size_t kMaxRelease = 20 * 1024 * 1024;

// A missing key, a value of another type and an empty string all give "", so callers treat the
// three alike.
std::string text(const base::ojson& o, std::string_view key) {
  const base::ojson* v = base::Find(o, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// One non-empty field is enough: upload gives a model release its file name as the agreement name
// and leaves the location empty. Property releases get neither field.
bool isModel(const base::ojson& doc) {
  return !text(doc, "modelAgreementName").empty() || !text(doc, "modelAgreementLocation").empty();
}

// The owner is part of the lookup, so another member's release looks just like one that doesn't
// exist. The pointer leads into st.documents and holds only while the state is locked and no
// document is added or removed.
base::ojson* findDocument(State& st, std::string_view id, std::string_view owner) {
  for (auto& d : st.documents) {
    if (text(d, "documentId") == id && text(d, "ownerId") == owner) return &d;
  }
  return nullptr;
}

// A missing or malformed list counts as no attachments.
size_t attachments(const base::ojson& doc) {
  const base::ojson* list = base::Find(doc, "FootageDocuments");
  return list && list->is_array() ? list->size() : 0;
}

// A document without the flag is not locked. The type is tested first because get would throw on a
// value that is not a boolean.
bool locked(const base::ojson& doc) {
  const base::ojson* v = base::Find(doc, "locked");
  return v && v->is_boolean() && v->get<bool>();
}

// canDelete is derived from the lock and the attachments, so this has to run after
// FootageDocuments changes. With one clip attached it is false; once that clip is gone it is true,
// unless the document is locked.
void settle(base::ojson& doc) { doc["canDelete"] = !locked(doc) && attachments(doc) == 0; }

// detach takes the clip off the document; true when it was on it.
bool detach(base::ojson& doc, std::string_view clip) {
  // Find comes first because operator[] on its own would add a null FootageDocuments to a document
  // without one.
  base::ojson* list = base::Find(doc, "FootageDocuments") ? &doc["FootageDocuments"] : nullptr;
  if (!list || !list->is_array()) return false;
  size_t before = list->size();
  base::ojson kept = base::ojson::array();
  for (auto& a : *list) {
    const base::ojson* id = base::Find(a, "footageId");
    // Ids are compared as text, because the clip comes from the request's path. An entry without a
    // footageId can't be matched and is kept.
    if (!id || footageIDText(*id) != clip) kept.push_back(a);
  }
  *list = std::move(kept);
  settle(doc);
  return list->size() != before;
}

// Gives 64 lowercase digits for the 32 bytes of the hash. The 02 in the format keeps leading
// zeros: the byte 5 becomes "05".
std::string sha256Hex(std::string_view bytes) {
  unsigned char h[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), h);
  std::string out;
  for (unsigned char c : h) out += fmt::format("{:02x}", c);
  return out;
}

// The clock is cut to whole seconds first, so two uploads within the same second can carry the
// same createdAt.
std::string nowText() {
  return base::FormatRFC3339(base::Time::FromSys(std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now())));
}

// ---- the upload form ----

struct formPart {
  std::string name;
  // Unset for a plain form field. upload tells the file from the fields by this.
  std::optional<std::string> filename;
  std::string contentType;
  std::string content;
};

// quoted reads a quoted header value with backslash escapes.
std::string quoted(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    // The character after a backslash is taken literally, so \" becomes a quote. A lone backslash
    // at the end is kept.
    if (s[i] == '\\' && i + 1 < s.size()) {
      out += s[++i];
    } else {
      out += s[i];
    }
  }
  return out;
}

// dispositionParam is a parameter of a Content-Disposition value.
std::optional<std::string> dispositionParam(std::string_view value, std::string_view param) {
  // The leading "; " keeps a search for name from matching inside filename=. It also means that
  // parameters must be separated by exactly a semicolon and one space.
  std::string key = "; " + std::string(param) + "=";
  size_t at = value.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = value.substr(at + key.size());
  // An unquoted value runs to the next semicolon, or to the end when there is none.
  if (!rest.starts_with('"')) return std::string(rest.substr(0, rest.find(';')));
  // Starts after the opening quote and steps over escaped characters, so \" doesn't end the value.
  // For "abc" the closing quote is at 4 and the 3 characters before it are returned. A value that
  // is never closed counts as missing.
  for (size_t i = 1; i < rest.size(); i++) {
    if (rest[i] == '\\') {
      i++;
    } else if (rest[i] == '"') {
      return quoted(rest.substr(1, i - 1));
    }
  }
  return std::nullopt;
}

// Strict on purpose of one rule: a form is accepted whole or not at all. The server rebuilds a
// multipart body before it gets here and leaves out the closing delimiter when the form broke off,
// so a truncated upload ends in nullopt instead of a short file.
std::optional<std::vector<formPart>> parseMultipart(std::string_view body, std::string_view contentType) {
  size_t b = contentType.find("boundary=");
  if (!base::TrimSpace(contentType).starts_with("multipart/form-data") || b == std::string_view::npos) return std::nullopt;
  std::string boundary(contentType.substr(b + 9));
  if (boundary.size() > 1 && boundary.front() == '"') boundary = boundary.substr(1, boundary.size() - 2);
  std::string delimiter = "--" + boundary;
  if (!body.starts_with(delimiter)) return std::nullopt;
  std::vector<formPart> parts;
  size_t pos = delimiter.size();
  while (true) {
    // At the top of the loop pos is just past a delimiter. Two dashes there close the form, and
    // whatever follows is not read; a line break starts another part. At the very end of the body
    // substr gives an empty view, which fails the second test.
    if (body.substr(pos, 2) == "--") return parts;
    if (body.substr(pos, 2) != "\r\n") return std::nullopt;
    pos += 2;
    size_t headersEnd = body.find("\r\n\r\n", pos);
    if (headersEnd == std::string_view::npos) return std::nullopt;
    formPart part;
    std::string_view headers = body.substr(pos, headersEnd - pos);
    while (!headers.empty()) {
      size_t eol = headers.find("\r\n");
      std::string_view line = headers.substr(0, eol);
      // The last header line has no line break of its own, since headersEnd points at the blank
      // line's start; the empty view then ends the loop.
      headers = eol == std::string_view::npos ? std::string_view() : headers.substr(eol + 2);
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      // Header names are case-insensitive, so they are lowered before the comparisons below.
      std::string name = base::ToLower(base::TrimSpace(line.substr(0, colon)));
      std::string value = base::TrimSpace(line.substr(colon + 1));
      if (name == "content-disposition") {
        if (!value.starts_with("form-data")) return std::nullopt;
        auto n = dispositionParam(value, "name");
        if (!n) return std::nullopt;
        part.name = *n;
        part.filename = dispositionParam(value, "filename");
      } else if (name == "content-type") {
        part.contentType = value;
      }
    }
    size_t contentStart = headersEnd + 4;
    // The line break before a delimiter belongs to the delimiter, not to the content. Searching
    // for both together keeps two stray bytes off the file, which would change its size and hash.
    size_t end = body.find("\r\n" + delimiter, contentStart);
    if (end == std::string_view::npos) return std::nullopt;
    part.content = std::string(body.substr(contentStart, end - contentStart));
    parts.push_back(std::move(part));
    // Skips the line break and the delimiter: with end at 100 and a delimiter of 10 characters,
    // pos becomes 112.
    pos = end + 2 + delimiter.size();
  }
}

// refuse answers a refusal as the portal's uploader does: 200 with
// "success" false and a message in HTML.
void refuse(Reply& reply, std::string message) {
  reply.JSON(base::ojson{{"success", false}, {"message", std::move(message)}});
}

// ---- endpoints ----

void list(Server& s, const Request& req, Reply& reply) {
  // Authorize has already written the 401 or 403 when it returns nothing, so the endpoints here
  // just return. It also checks that the member in the path is the one signed in, and gives a copy
  // that can be used outside the state lock.
  auto me = s.Authorize(req, reply, req.params[0]);
  if (!me) return;
  bool model = req.Query("modelCheck") == "true", property = req.Query("propertyCheck") == "true";
  // Equal flags mean that both kinds were asked for, or neither.
  if (model == property) {
    reply.Message(400, "Ask for model or property releases.");
    return;
  }
  if (req.Query("ownerId") != me->id) {
    reply.Message(400, "ownerId must be the signed-in member.");
    return;
  }
  // The clip doesn't narrow the list; it just decides isSelected on the member's releases of the
  // chosen kind.
  std::string clip = req.Query("footageId");
  base::ojson out = base::ojson::array();
  s.WithState([&](State& st) {
    for (const auto& d : st.documents) {
      if (text(d, "ownerId") != me->id || isModel(d) != model) continue;
      // Works on a copy, so isSelected goes into the answer and not into the stored document.
      base::ojson item = d;
      bool attached = false;
      if (const base::ojson* a = base::Find(d, "FootageDocuments"); a && a->is_array()) {
        for (const auto& x : *a) attached = attached || footageIDText(x.value("footageId", base::ojson())) == clip;
      }
      item["isSelected"] = attached;
      out.push_back(std::move(item));
    }
  });
  // Counted before out is moved into the reply, which would leave nothing to count.
  int64_t total = static_cast<int64_t>(out.size());
  reply.JSON(base::ojson{{"success", true}, {"list", std::move(out)}, {"pageInfo", {{"totalRecords", total}}}});
}

// Requests that don't look like the uploader's get a 4xx status, while an unsuitable file gets
// refuse's 200 with "success" false. These checks run before the state is locked; the id is chosen
// and the document stored in one locked step, so parallel uploads can't take the same id.
void upload(Server& s, const Request& req, Reply& reply) {
  auto me = s.Authorize(req, reply, req.params[0]);
  if (!me) return;
  const std::string& kind = req.params[1];
  if (kind != "M" && kind != "P") {
    reply.Message(404, "Unknown release kind.");
    return;
  }
  if (req.Header("X-Requested-With") != "XMLHttpRequest") {
    reply.Message(400, "Uploads are accepted only from the uploader.");
    return;
  }
  auto parts = parseMultipart(req.body, req.Header("Content-Type"));
  if (!parts) {
    reply.Message(400, "The upload is not a multipart form.");
    return;
  }
  // Points into parts, which must stay unchanged while it is used. If several file parts are
  // called "document", the last one counts, and so does the last of several plain fields with the
  // same name.
  const formPart* document = nullptr;
  std::map<std::string, std::string> fields;
  for (const auto& p : *parts) {
    if (p.name == "document" && p.filename) document = &p;
    else if (!p.filename) fields[p.name] = p.content;
  }
  if (!document) {
    reply.Message(400, "No document in the upload.");
    return;
  }
  const std::string& bytes = document->content;
  if (bytes.empty() || bytes.size() > kMaxRelease) {
    refuse(reply, "<p>Release files must be between 1 byte and <b>20 MB</b>.</p>");
    return;
  }
  bool jpeg = bytes.size() >= 3 && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0;
  bool pdf = bytes.starts_with("%PDF-");
  // The declared type has to agree with the file's first bytes: a PDF sent as image/jpeg is
  // refused, and so is a type other than these two.
  if ((document->contentType == "image/jpeg" && !jpeg) || (document->contentType == "application/pdf" && !pdf) ||
      (document->contentType != "image/jpeg" && document->contentType != "application/pdf")) {
    refuse(reply, "<p>The file is not a valid <b>JPG</b> or <b>PDF</b>.</p>");
    return;
  }
  // The uploader names a file by its size and its name with spaces turned into underscores: 2048
  // bytes of "my model.pdf" give "2048_my_model.pdf".
  std::string expected = std::to_string(bytes.size()) + "_" + *document->filename;
  for (char& c : expected) {
    if (c == ' ') c = '_';
  }
  // A field that wasn't sent reads as an empty string here and below, so it fails the comparison
  // like a wrong one.
  if (fields["fileId"] != expected) {
    reply.Message(400, "fileId does not name the file received.");
    return;
  }
  if (fields["initialPreview"] != "[]" || fields["initialPreviewConfig"] != "[]" ||
      fields["initialPreviewThumbTags"] != "[]" || fields["folder"] != "25") {
    reply.Message(400, "The uploader's fields are missing.");
    return;
  }
  base::ojson doc = base::ojson::object();
  s.WithState([&](State& st) {
    // The next id is one above the highest of all members' documents, and at least D1001: after
    // D1001 and D1007 comes D1008. Deleting the highest document frees its number for the next
    // upload.
    int64_t next = 1001;
    for (const auto& d : st.documents) {
      std::string id = text(d, "documentId");
      if (id.size() > 1 && id[0] == 'D') {
        // stoll throws when no number follows the D, or one too large; such ids are passed over.
        try {
          next = std::max<int64_t>(next, std::stoll(id.substr(1)) + 1);
        } catch (...) {
        }
      }
    }
    doc["documentId"] = "D" + std::to_string(next);
    // A model release can't be attached until modelDetails moves it on from "needs edits". A
    // property release has no such step and starts in review.
    if (kind == "M") {
      doc["modelAgreementName"] = *document->filename;
      doc["modelAgreementLocation"] = "";
      doc["status"] = "needs edits";
      doc["valid"] = false;
    } else {
      doc["propertyAgreementName"] = *document->filename;
      doc["status"] = "pending review";
      doc["valid"] = true;
    }
    doc["rejectedReason"] = "";
    doc["ethnicity"] = "";
    doc["age"] = "";
    doc["gender"] = "";
    doc["DOBOfModel"] = nullptr;
    doc["FootageDocuments"] = base::ojson::array();
    // Agrees with settle: a new document has no attachments and no lock.
    doc["canDelete"] = true;
    doc["createdAt"] = nowText();
    doc["ownerId"] = me->id;
    doc["fileName"] = *document->filename;
    doc["contentType"] = document->contentType;
    doc["size"] = bytes.size();
    doc["sha256"] = sha256Hex(bytes);
    st.documents.push_back(doc);
  });
  // The answer is the stored document plus "success", which is added to a copy so that it doesn't
  // end up in the state.
  base::ojson out = doc;
  out["success"] = true;
  reply.JSON(out);
}

void modelDetails(Server& s, const Request& req, Reply& reply) {
  auto me = s.Authorize(req, reply, req.params[0]);
  if (!me) return;
  auto body = base::ParseOrdered(req.body);
  if (!body || !body->is_object()) {
    reply.Message(400, "The details are not a JSON object.");
    return;
  }
  // text reads strings only, so an age sent as the number 30 counts as missing, while "30" is
  // accepted.
  std::string ethnicity = base::TrimSpace(text(*body, "ethnicity")), age = base::TrimSpace(text(*body, "age")),
              gender = base::TrimSpace(text(*body, "gender")), dob = text(*body, "DOBOfModel");
  auto born = base::ParseDate(dob);
  s.WithState([&](State& st) {
    // A return in here leaves just the lambda; the reply is already filled and nothing follows the
    // locked step. An unknown release is reported before faults in the details.
    base::ojson* doc = findDocument(st, req.params[1], me->id);
    if (!doc) {
      reply.Message(404, "No such release.");
      return;
    }
    if (!isModel(*doc)) {
      reply.Message(400, "Only model releases have a model's details.");
      return;
    }
    if (ethnicity.empty() || age.empty() || gender.empty() || !born) {
      reply.Message(400, "<p>Please give the model's <b>ethnicity</b>, <b>age</b>, <b>gender</b> and <b>date of birth</b>.</p>");
      return;
    }
    // A day of slack for the zones either side of UTC.
    if (born->After(base::Time::Now().Add(std::chrono::hours(24)))) {
      reply.Message(400, "The date of birth is in the future.");
      return;
    }
    (*doc)["ethnicity"] = ethnicity;
    (*doc)["age"] = age;
    (*doc)["gender"] = gender;
    (*doc)["DOBOfModel"] = base::FormatRFC3339(*born);
    (*doc)["status"] = "pending review";
    (*doc)["valid"] = true;
    reply.JSON(base::ojson{{"success", true}, {"message", "Details saved."}});
  });
}

// The list sent becomes the clip's full set among this member's releases: those left out are
// detached, and an empty array detaches them all.
void attach(Server& s, const Request& req, Reply& reply) {
  auto me = s.Authorize(req, reply, req.params[0]);
  if (!me) return;
  const std::string& clip = req.params[1];
  auto body = base::ParseOrdered(req.body);
  const base::ojson* chosen = body && body->is_object() ? base::Find(*body, "listSelectedRelease") : nullptr;
  if (!chosen || !chosen->is_array()) {
    reply.Message(400, "listSelectedRelease is required.");
    return;
  }
  s.WithState([&](State& st) {
    base::ojson* item = findFootage(st, clip);
    if (!item || footageOwnerOf(*item) != me->id) {
      reply.Message(400, "Releases can be attached only to your own clips.");
      return;
    }
    // The whole list is checked before a document is touched, so a refusal part-way leaves the
    // attachments as they were. The pointers stay good because documents are changed in place
    // below, not added or removed.
    std::vector<base::ojson*> docs;
    for (const auto& c : *chosen) {
      const base::ojson* selected = c.is_object() ? base::Find(c, "selectedCheck") : nullptr;
      std::string id = c.is_object() ? text(c, "documentId") : "";
      // selectedCheck has to be true; sending false to drop a release is refused, as leaving it
      // out does that.
      if (id.empty() || !selected || !selected->is_boolean() || !selected->get<bool>()) {
        reply.Message(400, "Each release needs documentId and selectedCheck.");
        return;
      }
      base::ojson* doc = findDocument(st, id, me->id);
      if (!doc) {
        reply.Message(400, "One of the releases is not yours.");
        return;
      }
      // Catches model releases that were uploaded but haven't been given their details yet.
      if (isModel(*doc) && text(*doc, "status") == "needs edits") {
        reply.Message(400, "<p><b>" + htmlEscape(text(*doc, "modelAgreementName")) +
                               "</b> needs the model's details before it can be attached.</p>");
        return;
      }
      docs.push_back(doc);
    }
    // Taken from the clip's own record, so the attachment keeps the id's JSON type instead of the
    // text in the path.
    const base::ojson& clipID = *base::Find(*item, "footageId");
    // Clears the clip from the member's documents first, so a release that stays chosen isn't
    // listed twice.
    for (auto& d : st.documents) {
      if (text(d, "ownerId") == me->id) detach(d, clip);
    }
    for (base::ojson* d : docs) {
      if (!d->contains("FootageDocuments") || !(*d)["FootageDocuments"].is_array()) (*d)["FootageDocuments"] = base::ojson::array();
      (*d)["FootageDocuments"].push_back(base::ojson{{"footageId", clipID}, {"documentId", (*d)["documentId"]}});
      // detach worked out canDelete before the clip was put back, so it has to be worked out
      // again.
      settle(*d);
    }
    reply.JSON(base::ojson{{"success", true}, {"message", "Releases saved."}});
  });
}

void deattach(Server& s, const Request& req, Reply& reply) {
  auto me = s.Authorize(req, reply, req.params[0]);
  if (!me) return;
  s.WithState([&](State& st) {
    base::ojson* doc = findDocument(st, req.params[2], me->id);
    if (!doc) {
      reply.Message(404, "No such release.");
      return;
    }
    // The result is ignored: detaching a clip that wasn't attached still answers with success.
    detach(*doc, req.params[1]);
    reply.JSON(base::ojson{{"success", true}, {"canDelete", (*doc)["canDelete"]}});
  });
}

void remove(Server& s, const Request& req, Reply& reply) {
  auto me = s.Authorize(req, reply, req.params[0]);
  if (!me) return;
  s.WithState([&](State& st) {
    base::ojson* doc = findDocument(st, req.params[1], me->id);
    if (!doc) {
      reply.Message(404, "No such release.");
      return;
    }
    // Attachments are checked before the lock, so a release with both gets the message about
    // detaching.
    if (size_t n = attachments(*doc); n > 0) {
      refuse(reply, fmt::format("<p>This release is attached to <b>{}</b> clip{}. Detach it first.</p>", n, n == 1 ? "" : "s"));
      return;
    }
    if (locked(*doc)) {
      refuse(reply, "<p>This release covers clips on sale and can't be deleted.</p>");
      return;
    }
    // Copied because doc points into the array that the loop below moves from, and that is then
    // replaced; doc must not be used after that.
    std::string id = text(*doc, "documentId");
    base::ojson kept = base::ojson::array();
    for (auto& d : st.documents) {
      // Id and owner must both match, so another member's document with the same id would stay.
      if (!(text(d, "documentId") == id && text(d, "ownerId") == me->id)) kept.push_back(std::move(d));
    }
    st.documents = std::move(kept);
    reply.JSON(base::ojson{{"success", true}, {"message", "Release deleted."}});
  });
}

}  // namespace

// The server matches a pattern against the whole path, and [^/]+ stops at a slash, so the
// modelDetails route doesn't catch paths that end in /upload. The groups become req.params in
// order, already unescaped. The third argument is the name that faults and the request log use.
void addReleases(Server& s) {
  s.Route("GET", "/api/member/([^/]+)/document", "releases", list);
  s.Route("POST", "/api/member/([^/]+)/document/([^/]+)/upload", "releaseUpload", upload);
  s.Route("POST", "/api/member/([^/]+)/document/([^/]+)", "modelDetails", modelDetails);
  s.Route("PUT", "/api/member/([^/]+)/footage/([^/]+)/attach_release", "attachReleases", attach);
  s.Route("GET", "/api/member/([^/]+)/footage/([^/]+)/deattach_release/([^/]+)", "detachRelease", deattach);
  s.Route("DELETE", "/api/member/([^/]+)/release/([^/]+)", "deleteRelease", remove);
}

}  // namespace standin
