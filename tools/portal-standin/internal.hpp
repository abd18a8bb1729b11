// What the stand-in's files share besides standin.hpp.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "base/error.hpp"
#include "base/time.hpp"
#include "tools/portal-standin/standin.hpp"

namespace standin {

// certificate is the stand-in's self-signed certificate for 127.0.0.1 and
// localhost, with its key.
struct certificate {
  std::shared_ptr<X509> cert;
  std::shared_ptr<EVP_PKEY> key;
  std::string pem;
  std::string spkiPin;
};
base::Result<certificate> makeCertificate();

// The payload envelope, made with OpenSSL's own key derivation.
std::string sealEnvelope(std::string_view plaintext, std::string_view passphrase);
std::optional<std::string> openEnvelope(std::string_view text, std::string_view passphrase);
// breakEnvelope drops the last cipher block of an envelope text.
std::string breakEnvelope(std::string_view text);

// randomText is n characters from alphabet, from the random source.
std::string randomText(size_t n, std::string_view alphabet);
std::string randomHex(size_t bytes);
// finishHex finishes a digest and gives it as lower-case hex.
std::string finishHex(EVP_MD_CTX* md);

// unescape decodes percent escapes (and "+" as a space when asked).
std::string unescape(std::string_view s, bool plusIsSpace);
std::string htmlEscape(std::string_view s);
// parseForm reads form-encoded pairs (a query string or a form body).
std::multimap<std::string, std::string> parseForm(std::string_view text);
// scriptText is a JSON string literal safe inside a <script> element.
std::string scriptText(std::string_view s);

// memberOf reads a member's fixture record.
Member memberOf(const base::ojson& v);

// The saved state (state.cpp): state.json in the state folder holds the
// port and every field of State that outlives a restart.
inline constexpr std::string_view kStateFile = "state.json";
struct savedState {
  bool found = false;  // there was a state file
  int port = 0;        // the port it was served on; 0 when unknown
};
// stateText is the state file's text for st served on port.
std::string stateText(State& st, int port);
base::Status writeState(const std::filesystem::path& dir, std::string_view text);
// readState replaces the saved fields of st with the state file's; a
// missing file changes nothing, a damaged one is an error and changes
// nothing either.
base::Result<savedState> readState(const std::filesystem::path& dir, State& st);

// Members as collaborators (members.cpp). registered: the member's
// registration is finished; seedMembers adds the fixture's
// "generatedMembers" deterministic members not yet there.
bool registered(const Member& m);
void seedMembers(State& st);

// Footage items as the collaborator and release endpoints see them: the id
// ("footageId", a text or a number) as text, the item by id, its owner
// ("ownerId"), whether it is in a member's Workspace (theirs, "stage"
// "workspace"), and whether it belongs to a collaboration project.
std::string footageIDText(const base::ojson& id);
std::string footageID(const base::ojson& item);
base::ojson* findFootage(State& st, std::string_view id);
std::string footageOwnerOf(const base::ojson& item);
bool inWorkspace(const base::ojson& item, std::string_view memberID);
bool isProjectClip(const base::ojson& item);

// The endpoints, by area; each file adds its routes.
void addPages(Server& s);
void addAccount(Server& s);
void addSupport(Server& s);
void addFootage(Server& s);
// layDownFootage finishes the fixture's footage: relative times become the
// portal's forms, and the demo fixture's generated clips are added.
void layDownFootage(State& st);
// The demo fixture (demo.cpp): its footage and earnings, the fixture's
// relative times resolved against now, and n Workspace clips of one member.
std::vector<base::ojson> demoFootage(base::Time now);
base::ojson demoEarnings(base::Time now);
void resolveTimes(base::ojson& v, base::Time now);
std::vector<base::ojson> bulkWorkspace(base::Time now, const std::string& owner, const std::string& ownerName,
                                       int64_t n);
// Pictures of listed clips (pictures.cpp): hashOf is the stable hash of an
// id the pictures and the demo clips vary by; thumbnailJPEG a clip's
// thumbnail (flat: one grey); previewFile its preview video in the state
// folder, made the first time it is asked for.
uint64_t hashOf(std::string_view s);
std::string thumbnailJPEG(std::string_view id, bool flat);
base::Result<std::string> previewFile(const std::string& stateDir, std::string_view id);
void addMembers(Server& s);
void addReleases(Server& s);
void addUpload(Server& s);
void addWrites(Server& s);
// addCaption serves the captioning files; writeCaptionAssets lists them in
// caption-assets.json in the state folder once the origin is known.
void addCaption(Server& s, const std::map<std::string, std::string>& files);
base::Status writeCaptionAssets(Server& s, const std::map<std::string, std::string>& files);
// uploadedMedia is a file made from an uploaded clip ("thumb.jpg",
// "preview.mp4"), when there is one.
std::optional<std::filesystem::path> uploadedMedia(Server& s, std::string_view footageID, std::string_view name);
// control answers the control API; false when path is not one of it.
bool control(Server& s, const Request& req, Reply& reply);

}  // namespace standin
