#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <fstream>

#include "portal/errors.hpp"
#include "portal/fileext.hpp"
#include "portal/release.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"
#include "support/testing.hpp"

namespace {

using testing_support::PortalStandin;
using testing_support::TempDir;

std::shared_ptr<portal::Session> signedIn(PortalStandin& portal) {
  auto s = std::make_shared<portal::Session>();
  s->account = portal.Client("demo");
  return s;
}

std::string jpeg(size_t size) {
  std::string b = "\xFF\xD8\xFF\xE0";
  b.resize(size, 'j');
  return b;
}

std::string sha256(const std::string& bytes) {
  unsigned char h[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), h);
  std::string out;
  for (unsigned char c : h) out += fmt::format("{:02x}", c);
  return out;
}

base::ojson document(PortalStandin& portal, const std::string& id) {
  return portal.Server().WithState([&](standin::State& st) {
    for (const auto& d : st.documents) {
      if (d.value("documentId", "") == id) return d;
    }
    return base::ojson();
  });
}

// clip adds a clip of demo's Workspace to the stand-in.
void clip(PortalStandin& portal, const std::string& id) {
  portal.Server().WithState([&](standin::State& st) {
    // The owner has to be M10482, the member ID in the request paths of demo's session.
    st.footage.push_back({{"footageId", id}, {"ownerId", "M10482"}, {"stage", "workspace"}});
  });
}

// The extension runs from the last dot of the last path element and keeps its dot and its case.
// Both slash and backslash end a directory, so the dot in "dir.v2/file" doesn't count and the
// result is empty. A name that ends in a dot gives "." rather than nothing.
TEST(FileExt, Cases) {
  struct tc {
    std::string name, want;
  };
  for (const auto& t : std::vector<tc>{{"a.JPEG", ".JPEG"},
                                       {"/x/y/clip.mov", ".mov"},
                                       {"dir.v2/file", ""},
                                       {"C:\\dir.v2\\file", ""},
                                       {"noext", ""},
                                       {"a.tar.gz", ".gz"},
                                       {"trailing.", "."}}) {
    EXPECT_EQ(portal::FileExt(t.name), t.want) << t.name;
  }
}

// Covers the check made on a file before an upload: name, readability and size. The contents play
// no part, since files filled with the letter x pass under a JPG or PDF name.
TEST(ReleaseFileOK, Cases) {
  TempDir dir;
  struct tc {
    std::string name;
    std::optional<size_t> size;  // none: no file
    std::string want;
  };
  // 20 * 1024 * 1024 bytes. The cap is inclusive: exactly 20971520 bytes pass and 20971521 are
  // refused.
  const size_t mib20 = 20971520;
  std::vector<tc> cases = {
      {"upper.JPEG", 10, ""},
      {"plain.jpg", 10, ""},
      {"scan.PDF", 10, ""},
      {"photo.png", 10, "releases must be JPG (or PDF) files"},
      {"noext", 10, "releases must be JPG (or PDF) files"},
      {"missing.jpg", std::nullopt, "the release file can't be read"},
      {"empty.pdf", 0, "the release file is empty"},
      {"exact.jpg", mib20, ""},
      {"over.jpg", mib20 + 1, "the release file is over 20 MB"},
  };
  for (const auto& t : cases) {
    auto path = dir / t.name;
    // A case without a size writes nothing, so missing.jpg doesn't exist when it is checked. A
    // size of 0 still creates the file, which gives the separate "empty" error.
    if (t.size) {
      std::ofstream out(path, std::ios::binary);
      out << std::string(*t.size, 'x');
    }
    auto ok = portal::ReleaseFileOK(path);
    // Success is turned into an empty string, so one comparison covers both outcomes and an
    // unexpected error shows its text.
    EXPECT_EQ(ok ? std::string() : ok.error().Text(), t.want) << t.name;
  }
  // The directory has an accepted extension, so the name check can't be what refuses it. It gets
  // the same error as a missing file.
  std::filesystem::create_directory(dir / "folder.jpg");
  EXPECT_EQ(portal::ReleaseFileOK(dir / "folder.jpg").error().Text(), "the release file can't be read");
}

// Reading has to enforce the cap by itself, because the earlier check saw the file at another
// moment.
TEST(ReleaseFileOK, TheUploadReadsThroughTheCap) {
  TempDir dir;
  // A file that grew past the cap after it was checked.
  testing_support::WriteFile(dir / "grown.jpg", jpeg(20971520 + 4096));
  auto read = portal::readReleaseFile(dir / "grown.jpg");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Text(), "the release file is over 20 MB");
  // At exactly the cap the read succeeds and returns the full length, so the limit doesn't cut off
  // the last byte.
  testing_support::WriteFile(dir / "ok.jpg", jpeg(20971520));
  auto whole = portal::readReleaseFile(dir / "ok.jpg");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), 20971520u);
}

// Parsing is lenient: a field of the wrong type falls back to an empty, false or zero value and
// the rest of the release is still read.
TEST(ParseRelease, Kinds) {
  auto model = portal::parseRelease(base::ojson::parse(R"({
    "documentId": "D7", "modelAgreementName": "", "modelAgreementLocation": "Lisbon", "status": "needs edits",
    "valid": "yes", "DOBOfModel": "1990-04-02T00:00:00Z", "createdAt": "not a date", "canDelete": true,
    "FootageDocuments": [{"footageId": "F1"}, {"footageId": ""}, {"footageId": 42}, "junk"]})"));
  EXPECT_EQ(model.ID, "D7");
  // The kind follows from which agreement name key is present, not from its value: here the model
  // name is empty and the release still counts as a model release.
  EXPECT_EQ(model.Kind, "M");
  EXPECT_EQ(model.Name, "");
  EXPECT_FALSE(model.Valid);  // not a JSON boolean
  EXPECT_TRUE(model.CanDelete);
  // "needs edits" asks for details on a model release only. The property release below has the
  // same status and needs none.
  EXPECT_TRUE(model.NeedsDetails());
  EXPECT_EQ(base::FormatDate(model.DOB), "1990-04-02");
  // A date that can't be read becomes the zero time instead of an error.
  EXPECT_TRUE(model.CreatedAt.IsZero());
  // Of the four entries, "F1" is kept, the number 42 becomes the text "42", and the empty id and
  // the bare string are dropped.
  EXPECT_EQ(model.AttachedTo, (std::vector<std::string>{"F1", "42"}));
  EXPECT_TRUE(model.Attached("F1"));
  // Attached compares whole ids, so the beginning of an attached id doesn't match.
  EXPECT_FALSE(model.Attached("F"));

  auto property = portal::parseRelease(base::ojson::parse(
      R"({"documentId": 19, "propertyAgreementName": "Old mill", "status": "needs edits", "valid": true})"));
  EXPECT_EQ(property.ID, "");  // not a JSON text
  EXPECT_EQ(property.Kind, "P");
  EXPECT_EQ(property.Name, "Old mill");
  EXPECT_TRUE(property.Valid);
  EXPECT_FALSE(property.NeedsDetails());
}

TEST(Releases, ListsTheKindAskedFor) {
  PortalStandin portal;
  auto s = signedIn(portal);
  // demo's own: one attached to Workspace clips, one waiting for details.
  auto models = s->Releases(base::Context(), "M", "7400200");
  ASSERT_TRUE(models) << models.error().Text();
  std::map<std::string, portal::Release> byID;
  for (const auto& r : *models) byID[r.ID] = r;
  // The ids are asserted before the lookups below because operator[] on a map would add a default
  // release for a missing one, and the failure would then be harder to read.
  ASSERT_TRUE(byID.contains("D0901") && byID.contains("D0902"));
  EXPECT_TRUE(byID["D0901"].Attached("7400200"));
  EXPECT_FALSE(byID["D0901"].CanDelete);
  EXPECT_EQ(byID["D0901"].Name, "Ana Ribeiro - model release");
  EXPECT_TRUE(byID["D0902"].NeedsDetails());
  EXPECT_FALSE(byID.contains("D0904"));  // a property release
  EXPECT_FALSE(byID.contains("D0907"));  // another member's

  // D1 carries both agreement names. Asked for property releases, the session must read it as kind
  // P and take the name "Mill", although the model name is there too.
  portal.Server().SetFault("releases", standin::Fault::Status(200, R"({"list": [
      {"documentId": "D1", "modelAgreementName": "Ana", "propertyAgreementName": "Mill"},
      {"documentId": "D2", "propertyAgreementName": "Barn"}]})"));
  auto list = s->Releases(base::Context(), "P", "F1");
  ASSERT_TRUE(list) << list.error().Text();
  ASSERT_EQ(list->size(), 2u);
  for (const auto& r : *list) EXPECT_EQ(r.Kind, "P");
  EXPECT_EQ((*list)[0].Name, "Mill");
  auto r = portal.Server().Requests().back();
  EXPECT_EQ(r.path, "/api/member/M10482/document");
  // The two check flags are opposites: for kind P, modelCheck is false and propertyCheck is true.
  // The comparison is on the whole query text, so the order of the parameters counts as well.
  EXPECT_EQ(r.query, "footageId=F1&modelCheck=false&ownerId=M10482&propertyCheck=true");
  EXPECT_EQ(r.Header("Accept"), "application/json");

  // These arrive with status 200 but have the wrong shape: a bare array, an object where the list
  // belongs, text that isn't JSON, and a list item that isn't an object. One bad item is enough to
  // reject the whole reply.
  for (std::string body : {"[]", R"({"list": {"a": 1}})", "nonsense", R"({"list": [1]})"}) {
    portal.Server().SetFault("releases", standin::Fault::Status(200, body));
    auto bad = s->Releases(base::Context(), "M", "F1");
    ASSERT_FALSE(bad) << body;
    EXPECT_EQ(bad.error().Text(), "portal returned an unrecognized release list");
  }
  // Not gated: a refusal means the session is gone.
  portal.Server().SetFault("releases", standin::Fault::Status(403));
  EXPECT_TRUE(s->Releases(base::Context(), "M", "F1").error().Is(portal::ErrSignIn));
}

// Compares the upload body byte for byte, so a change in part order, line ends or escaping fails
// here.
TEST(UploadRelease, SendsTheForm) {
  PortalStandin portal;
  auto s = signedIn(portal);
  TempDir dir;
  std::string bytes = jpeg(5000);
  // The spaces and quotes in the name are there on purpose: the file name header and the fileId
  // field treat them differently.
  testing_support::WriteFile(dir / "model release \"Ana\".jpeg", bytes);
  auto up = s->UploadRelease(base::Context(), "M", dir / "model release \"Ana\".jpeg");
  ASSERT_TRUE(up) << up.error().Text();
  EXPECT_EQ(up->Kind, "M");
  EXPECT_FALSE(up->ID.empty());
  EXPECT_TRUE(up->NeedsDetails());
  EXPECT_EQ(up->Name, "model release \"Ana\".jpeg");

  auto r = portal.Server().Requests().back();
  EXPECT_EQ(r.path, "/api/member/M10482/document/M/upload");
  EXPECT_EQ(r.Header("X-Requested-With"), "XMLHttpRequest");
  std::string type = r.Header("Content-Type");
  ASSERT_TRUE(type.starts_with("multipart/form-data; boundary="));
  // The boundary is what follows the first equals sign of the content type. In the body each
  // delimiter line is that text with two dashes in front.
  std::string mark = "--" + type.substr(type.find('=') + 1);
  // The parts, in order.
  std::vector<std::string> want = {
      "Content-Disposition: form-data; name=\"document\"; filename=\"model release \\\"Ana\\\".jpeg\"\r\n"
      "Content-Type: image/jpeg\r\n\r\n" + bytes,
      "Content-Disposition: form-data; name=\"fileId\"\r\n\r\n5000_model_release_\"Ana\".jpeg",
      "Content-Disposition: form-data; name=\"initialPreview\"\r\n\r\n[]",
      "Content-Disposition: form-data; name=\"initialPreviewConfig\"\r\n\r\n[]",
      "Content-Disposition: form-data; name=\"initialPreviewThumbTags\"\r\n\r\n[]",
      "Content-Disposition: form-data; name=\"folder\"\r\n\r\n25",
  };
  // The body opens with a delimiter, and every part is followed by a line end and another one. Two
  // more dashes after the last delimiter close the form. In the parts above, the filename header
  // escapes the quotes, while fileId is the size, an underscore and the name with its spaces
  // turned into underscores, its quotes left as they are.
  std::string expected = mark;
  for (const auto& p : want) expected += "\r\n" + p + "\r\n" + mark;
  expected += "--\r\n";
  EXPECT_EQ(r.body, expected);

  auto doc = document(portal, up->ID);
  // The digest is the one stored with the document, so it shows that the file's bytes got through
  // the form unchanged.
  EXPECT_EQ(doc["sha256"], sha256(bytes));
  EXPECT_EQ(doc["size"], 5000);

  // The upper-case extension still has to select the PDF content type.
  testing_support::WriteFile(dir / "deed.PDF", "%PDF-1.4 deed");
  auto pdf = s->UploadRelease(base::Context(), "P", dir / "deed.PDF");
  ASSERT_TRUE(pdf) << pdf.error().Text();
  EXPECT_EQ(pdf->Kind, "P");
  EXPECT_NE(portal.Server().Requests().back().body.find("Content-Type: application/pdf\r\n"), std::string::npos);
}

// Moves from refusals made before anything is sent to refusals that come back from the portal.
TEST(UploadRelease, Failures) {
  PortalStandin portal;
  auto s = signedIn(portal);
  TempDir dir;
  // The kind is checked before the file.
  EXPECT_EQ(s->UploadRelease(base::Context(), "m", dir / "none.png").error().Text(), "unknown release kind");
  // With a good kind, the extension is reported ahead of the missing file.
  EXPECT_EQ(s->UploadRelease(base::Context(), "M", dir / "none.png").error().Text(),
            "releases must be JPG (or PDF) files");
  EXPECT_TRUE(portal.Server().Requests().empty());

  // The stand-in checks the bytes against the type, as the portal does.
  testing_support::WriteFile(dir / "fake.jpg", "%PDF-1.4");
  // The local checks look at name and size, so this file is sent and the refusal is the portal's.
  auto fake = s->UploadRelease(base::Context(), "P", dir / "fake.jpg");
  ASSERT_FALSE(fake);
  EXPECT_EQ(fake.error().Text(), "The file is not a valid  JPG  or  PDF .");

  testing_support::WriteFile(dir / "ok.jpg", jpeg(100));
  // A success without a document ID counts as a failure, since the later calls could not address
  // such a release.
  portal.Server().SetFault("releaseUpload", standin::Fault::Status(200, R"({"success": true, "documentId": ""})"));
  EXPECT_EQ(s->UploadRelease(base::Context(), "P", dir / "ok.jpg").error().Text(), "the portal did not accept the release");
  // Each tag in a portal message is replaced by a space and the ends are trimmed: "<b>Storage</b>
  // is down" becomes "Storage  is down", with two spaces where the closing tag stood.
  portal.Server().SetFault("releaseUpload", standin::Fault::Status(500, R"({"message": "<b>Storage</b> is down"})"));
  EXPECT_EQ(s->UploadRelease(base::Context(), "P", dir / "ok.jpg").error().Text(), "Storage  is down");
}

// The dates are built around the current day because the limit lies there: a birth date of today
// is accepted and one of tomorrow is not.
TEST(SetModelDetails, ChecksAndSends) {
  PortalStandin portal;
  auto s = signedIn(portal);
  TempDir dir;
  testing_support::WriteFile(dir / "ana.jpg", jpeg(100));
  auto up = s->UploadRelease(base::Context(), "M", dir / "ana.jpg");
  ASSERT_TRUE(up) << up.error().Text();

  base::Time now = base::Time::Now();
  auto c = now.Fields();
  int64_t days = base::DaysFromCivil(c.year, c.month, c.day);
  // Midnight of today and of tomorrow, in the local zone.
  base::Time today = base::Time::FromUnix(days * 86400 - now.offsetSeconds, 0, now.offsetSeconds);
  base::Time tomorrow = today.Add(std::chrono::hours(24));

  // Drops the recorded upload, so that the empty request log further down proves the refused calls
  // sent nothing.
  portal.Server().ClearRequests();
  EXPECT_EQ(s->SetModelDetails(base::Context(), up->ID, "Asian", "30", "female", tomorrow).error().Text(),
            "the date of birth is in the future");
  EXPECT_EQ(s->SetModelDetails(base::Context(), up->ID, "", "30", "female", today).error().Text(),
            "fill in the model's ethnicity, age, gender and date of birth");
  // A zero time counts as a field left blank, not as a very old date.
  EXPECT_EQ(s->SetModelDetails(base::Context(), up->ID, "Asian", "30", "female", base::Time{}).error().Text(),
            "fill in the model's ethnicity, age, gender and date of birth");
  EXPECT_TRUE(portal.Server().Requests().empty());

  auto ok = s->SetModelDetails(base::Context(), up->ID, "Asian", "30", "female", today);
  ASSERT_TRUE(ok) << ok.error().Text();
  auto r = portal.Server().Requests().back();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/api/member/M10482/document/" + up->ID);
  // The age travels as text, and the birth date as a plain date without time or zone.
  EXPECT_EQ(base::ojson::parse(r.body), (base::ojson{{"ethnicity", "Asian"}, {"age", "30"}, {"gender", "female"},
                                                     {"DOBOfModel", base::FormatDate(today)}}));
  EXPECT_EQ(document(portal, up->ID)["status"], "pending review");
}

TEST(SetAttachedReleases, EchoesTheListedObjects) {
  PortalStandin portal;
  auto s = signedIn(portal);
  clip(portal, "F9001");
  TempDir dir;
  testing_support::WriteFile(dir / "mill.jpg", jpeg(100));
  auto up = s->UploadRelease(base::Context(), "P", dir / "mill.jpg");
  ASSERT_TRUE(up) << up.error().Text();
  // The release is taken from a listing because the attach call sends back the object as the
  // portal listed it, kept in raw.
  auto all = s->Releases(base::Context(), "P", "F9001");
  ASSERT_TRUE(all);
  std::vector<portal::Release> listed;
  for (const auto& r : *all) {
    if (r.ID == up->ID) listed.push_back(r);
  }
  ASSERT_EQ(listed.size(), 1u);

  // An empty clip id is refused before the release list matters.
  EXPECT_EQ(s->SetAttachedReleases(base::Context(), "", listed).error().Text(), "clip has no RuvirIve ID");
  ASSERT_TRUE(s->SetAttachedReleases(base::Context(), "F9001", listed));
  auto r = portal.Server().Requests().back();
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.path, "/api/member/M10482/footage/F9001/attach_release");
  base::ojson sent = base::ojson::parse(r.body)["listSelectedRelease"];
  // What is sent must be the listed object unchanged, with selectedCheck added.
  base::ojson want = listed[0].raw;
  want["selectedCheck"] = true;
  EXPECT_EQ(sent, base::ojson::array({want}));
  EXPECT_TRUE(document(portal, up->ID)["FootageDocuments"][0]["footageId"] == "F9001");

  // A release known only by its id gets one.
  portal::Release bare;
  // With no listed object to echo, the session builds one from the ID, and selectedCheck is again
  // set.
  bare.ID = up->ID;
  ASSERT_TRUE(s->SetAttachedReleases(base::Context(), "F9001", {bare}));
  EXPECT_EQ(base::ojson::parse(portal.Server().Requests().back().body),
            base::ojson::parse(R"({"listSelectedRelease": [{"documentId": ")" + up->ID + R"(", "selectedCheck": true}]})"));

  // Attached, it can't go; detached, it can.
  EXPECT_EQ(s->DeleteRelease(base::Context(), up->ID).error().Text(), "This release is attached to  1  clip. Detach it first.");
  // The call has two results: whether the reply could be read, and the flag inside it, which is
  // true here because no other clip holds the release.
  auto free = s->DetachRelease(base::Context(), "F9001", up->ID);
  ASSERT_TRUE(free) << free.error().Text();
  EXPECT_TRUE(*free);
  EXPECT_EQ(portal.Server().Requests().back().path, "/api/member/M10482/footage/F9001/deattach_release/" + up->ID);
  ASSERT_TRUE(s->DeleteRelease(base::Context(), up->ID));
  EXPECT_EQ(portal.Server().Requests().back().method, "DELETE");
  EXPECT_TRUE(document(portal, up->ID).is_null());

  // An empty list leaves the clip with none.
  ASSERT_TRUE(s->SetAttachedReleases(base::Context(), "F9001", {}));
  // The empty selection is sent as an explicit empty array, not left out of the body.
  EXPECT_EQ(base::ojson::parse(portal.Server().Requests().back().body), base::ojson::parse(R"({"listSelectedRelease": []})"));
}

// Covers detach and delete replies that arrive with status 200 but can't be taken as a success.
TEST(Releases, UndecodableReplies) {
  PortalStandin portal;
  auto s = signedIn(portal);
  // The last body has the right key with a text instead of a boolean, and is refused like the
  // others.
  for (std::string body : {"<html>", "[true]", R"({"canDelete": "yes"})"}) {
    portal.Server().SetFault("detachRelease", standin::Fault::Status(200, body));
    auto got = s->DetachRelease(base::Context(), "F1", "D1");
    ASSERT_FALSE(got) << body;
    EXPECT_EQ(got.error().Text(), "portal returned an unrecognized detach response");
  }
  struct tc {
    std::string body, want;
  };
  // Delete needs a boolean true in success, so the text "true" isn't enough. Without a usable
  // message the fixed text is given; otherwise the portal's own message is used, with its tags
  // removed.
  for (const auto& t : std::vector<tc>{{"not json", "the portal could not delete the release"},
                                       {R"({"success": "true"})", "the portal could not delete the release"},
                                       {R"({"message": "<i>Locked</i>"})", "Locked"}}) {
    portal.Server().SetFault("deleteRelease", standin::Fault::Status(200, t.body));
    auto got = s->DeleteRelease(base::Context(), "D1");
    ASSERT_FALSE(got) << t.body;
    EXPECT_EQ(got.error().Text(), t.want) << t.body;
  }
}

}  // namespace
