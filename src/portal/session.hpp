// Session: one RuvirIve account session. Every account operation is a
// method of it and begins with client().
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/task.hpp"
#include "portal/collaborators.hpp"
#include "portal/footage.hpp"
#include "portal/release.hpp"
#include "portal/signin.hpp"
#include "portal/transport.hpp"
#include "portal/upload.hpp"
#include "portal/writes.hpp"

namespace portal {

class Session {
 public:
  // A session's lifetime is a cancellable child of parent.
  explicit Session(const base::Context& parent = base::Context());
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // client is the account client, or ErrNotSignedIn when there is none.
  base::Result<std::shared_ptr<const accountClient>> client() const;
  // MemberID is the signed-in member id; empty without an account client.
  std::string MemberID() const;
  // Close ends the lifetime, destroys the sign-in window if it still exists
  // (once over the session's life) and drops the account client. It may be
  // called more than once, from any task; requests under way finish by
  // themselves.
  void Close();
  // Closed: Close has run, or the context the session was made from ended.
  bool Closed() const { return lifetime.Done(); }

  // mu guards account (and the sign-in window's login fields); it is held
  // only to copy or set them, never during a request.
  mutable std::mutex mu;
  // account is present from the completed sign-in or restore until Close.
  std::shared_ptr<const accountClient> account;
  // lifetime ends with Close or with the context the session was made from.
  base::Context lifetime;
  base::CancelFunc cancelLifetime;

  // Collaborators (collaborators.cpp). Every request is gated: a 401 or
  // 403 gives DeniedError. Argument checks come before any request.

  // Members searches the members who may take role ("sharer" or
  // "curator") for query in attribute ("fullName" or "email"; empty:
  // email), from offset (negative: 0), limit 1 to 100 (else 10).
  base::Result<MemberPage> Members(const base::Context& ctx, std::string_view role, std::string_view query,
                                   std::string_view attribute, int64_t offset, int64_t limit) const;
  // SetSharers replaces the clip's sharers; an empty list removes them all.
  base::Status SetSharers(const base::Context& ctx, const std::vector<Collaborator>& sharers,
                          const portal::Footage& footage) const;
  // AssignCurator assigns the curator, at its Share, to the clips.
  base::Status AssignCurator(const base::Context& ctx, const std::vector<std::string>& footageIDs,
                             const Collaborator& curator) const;
  // SaveCuratorShare saves the curator's Share as its default share.
  base::Status SaveCuratorShare(const base::Context& ctx, const Collaborator& curator) const;
  // Avatar is a member's avatar image, as received.
  base::Result<std::string> Avatar(const base::Context& ctx, std::string_view memberID) const;

  // Releases (releases.cpp). None of these is gated: 401 or 403 gives
  // ErrSignIn.

  // Releases lists the account's releases of kind ("M" or "P"), each
  // with that Kind, with their attachment to the footage id.
  base::Result<std::vector<Release>> Releases(const base::Context& ctx, std::string_view kind,
                                              std::string_view footageID) const;
  // UploadRelease uploads the file as a new release of kind.
  base::Result<Release> UploadRelease(const base::Context& ctx, std::string_view kind,
                                      const std::filesystem::path& path) const;
  // SetModelDetails fills in the details of a model release.
  base::Status SetModelDetails(const base::Context& ctx, std::string_view documentID, std::string_view ethnicity,
                               std::string_view age, std::string_view gender, const base::Time& dob) const;
  // SetAttachedReleases makes the list the clip's complete set of releases.
  base::Status SetAttachedReleases(const base::Context& ctx, std::string_view footageID,
                                   const std::vector<Release>& releases) const;
  // DetachRelease detaches one release; true when it may now be deleted.
  base::Result<bool> DetachRelease(const base::Context& ctx, std::string_view footageID,
                                   std::string_view documentID) const;
  // DeleteRelease deletes a release document of the account.
  base::Status DeleteRelease(const base::Context& ctx, std::string_view documentID) const;

  // Changes to clips (writes.cpp). Argument checks come before any
  // request, so an invalid list changes nothing on the portal.

  // BatchNames lists the batch names offered for submitted clips, in the
  // portal's order.
  base::Result<std::vector<std::string>> BatchNames(const base::Context& ctx) const;
  // SetBatch puts the clips into the batch name, confirming once when the
  // portal asks.
  base::Status SetBatch(const base::Context& ctx, std::string_view name,
                        const std::vector<std::string>& footageIDs) const;
  // UpdateMetadata saves title, description, keywords and details of a
  // Workspace clip (not its batch) and returns its new status, possibly
  // empty.
  base::Result<std::string> UpdateMetadata(const base::Context& ctx, const portal::Footage& footage,
                                           const MetadataEdit& edit) const;
  // Submit submits Workspace clips for review.
  base::Status Submit(const base::Context& ctx, const std::vector<portal::Footage>& footage) const;
  // Delete deletes Workspace clips.
  base::Status Delete(const base::Context& ctx, const std::vector<portal::Footage>& footage) const;
  // UpdateCuration saves a curator's edit and note of a curation clip
  // (gated: 401 or 403 gives DeniedError).
  base::Status UpdateCuration(const base::Context& ctx, const portal::Footage& footage, const CurationEdit& edit) const;
  // RefuseCuration hands curation clips back to their owner with the
  // reason (gated).
  base::Status RefuseCuration(const base::Context& ctx, const std::vector<portal::Footage>& footage,
                              std::string_view reason) const;

  // UploadAs sends the file at path to the account, to be listed under
  // name (upload.cpp). It blocks until the portal accepted the completion,
  // the upload failed or ctx ended (the caller's cancellation error); the
  // callback gets a copy of the progress after every change, on the
  // upload's own tasks, and must return quickly.
  base::Status UploadAs(const base::Context& ctx, const std::string& path, const std::string& name,
                        UploadCallback progress = nullptr) const;

  // Signing in through the sign-in window (signin.cpp).

  // Open attaches the sign-in window; without one it fails with "no
  // sign-in browser provided".
  base::Status Open(std::shared_ptr<LoginBrowser> browser);
  // Remember asks for the login form to be filled with this login (when
  // both parts are given) and for the login typed there to be captured.
  void Remember(std::string username, std::string password);
  // WaitForAccount looks at the window once a second until the user has
  // signed in and the session holds its account client (the account
  // summary is returned), until reading the page fails, or until the
  // lifetime ends (its error is returned).
  base::Result<Snapshot> WaitForAccount();
  // Typed is the login captured from the form, when both parts are there.
  std::optional<Login> Typed() const;
  // Credentials is a copy of the account client's credentials; none
  // without an account client.
  std::optional<portal::Credentials> Credentials() const;
  // Read is the account summary when signed in, else what the sign-in page
  // shows (ErrSignIn while it shows no signed-in account). It runs under
  // the lifetime with its own time limits.
  base::Result<Snapshot> Read();

  // Reading the account (reads.cpp). Offsets count from 0; a limit
  // outside 1 to 100 becomes 25.

  // Footage lists the submitted content, optionally by status and by a
  // search in one field ("all" when field is empty).
  base::Result<FootagePage> Footage(const base::Context& ctx, int64_t offset, int64_t limit, std::string_view status,
                                    std::string_view field, std::string_view search) const;
  // Workspace lists the uploaded clips not yet submitted.
  base::Result<FootagePage> Workspace(const base::Context& ctx, int64_t offset, int64_t limit) const;
  // Curation lists the clips other members gave this one to curate; an
  // account without curation rights gets DeniedError.
  base::Result<FootagePage> Curation(const base::Context& ctx, int64_t offset, int64_t limit, std::string_view status,
                                     std::string_view search) const;
  // Thumbnail is the clip's picture as sent (not decoded), at most 4 MiB.
  base::Result<std::string> Thumbnail(const base::Context& ctx, const portal::Footage& f) const;
  // DownloadPreview streams the clip's preview video to dest; dest is
  // replaced only by a whole download that passed its checks.
  base::Status DownloadPreview(const base::Context& ctx, const std::string& dest, const portal::Footage& f) const;
  // Keywords are the clip's keywords, cleaned.
  base::Result<std::vector<std::string>> Keywords(const base::Context& ctx, std::string_view footageID) const;
  base::Result<portal::UploadCount> UploadCount(const base::Context& ctx) const;
  // UploadedBefore: the first or the last submitted clip is older than t.
  base::Result<bool> UploadedBefore(const base::Context& ctx, base::Time t) const;
  // Earnings per period between two days.
  base::Result<std::vector<EarningMonth>> Earnings(const base::Context& ctx, base::Time first, base::Time last) const;
  // StatusCounts counts the submitted clips of each status, all eight
  // requests at once. The counts that arrived come back beside the first
  // error, if any.
  struct statusCounts {
    std::map<std::string, int64_t> counts;
    std::optional<base::Error> err;
  };
  statusCounts StatusCounts(const base::Context& ctx) const;

  // The sign-in window, attached before the session is shared and not
  // changed afterwards; closeOnce destroys it at most once.
  std::shared_ptr<LoginBrowser> login;
  std::once_flag closeOnce;
  // Under mu: the user asked to remember the login; the saved login has
  // been filled in (or there is nothing to fill); the login to fill; the
  // login captured from the form.
  bool remember = false;
  bool filled = false;
  Login fill;
  Login typed;
  // clock paces WaitForAccount (tests use a fake one).
  base::Clock* clock = &base::SystemClock();

 private:
  void closeBrowser();
  base::Result<base::json> evaluate(const base::Context& ctx, const std::string& script);
  void tendLoginForm();
  void collectLogin();
  base::Result<Snapshot> handoff();
};

// New makes a session for a sign-in: no account client yet, its lifetime a
// cancellable child of ctx.
std::shared_ptr<Session> New(const base::Context& ctx);

// Restored is a session made from saved credentials, with the account
// summary that confirmed it.
struct Restored {
  std::shared_ptr<Session> session;
  Snapshot snapshot;
};
// Restore makes a signed-in session from saved credentials and confirms it
// by reading the account summary. Credentials that are not valid give
// ErrSignIn; a failed read closes the new session and returns its error.
base::Result<Restored> Restore(const base::Context& ctx, const Credentials& creds);

// readSummary reads the account summary with an account client.
base::Result<Snapshot> readSummary(const base::Context& ctx, const accountClient& client);

}  // namespace portal
