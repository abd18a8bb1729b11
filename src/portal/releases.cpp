// Release documents on the portal: listing, uploading, model details,
// attaching, detaching and deleting.
#include <openssl/rand.h>

#include <fstream>
#include <system_error>

#include "base/quote.hpp"
#include "base/unicode.hpp"
#include "portal/errors.hpp"
#include "portal/fileext.hpp"
#include "portal/jsontext.hpp"
#include "portal/release.hpp"
#include "portal/session.hpp"

namespace portal {

namespace {

// 8 MiB for a release list and 64 KiB for the short reply to a detach.
constexpr size_t kListCap = 8 << 20;
constexpr size_t kDetachCap = 64 << 10;

// Only a JSON string counts: a missing key, null or a number such as 42 gives an empty text, so
// callers can't tell absent from empty.
std::string textOf(const base::ojson& obj, std::string_view key) {
  const base::ojson* v = base::Find(obj, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// Only a JSON true gives true; the text "true" or the number 1 gives false.
bool boolOf(const base::ojson& obj, std::string_view key) {
  const base::ojson* v = base::Find(obj, key);
  return v && v->is_boolean() && v->get<bool>();
}

// An absent or unreadable time becomes the zero Time, so one bad date does not fail the whole
// release.
base::Time timeOf(const base::ojson& obj, std::string_view key) {
  auto t = base::ParseRFC3339(textOf(obj, key));
  return t ? *t : base::Time{};
}

// withKind sets the kind a caller asked for, and the name that goes with it.
Release withKind(Release r, std::string_view kind) {
  r.Kind = std::string(kind);
  // The name is read again from raw because parseRelease may have picked the other key. An object
  // that holds both names parses as "M", and asked for as "P" it must show propertyAgreementName.
  r.Name = textOf(r.raw, kind == "M" ? "modelAgreementName" : "propertyAgreementName");
  return r;
}

bool knownKind(std::string_view kind) { return kind == "M" || kind == "P"; }

// changeRequest is a write-rule request of the release calls.
portalRequest changeRequest(std::string method, std::string url, std::optional<std::string> body) {
  portalRequest req;
  req.method = std::move(method);
  req.URL = std::move(url);
  req.body = std::move(body);
  req.failureText = kChangeFailure;
  return req;
}

// Thirty random bytes become 60 hex digits, two for each byte, so 0xA7 gives "a7". That stays
// under the 70 characters a multipart boundary may have, and makes it practically impossible for
// the mark to occur inside the file.
std::string boundary() {
  unsigned char bytes[30];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return "fernquill-release-form-boundary-0c5b1e";
  std::string out;
  constexpr std::string_view hex = "0123456789abcdef";
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// releaseForm is the upload's multipart form: the file, then the fixed
// fields the portal's uploader sends with it.
std::string releaseForm(const std::string& mark, const std::string& name, const std::string& bytes) {
  // Two types are enough, since ReleaseFileOK lets only .pdf, .jpg and .jpeg through before the
  // upload gets here.
  std::string type = base::ToLower(FileExt(name)) == ".pdf" ? "application/pdf" : "image/jpeg";
  // The id is the size, an underscore and the name with its spaces replaced: "my release.pdf" of
  // 2048 bytes gives "2048_my_release.pdf". The filename in the part's header keeps its spaces.
  std::string fileID = std::to_string(bytes.size()) + "_" + name;
  for (char& c : fileID) {
    if (c == ' ') c = '_';
  }
  std::string out;
  out += "--" + mark + "\r\n";
  out += "Content-Disposition: form-data; name=\"document\"; filename=" + base::Quote(name) + "\r\n";
  out += "Content-Type: " + type + "\r\n\r\n";
  out += bytes;
  // Each field begins with the line break that ends the part before it. In multipart that break
  // belongs to the boundary, so the file's bytes are received without an extra CRLF.
  auto field = [&](std::string_view key, std::string_view value) {
    out += "\r\n--" + mark + "\r\n";
    out += "Content-Disposition: form-data; name=\"" + std::string(key) + "\"\r\n\r\n";
    out += value;
  };
  field("fileId", fileID);
  field("initialPreview", "[]");
  field("initialPreviewConfig", "[]");
  field("initialPreviewThumbTags", "[]");
  field("folder", "25");
  // The two dashes after the mark tell the receiver that no further part follows.
  out += "\r\n--" + mark + "--\r\n";
  return out;
}

// readCapped reads at most cap + 1 bytes of the file, so that a file that
// grew after it was checked can't take unbounded memory.
base::Result<std::string> readCapped(const std::filesystem::path& path, size_t cap) {
  // Binary mode keeps the bytes as they are on platforms that translate line ends.
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Failf("the release file can't be read");
  std::string out;
  char buf[1 << 16];
  // The loop goes on while the size equals the cap, to find out whether there is more. For
  // 20971520 bytes, 320 full buffers reach the cap exactly, and one more read asks for a single
  // byte: if it arrives the file is too large, if not the end was reached.
  while (out.size() <= cap) {
    size_t want = std::min(sizeof buf, cap + 1 - out.size());
    in.read(buf, static_cast<std::streamsize>(want));
    out.append(buf, static_cast<size_t>(in.gcount()));
    // The end must be tested before the failure: a short last read sets both flags, so the other
    // order would refuse ordinary files.
    if (in.eof()) break;
    if (!in) return base::Failf("the release file can't be read");
  }
  if (in.bad()) return base::Failf("the release file can't be read");
  return out;
}

}  // namespace

// Repeats the size and emptiness checks of ReleaseFileOK on the bytes actually read, so the upload
// depends on these and not on what the file system said earlier.
base::Result<std::string> readReleaseFile(const std::filesystem::path& path) {
  auto bytes = readCapped(path, static_cast<size_t>(kMaxReleaseBytes));
  if (!bytes) return base::Fail(bytes.error());
  // The file may have changed since it was checked.
  if (bytes->size() > static_cast<size_t>(kMaxReleaseBytes)) return base::Failf("the release file is over 20 MB");
  if (bytes->empty()) return base::Failf("the release file is empty");
  return bytes;
}

bool Release::Attached(std::string_view footageID) const {
  for (const auto& id : AttachedTo) {
    if (id == footageID) return true;
  }
  return false;
}

// Compares the exact text "needs edits", and depends on Kind, which withKind may have overwritten
// after parsing.
bool Release::NeedsDetails() const { return Kind == "M" && Status == "needs edits"; }

Release parseRelease(const base::ojson& object) {
  Release r;
  // Anything but an object gives a default Release, with an empty Kind rather than "P" and nothing
  // in raw.
  if (!object.is_object()) return r;
  // Kept whole because withKind reads the name from it and SetAttachedReleases sends it back.
  r.raw = object;
  r.ID = textOf(object, "documentId");
  // The location alone is enough to make it a model release; Name is then empty.
  bool model = !textOf(object, "modelAgreementName").empty() || !textOf(object, "modelAgreementLocation").empty();
  r.Kind = model ? "M" : "P";
  r.Name = textOf(object, model ? "modelAgreementName" : "propertyAgreementName");
  r.Status = textOf(object, "status");
  r.Valid = boolOf(object, "valid");
  r.Rejected = textOf(object, "rejectedReason");
  r.Ethnicity = textOf(object, "ethnicity");
  r.Age = textOf(object, "age");
  r.Gender = textOf(object, "gender");
  r.DOB = timeOf(object, "DOBOfModel");
  if (const base::ojson* docs = base::Find(object, "FootageDocuments"); docs && docs->is_array()) {
    for (const auto& d : *docs) {
      // An odd entry, or one whose id comes out empty, is skipped so that the other attachments
      // are still listed.
      if (!d.is_object()) continue;
      std::string id = jsonText(base::Find(d, "footageId"));
      if (!id.empty()) r.AttachedTo.push_back(std::move(id));
    }
  }
  r.CanDelete = boolOf(object, "canDelete");
  r.CreatedAt = timeOf(object, "createdAt");
  return r;
}

// The cheap test of the name comes first, then the file itself. A folder called "x.pdf" is refused
// as not a regular file before its size is asked for. Exactly 20971520 bytes pass, and one more
// fails.
base::Status ReleaseFileOK(const std::filesystem::path& path) {
  std::string ext = base::ToLower(FileExt(path.string()));
  if (ext != ".jpg" && ext != ".jpeg" && ext != ".pdf") return base::Failf("releases must be JPG (or PDF) files");
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return base::Failf("the release file can't be read");
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return base::Failf("the release file can't be read");
  if (size == 0) return base::Failf("the release file is empty");
  if (size > static_cast<uintmax_t>(kMaxReleaseBytes)) return base::Failf("the release file is over 20 MB");
  return {};
}

// The kind is asked for by two flags: "M" sends modelCheck as true and propertyCheck as false, "P"
// the reverse. The items then take the requested kind through withKind, whatever parseRelease made
// of them.
base::Result<std::vector<Release>> Session::Releases(const base::Context& ctx, std::string_view kind,
                                                     std::string_view footageID) const {
  auto client = this->client();
  if (!client) return base::Fail(client.error());
  const accountClient& c = **client;
  std::string q = formQuery({
      {"footageId", std::string(footageID)},
      {"modelCheck", kind == "M" ? "true" : "false"},
      {"ownerId", c.memberID()},
      {"propertyCheck", kind == "P" ? "true" : "false"},
  });
  auto got = c.get(ctx, c.base() + "/document?" + q, "application/json", kListCap);
  if (!got) return base::Fail(got.error());
  auto unrecognized = [] { return base::Fail(base::Error("portal returned an unrecognized release list")); };
  auto reply = base::ParseOrdered(got->body);
  if (!reply || !reply->is_object()) return unrecognized();
  std::vector<Release> out;
  const base::ojson* list = base::Find(*reply, "list");
  // No list means no releases and is not an error, whereas a list of another JSON kind, or a
  // single item that is not an object, fails the whole call.
  if (!list || list->is_null()) return out;
  if (!list->is_array()) return unrecognized();
  for (const auto& item : *list) {
    if (!item.is_object()) return unrecognized();
    out.push_back(withKind(parseRelease(item), kind));
  }
  return out;
}

// The kind and the file are checked before the client is asked for, so a wrong file is reported
// without any request being sent.
base::Result<Release> Session::UploadRelease(const base::Context& ctx, std::string_view kind,
                                             const std::filesystem::path& path) const {
  if (!knownKind(kind)) return base::Failf("unknown release kind");
  if (auto ok = ReleaseFileOK(path); !ok) return base::Fail(ok.error());
  auto client = this->client();
  if (!client) return base::Fail(client.error());
  auto bytes = readReleaseFile(path);
  if (!bytes) return base::Fail(bytes.error());

  std::string mark = boundary();
  std::string body = releaseForm(mark, path.filename().string(), *bytes);
  // The form already holds a copy of the file. Releasing the first one here avoids keeping up to
  // 20 MiB twice for the length of the upload.
  bytes->clear();
  bytes->shrink_to_fit();
  const accountClient& c = **client;
  auto reply = c.sendWith(ctx, "POST", c.base() + "/document/" + std::string(kind) + "/upload",
                          "multipart/form-data; boundary=" + mark, std::move(body));
  if (!reply) return base::Fail(reply.error());
  std::string message;
  if (auto value = base::ParseOrdered(*reply); value && value->is_object()) {
    const base::ojson* id = base::Find(*value, "documentId");
    // A documentId that is neither null nor an empty text is the sign of acceptance. Without one
    // the reply is a refusal, and its message, if it is a text, goes into the error.
    if (id && !id->is_null() && !(id->is_string() && id->get<std::string>().empty())) {
      return withKind(parseRelease(*value), kind);
    }
    message = textOf(*value, "message");
  }
  return base::Fail(portalError(message, "the portal did not accept the release"));
}

base::Status Session::SetModelDetails(const base::Context& ctx, std::string_view documentID,
                                      std::string_view ethnicity, std::string_view age, std::string_view gender,
                                      const base::Time& dob) const {
  // All four details and the document id are required together, so a partly filled form is never
  // sent.
  if (documentID.empty() || ethnicity.empty() || age.empty() || gender.empty() || dob.IsZero()) {
    return base::Failf("fill in the model's ethnicity, age, gender and date of birth");
  }
  if (dob.After(base::Time::Now())) return base::Failf("the date of birth is in the future");
  auto client = this->client();
  if (!client) return base::Fail(client.error());
  base::ojson body = base::ojson::object();
  body["ethnicity"] = ethnicity;
  body["age"] = age;
  body["gender"] = gender;
  body["DOBOfModel"] = base::FormatDate(dob);
  const accountClient& c = **client;
  auto reply = c.write(ctx, changeRequest("POST", c.base() + "/document/" + pathSegment(documentID), base::Compact(body)));
  if (!reply) return base::Fail(reply.error());
  return {};
}

base::Status Session::SetAttachedReleases(const base::Context& ctx, std::string_view footageID,
                                          const std::vector<Release>& releases) const {
  if (footageID.empty()) return base::Failf("clip has no RuvirIve ID");
  auto client = this->client();
  if (!client) return base::Fail(client.error());
  base::ojson list = base::ojson::array();
  for (const auto& r : releases) {
    // A release that came from the portal is echoed with all its members, and one without raw is
    // sent by its id alone, as {"documentId": "d1", "selectedCheck": true}. obj is a copy, so the
    // caller's releases stay unchanged.
    base::ojson obj = r.raw.is_object() && !r.raw.empty() ? r.raw : base::ojson::object();
    if (!r.raw.is_object() || r.raw.empty()) obj["documentId"] = r.ID;
    obj["selectedCheck"] = true;
    list.push_back(std::move(obj));
  }
  base::ojson body = base::ojson::object();
  body["listSelectedRelease"] = std::move(list);
  const accountClient& c = **client;
  auto reply = c.write(ctx, changeRequest("PUT", c.base() + "/footage/" + pathSegment(footageID) + "/attach_release",
                                          base::Compact(body)));
  if (!reply) return base::Fail(reply.error());
  return {};
}

// The returned flag is the portal's canDelete for the release, not whether the detach worked; a
// failed detach comes back as an error. The request goes through get, not through write as in
// SetAttachedReleases and DeleteRelease, although it asks for a change.
base::Result<bool> Session::DetachRelease(const base::Context& ctx, std::string_view footageID,
                                          std::string_view documentID) const {
  auto client = this->client();
  if (!client) return base::Fail(client.error());
  const accountClient& c = **client;
  auto got = c.get(ctx, c.base() + "/footage/" + pathSegment(footageID) + "/deattach_release/" + pathSegment(documentID),
                   "application/json", kDetachCap);
  if (!got) return base::Fail(got.error());
  auto reply = base::ParseOrdered(got->body);
  const base::ojson* canDelete = reply && reply->is_object() ? base::Find(*reply, "canDelete") : nullptr;
  // A missing or null canDelete is accepted and gives false; a reply that is not an object, or a
  // flag of another kind, is an error.
  if (!reply || !reply->is_object() || (canDelete && !canDelete->is_null() && !canDelete->is_boolean())) {
    return base::Failf("portal returned an unrecognized detach response");
  }
  return canDelete && canDelete->is_boolean() && canDelete->get<bool>();
}

base::Status Session::DeleteRelease(const base::Context& ctx, std::string_view documentID) const {
  auto client = this->client();
  if (!client) return base::Fail(client.error());
  const accountClient& c = **client;
  auto reply = c.write(ctx, changeRequest("DELETE", c.base() + "/release/" + pathSegment(documentID), std::nullopt));
  if (!reply) return base::Fail(reply.error());
  std::string message;
  if (auto value = base::ParseOrdered(*reply); value && value->is_object()) {
    // Only an explicit "success": true counts as deleted. A reply that can't be parsed leaves
    // message empty, and portalError is then given just the fallback text to go on.
    if (boolOf(*value, "success")) return {};
    message = textOf(*value, "message");
  }
  return base::Fail(portalError(message, "the portal could not delete the release"));
}

}  // namespace portal
