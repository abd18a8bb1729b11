// Signing in to RuvirIve through the portal's own login page in a browser
// window, restoring the saved session, signing out, the remembered-login
// switch, and remoteCall, through which background portal calls are made
// and handed back.
//
// Everything here runs on the UI thread except the background tasks, which
// get what they need as arguments and hand results back with the window's
// Update. A result that depends on the account is taken only while the
// session it started with is still the current one.
#include <cstdlib>

#include "app/app.hpp"
#include "app/errors.hpp"
#include "app/shell/loginbrowser.hpp"
#include "base/log.hpp"
#include "base/task.hpp"
#include "portal/errors.hpp"
#include "portal/settings.hpp"

namespace fernquill {

std::function<base::Result<std::shared_ptr<portal::LoginBrowser>>(const base::Context&,
                                                                   const platform::BrowserOptions&)>
    launchLoginBrowser = openLoginBrowser;

namespace {

// browserStatus is the sign-in screen's text for a sign-in window that
// could not be opened. A missing or broken Chromium is named, with what to
// do about it.
std::string browserStatus(const base::Error& err) {
  const base::Error* noBrowser = nullptr;
  for (const base::Error* e = &err; e != nullptr; e = e->Cause()) {
    if (e->Kind() == &platform::kNoBrowser) noBrowser = e;
  }
  if (!noBrowser) return upperFirst(err.Text());
  std::string why = noBrowser->Text();
  if (why.starts_with("Chromium is not installed")) {
    return "Couldn't open the RuvirIve sign-in window: " + why +
           ". Install Chromium (the \u201Cchromium\u201D package) and try again.";
  }
  return "Couldn't open the RuvirIve sign-in window: " + why +
         ". Make sure Chromium is installed and can open a window, then try again.";
}

// forgetSession deletes session.json and the key that protects it.
void forgetSession(const std::string& path) {
  (void)portal::DeleteCredentials(path);
  (void)secretStore().Delete(platform::kProtectionKey);
}

// sessionFile orders the writes and deletions of session.json: a sign-out's
// deletion lands before the next sign-in's save.
base::SerialQueue& sessionFile() {
  static base::SerialQueue queue;
  return queue;
}

// inOrder runs fn on the session-file queue and waits for it.
void inOrder(const std::function<void()>& fn) {
  sessionFile().Go(fn);
  sessionFile().Wait();
}

}  // namespace

// ---------------------------------------------------------------------------
// Restoring the saved session

void app::restore(const portal::Credentials& creds) {
  auto kept = std::make_shared<portal::Credentials>(creds);
  signIn.restoring = true;
  signIn.saved.reset();
  signIn.status = "Restoring your RuvirIve session\u2026";
  if (!window) return;
  base::Go([self = this, w = window, kept, path = signIn.credsPath] {
    auto restored = portal::Restore(base::Context::Background(), *kept);
    bool expired = !restored && restored.error().Is(portal::ErrSignIn);
    if (expired) inOrder([&] { (void)portal::DeleteCredentials(path); });
    w->Update([self, kept, restored = std::move(restored), expired]() mutable {
      auto& s = self->signIn;
      s.restoring = false;
      if (expired) {
        s.status = "Your saved session has expired. Please sign in again.";
        return;
      }
      if (!restored) {
        s.saved = kept;
        s.status = "Couldn't reach RuvirIve to verify your saved session. Check your connection and try again.";
        return;
      }
      s.session = std::move(restored->session);
      s.snapshot = std::move(restored->snapshot);
      self->page = "Library";
      s.authed = true;
      s.status.clear();
      self->takeBackEdits();
      self->syncShell();
    });
  });
}

// ---------------------------------------------------------------------------
// Interactive sign-in

void app::connect() {
  if (!window) return;
  portal::Settings portalSettings = portal::CurrentSettings();
  if (auto ok = portal::CheckSettings(portalSettings); !ok) {
    signIn.saved.reset();
    signIn.status = upperFirst(ok.error().Text());
    return;
  }
  // The session lives until it is closed, never by a deadline of its own.
  std::shared_ptr<portal::Session> session = portal::New(base::Context::Background());
  if (settings.RememberLogin) {
    portal::Login login = savedLogin();
    session->Remember(login.Username, login.Password);
  }
  signIn.session = session;
  signIn.busy = true;
  signIn.saved.reset();
  signIn.status = "Opening the RuvirIve sign-in window\u2026";
  platform::BrowserOptions options = loginWindowOptions(portalSettings.origin, portalSettings.caFile);

  base::Go([self = this, w = window, session, options, path = signIn.credsPath] {
    // Chromium starts on this task: it takes a moment, and it may be missing.
    auto browser = launchLoginBrowser(session->lifetime, options);
    if (!browser) {
      session->Close();
      w->Update([self, session, err = browser.error()] {
        auto& s = self->signIn;
        if (s.session != session) return;
        s.session.reset();
        s.busy = false;
        s.status = browserStatus(err);
      });
      return;
    }
    (void)session->Open(*browser);
    // A session closed meanwhile (cancelled, shutting down) never showed
    // this window, so nobody else will close it.
    if (session->Closed()) (*browser)->Destroy();
    w->Update([self, session] {
      auto& s = self->signIn;
      if (s.session != session) return;
      s.busy = false;
      s.status = "Finish signing in in the RuvirIve window. This screen continues automatically.";
      s.watching = true;
    });

    auto account = session->WaitForAccount();
    std::optional<base::Error> saveErr, keyringErr;
    if (!account) {
      session->Close();
    } else {
      if (auto creds = session->Credentials()) {
        base::Status saved;
        inOrder([&] { saved = portal::SaveCredentials(path, *creds); });
        if (!saved) saveErr = saved.error();
      }
      if (auto typed = session->Typed(); typed && !typed->Empty()) {
        if (auto kept = saveLogin(typed->Username, typed->Password); !kept) keyringErr = kept.error();
      }
    }
    w->Update([self, session, account = std::move(account), saveErr, keyringErr]() mutable {
      auto& s = self->signIn;
      if (s.session != session) return;  // cancelled or replaced
      s.watching = false;
      if (!account) {
        s.session.reset();
        s.status = account.error().Text();
        return;
      }
      s.snapshot = std::move(*account);
      self->page = "Library";
      s.authed = true;
      s.status.clear();
      self->takeBackEdits();
      self->syncShell();
      if (saveErr) {
        base::Log("could not save the session: {}", saveErr->Text());
        self->notify("warning", "Signed in, but the session couldn't be saved; you'll need to sign in next time.");
      } else {
        self->notify("success", "Signed in. Your session is saved for next launch.");
      }
      if (keyringErr) {
        base::Log("could not save the login: {}", keyringErr->Text());
        self->notify("warning", "Couldn't save your login to the system keyring.");
      }
    });
  });
}

void app::cancelSignIn() {
  auto abandoned = std::move(signIn.session);
  signIn.session.reset();
  signIn.watching = false;
  signIn.busy = false;
  signIn.status = "Sign-in cancelled.";
  if (abandoned) base::Go([abandoned] { abandoned->Close(); });
}

// ---------------------------------------------------------------------------
// Background portal calls

void app::remoteCall(std::chrono::nanoseconds limit, portalCall call, std::function<void()> always,
                     std::function<void(const base::Status&)> done) {
  if (!window) return;
  std::shared_ptr<portal::Session> taken = signIn.session;
  base::Go([self = this, w = window, taken, limit, call = std::move(call), always = std::move(always),
            done = std::move(done)]() mutable {
    auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), limit);
    base::Status result = taken ? call(ctx, *taken) : base::Status(base::Fail(portal::fixedError(portal::ErrNotSignedIn)));
    w->Update([self, taken, result = std::move(result), always = std::move(always), done = std::move(done)] {
      if (always) always();
      if (self->signIn.session != taken) return;  // signed out, or signed in anew
      if (!result && result.error().Is(portal::ErrSignIn)) {
        self->signOut(kSessionExpired);
        return;
      }
      if (done) done(result);
    });
    cancel();
  });
}

// ---------------------------------------------------------------------------
// Signing out

void app::signOut(std::string_view status) {
  // The shared clip player.
  clipPlayer.close();

  // Uploads: running ones are cancelled, waiting ones dropped.
  for (auto& [path, job] : uploads) {
    if (job && job->cancel) job->cancel();
  }
  uploads.clear();
  batch.uploadNext.clear();
  batch.total = 0;

  // An expired session loses no edit: the member may sign in again.
  if (status == kSessionExpired && signIn.session) keepExpiredEdits(signIn.session->MemberID());

  // The sign-in itself.
  std::shared_ptr<portal::Session> taken = std::move(signIn.session);
  signIn.session.reset();
  signIn.snapshot = {};
  signIn.watching = false;
  signIn.busy = false;
  signIn.saved.reset();
  signIn.authed = false;
  page = "Library";
  signIn.status = std::string(status);

  // The portal lists and the edits made in them. Every other record that
  // belongs to the account (keyword fetching, preview downloads, releases,
  // sharing, curation dialogs, portal thumbnails, avatars, the sent-drafts
  // check, and the account figures such as upload counts and statistics,
  // which must not carry over to the next account) is cleared here too.
  remote = {};
  ws = {};
  cur = {};
  wsEdits.clear();
  curEdits.clear();
  releases.clear();
  curation = {};
  collab = {};
  // The account's figures, so that the next account never sees them. A
  // load still running keeps the next one from starting beside it.
  uploadCount.reset();
  countAt = {};
  bool statsRunning = stats.loading;
  stats = {};
  stats.loading = statsRunning;
  confirmSignOut = false;
  avatars.clear();
  avatarsRequested.clear();
  // Portal thumbnails and failed preview downloads.
  thumbs.clear();
  thumbsRequested.clear();
  remoteVideo.errs.clear();
  // The keyword fetch starts over; its cache outlives the account.
  kw.inFlight.clear();
  kw.selectedAt.reset();
  kw.retryAt.clear();
  kw.attempts.clear();
  // Caption work on the account's clips; the batch contexts stay, as they
  // also seed local drafts.
  forgetPortalCaptions();

  syncShell();

  sessionFile().Go([taken, path = signIn.credsPath] {
    if (taken) taken->Close();
    forgetSession(path);
  });
}

void app::keepExpiredEdits(const std::string& memberID) {
  if (memberID.empty()) return;
  keptEdits& kept = expiredEdits[memberID];
  auto keep = [](std::map<std::string, std::shared_ptr<wsEdit>>& from, std::map<std::string, std::shared_ptr<wsEdit>>& to) {
    for (auto& [id, edit] : from) {
      if (edit && (edit->touched() || edit->reverted)) to[id] = edit;
    }
  };
  keep(wsEdits, kept.ws);
  keep(curEdits, kept.cur);
  if (kept.ws.empty() && kept.cur.empty()) expiredEdits.erase(memberID);
}

void app::takeBackEdits() {
  if (!signIn.session) return;
  auto it = expiredEdits.find(signIn.session->MemberID());
  if (it == expiredEdits.end()) return;
  // An edit made meanwhile in this session is the newer one.
  wsEdits.merge(it->second.ws);
  curEdits.merge(it->second.cur);
  expiredEdits.erase(it);
}

// ---------------------------------------------------------------------------
// The remember-login switch

void app::rememberLoginSwitch(ui::Ctx& c) {
  bool remember = settings.RememberLogin;
  ui::BeginRow(c, "remember-login", 8);
  ui::Switch(c, "Remember login", remember);
  ui::NextInRow(c);
  ui::IconView(c, "circle-help", 14, c.theme.mutedText);
  ui::Tooltip(c,
              "Kept in your system keyring, encrypted by your system. Never written to Fernquill's files, and sent "
              "only to RuvirIve.");
  ui::EndRow(c);
  ui::Name(c, "remember-login", ui::LastItem());
  if (remember == settings.RememberLogin) return;
  settings.RememberLogin = remember;
  saveSettings();
  if (!remember) base::Go([] { forgetLogin(); });
}

}  // namespace fernquill
