// app: the one application state of the process.
//
// app is created by start-up, lives until the process ends and is read and
// changed only on the UI thread. Background tasks copy what they need and
// hand their results back through window->Update. Each subsystem keeps its
// part of the state in the fields below, grouped by subsystem; the methods
// live in the feature files named beside them.
#pragma once

#include <any>
#include <cstdio>
#include <chrono>
#include <functional>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/account/account.hpp"
#include "app/caption/autocaption.hpp"
#include "app/drafts/batch.hpp"
#include "app/workspace/editing.hpp"
#include "app/editor/editor.hpp"
#include "app/drafts/import.hpp"
#include "app/workspace/keywordfetch.hpp"
#include "app/drafts/keywords.hpp"
#include "app/player/player.hpp"
#include "app/player/playproxy.hpp"
#include "app/workspace/remotemedia.hpp"
#include "app/collab/releases.hpp"
#include "app/renders/renders.hpp"
#include "app/shell/settings.hpp"
#include "app/collab/sharing.hpp"
#include "app/shell/signin.hpp"
#include "app/account/stats.hpp"
#include "app/account/support.hpp"
#include "app/upload/uploadcheck.hpp"
#include "app/upload/uploading.hpp"
#include "app/player/viewer.hpp"
#include "base/error.hpp"
#include "base/task.hpp"
#include "base/window.hpp"
#include "caption/service.hpp"
#include "library/library.hpp"
#include "platform/dialogs.hpp"
#include "portal/details.hpp"
#include "portal/template.hpp"
#include "app/viewkit.hpp"
#include "ui/app.hpp"
#include "ui/shell.hpp"
#include "ui/inputs.hpp"
#include "ui/table.hpp"
#include "ui/widgets.hpp"
#include "ui/sliders.hpp"

namespace fernquill {

// toast is one queued notification, handed to the toolkit on the next frame.
using toast = ui::Toast;

// draftSnapshot is the comparable copy of the metadata the inspector edits.
struct draftSnapshot {
  std::string id;  // the draft's ID immediately followed by its Path
  std::string title;
  std::string description;
  std::string keywords;  // joined with a zero byte between neighbours
  std::string uploadName;
  portal::Details details;

  bool operator==(const draftSnapshot&) const = default;
};

// draftSave is the drafts store's state (drafts.cpp), embedded in app.
struct draftSave {
  draftSnapshot draftSeen;       // baseline for change detection
  bool draftsDirty = false;      // the library holds changes not in drafts.json
  base::Clock::time_point draftsEditedAt{};  // when the last change was noticed
  bool draftSaveWaiting = false; // an autosave timer is armed
  bool draftsKept = false;       // kept-file state: drafts.json is written only by "Save draft"
  base::SerialQueue draftWrites;  // background writes of drafts.json, in order
  // The drafts as last handed to a background write, and the drafts'
  // revision then: a write after changes to known drafts only copies those.
  std::shared_ptr<const std::vector<std::shared_ptr<const library::Clip>>> savedClips;
  uint64_t savedRevision = ~uint64_t(0);
};

// linkedPlan is what a list load works out off the UI thread for the sync
// of linked drafts, from the drafts as last handed to a write: which of
// them the loaded list changes, and which it can't settle alone.
struct linkedPlan {
  bool valid = false;
  bool workspace = false;  // the plan is the Workspace's, else Submitted's
  uint64_t revision = 0;   // the drafts' revision the plan was made from
  // Each draft's clip in the loaded list, by index, or kNotListed.
  std::vector<uint32_t> listedAt;
  static constexpr uint32_t kNotListed = ~uint32_t(0);
  std::vector<size_t> check;  // to sync on the UI thread
  // Settled by the loaded Submitted list unless the Workspace lists them
  // too, which then decides.
  std::vector<size_t> unlessInWorkspace;
};

// linkedDrafts is the drafts as last handed to a write, while they are
// still the library's (the selected draft's unnoticed edits aside).
struct linkedDrafts {
  std::shared_ptr<const std::vector<std::shared_ptr<const library::Clip>>> clips;
  uint64_t revision = 0;
};

// planLinkedSync works out, on any thread, what items (the Workspace when
// workspace is set, else the Submitted list) change among the drafts.
linkedPlan planLinkedSync(const linkedDrafts& drafts, const std::vector<portal::Footage>& items, bool workspace);

// The autosave delay after the last noticed change.
inline constexpr std::chrono::milliseconds kAutosaveDelay{700};

// curationUI is the Curation page's refuse dialog.
struct curationUI {
  bool refuseOpen = false;
  std::string refuseNote;  // kept when the dialog is cancelled
  bool refusing = false;   // a refusal is in flight
};

// fetchCuration is one page of 100 curation clips by the copy's status and search.
base::Result<portal::FootagePage> fetchCuration(const base::Context& ctx, portal::Session& session, const remote& q);
// curationStatusText is the badge text of a portal curation status: "Done",
// "Partly done" or "To do"; curationStatusBadge draws it in its tone.
std::string curationStatusText(std::string_view status);
void curationStatusBadge(ui::Ctx& c, std::string_view status);
// curationEditDirty compares a curation edit with the footage as listed.
bool curationEditDirty(const wsEdit& e, const portal::Footage& f);
// curationExportName is the export's default file name on that day.
std::string curationExportName(base::Time now);
// invitationText is the collaboration card's invitation line.
std::string invitationText(double count);

struct app : draftSave, thumbCache, editorPrefs {
  // ---- Application shell and drafts library ----
  library::Library library;
  int selected = 0;           // position of the selected draft; outside the list means none
  std::string search;         // the Drafts page filter text
  std::string page = "Library";
  bool updater = false;       // the updater module was registered
  bool light = false;         // the light theme, for this run only
  std::shared_ptr<ui::SidebarShell> shell;  // the main window's shell, made in the ready step
  std::shared_ptr<base::uiWindow> window;  // empty until the ready step, then never changed
  std::vector<toast> toasts;  // queued since the last frame
  float inspectorWidth = 0;
  bool inspectorResized = false;
  float listWidth = 0;
  std::map<std::string, bool> sections;  // open state of collapsible sections
  bool confirmRemove = false;
  bool confirmQuit = false;
  bool quitConfirmed = false;  // from then on every close request passes; never cleared
  std::string searchSeen;
  supportState supportUI;     // the support panel (support.cpp)
  ui::FocusHandle filterBox;       // the Drafts page's filter box, for Ctrl+F
  ui::TableState clipTableState;   // the drafts table
  // libraryRevision changes with every change of the drafts; views cache
  // what they compute from the whole library under it.
  uint64_t libraryRevision = 0;
  // The clock the autosave timer runs on; tests use a fake one.
  base::Clock* clock = &base::SystemClock();

  // ---- Clip import, playback and editing ----
  std::vector<std::shared_ptr<importJob>> imports;  // in order of arrival
  std::shared_ptr<editorState> editor;              // the open editor, or none
  std::map<std::string, std::shared_ptr<renderJob>> renders;  // waiting or rendering, by draft id
  std::vector<std::shared_ptr<renderJob>> renderList;         // the Renders page
  std::map<std::string, playProxy> playProxies;                // by draft id
  videoPreview clipPlayer;
  std::unique_ptr<fernquill::viewer> viewer;  // the viewer window, or none
  std::unique_ptr<scopesWindow> scopes;       // the scopes window, or none
  bool choosingFiles = false;

  // ---- Portal client, sign-in and account ----
  signInState signIn;
  bool confirmSignOut = false;  // the sign-out dialog is open
  bool summaryTried = false;    // the Account page asked once for a refresh (once per process)
  statsState stats;             // earnings and portfolio
  // Member pictures by member id, and the ids asked for; both dropped at sign-out.
  std::map<std::string, std::shared_ptr<ui::Bitmap>> avatars;
  std::set<std::string> avatarsRequested;

  // ---- Uploading and the portal workspace ----
  fernquill::settings settings;
  std::map<std::string, std::shared_ptr<uploadJob>> uploads;  // by working-copy path
  batchState batch;
  std::map<std::string, std::vector<media::Hash>> frameHashes;  // strip-still hashes by draft id
  uint64_t hashesRevision = 0;  // bumped whenever an entry of frameHashes is made
  // The duplicate-shot warnings of the draft last asked about, for one
  // state of the drafts, their stills and the portal lists.
  struct duplicateMemo {
    std::string id;  // the draft's ID followed by its Path
    std::string remoteID;
    uint64_t epoch = 0;
    std::vector<spec::Issue> issues;
  } dupMemo;
  bool showAllChecks = false;  // the check card lists passed checks too
  fernquill::remote ws, remote, cur;  // the Workspace, Submitted and Curation lists
  std::map<std::string, std::shared_ptr<wsEdit>> wsEdits, curEdits;  // by footage id
  // The unsaved edits of sessions that expired, by member id, until that
  // member signs in again; they live no longer than the process.
  struct keptEdits {
    std::map<std::string, std::shared_ptr<wsEdit>> ws, cur;
  };
  std::map<std::string, keptEdits> expiredEdits;
  // The Workspace page (editing.cpp): the filter as typed and as of the
  // last frame, its box, the table, the two dialogs and the submit ticks.
  std::string wsSearch, wsSearchSeen;
  ui::FocusHandle wsFilterBox;
  ui::TableState wsTableState;
  bool confirmDelete = false;
  bool confirmSubmit = false;
  std::array<bool, 4> submitChecks{};
  // The shown items under the filter, kept while neither changes.
  struct wsShownCache {
    std::string filter;
    int64_t gen = -1;
    size_t count = 0;
    uint64_t revision = 0;
    bool loading = false;
    const portal::Footage* data = nullptr;
    std::vector<const portal::Footage*> items;
    std::vector<ui::TableColumn> columns;  // wsColumns of the items; empty until asked
  } wsShownMemo;
  uint64_t wsRevision = 0;  // bumped whenever ws.items changes here
  // Release lists and operations by footage id (releases.cpp); dropped at sign-out.
  std::map<std::string, std::shared_ptr<releaseState>> releases;
  // The account's uploads this week and this month (none until the first
  // successful read), when the last read started and whether one runs.
  std::optional<portal::UploadCount> uploadCount;
  base::Clock::time_point countAt{};
  bool countLoading = false;
  // Portal thumbnails by footage id, requested once per session; the
  // perceptual hashes of those that are not flat.
  std::map<std::string, remoteThumb> thumbs;
  std::unordered_set<std::string> thumbsRequested;
  std::map<std::string, media::Hash> thumbHashes;
  remoteVideoCache remoteVideo;       // preview videos of portal clips
  ui::TableState remoteTableState;    // the Submitted table
  // Sent drafts looked for in the Workspace, and the link check (linkcheck.cpp).
  struct sentState {
    base::Clock::time_point at{};
    bool running = false;
  } sent;
  struct linkCheckState {
    base::Clock::time_point at{};
    bool running = false;
    std::set<std::string> submitted;  // footage ids found in Submitted: not checked again
    // The footage the inspector last asked the check to find, and the
    // Workspace load it was missing from: asked once per load.
    std::string sought;
    int64_t soughtIn = -1;
  } linkCheck;
  // The waits around a transfer (uploading.cpp); tests shrink them.
  uploadTimes uploadWaits;
  ui::TableState curTableState;       // the Curation table
  curationUI curation;                // the refuse dialog of the Curation page
  collabUI collab;                    // sharer edits, the member picker and curator assignment
  // The Curation table's row badges by footage id: the edit and the listed
  // clip they were worked out for, and their result.
  struct curationRowEntry {
    std::weak_ptr<wsEdit> edit;
    std::string title, description, note, listedTitle, listedDescription, listedNote;
    std::vector<std::string> keywords, listedKeywords;
    portal::Details details, listedDetails;
    bool dirty = false;
    int problems = 0;
  };
  std::map<std::string, curationRowEntry> curationRows;
  // The Workspace table's row badges by footage id, kept like the Curation
  // table's; wsRowState gives a row's dirty flag and number of problems.
  std::map<std::string, curationRowEntry> wsRows;
  std::pair<bool, int> wsRowState(const portal::Footage& f);

  // ---- Auto-captioning ----
  aiState ai;
  std::shared_ptr<caption::Service> captioner;
  suggestState suggest;
  std::map<std::string, bool> aiExpanded;
  suggestionReview review;

  // ==== Life cycle (lifecycle.cpp) ====
  // ready keeps the main window and resumes the work the last run left:
  // thumbnails, migrations, picture checks and work-folder removals.
  void ready(std::shared_ptr<base::uiWindow> mainWindow);
  // dropFiles takes files dropped on the main window; only while signed in.
  void dropFiles(const std::vector<std::string>& paths);
  // closeRequest decides whether the main window may close now.
  bool closeRequest();
  // windowClosed flushes, stops the players and jobs and asks the loop to quit.
  void windowClosed(const std::function<void()>& quit);
  std::vector<std::string> quitLosses() const;
  std::vector<std::string> signOutLosses() const;
  int unsavedEdits() const;
  // quitDialog draws the quit dialog while confirmQuit is set.
  void quitDialog(ui::Ctx& c);
  // shutdown is what follows the main loop: last flush, then the closes.
  void shutdown();

  // ==== Drafts store (drafts.cpp) ====
  void saveDrafts(bool announce);
  // saveDraftsInBackground is a silent saveDrafts whose write runs on a
  // background task, so that the UI thread never waits for the disk; a
  // failure shows the same toast and leaves the drafts marked changed.
  // changed, when given, lists the positions of the only drafts changed
  // since the last save (the selected draft is copied anyway). written,
  // when given, runs on the UI thread once the file is written (or could
  // not be).
  void saveDraftsInBackground(const std::vector<size_t>* changed = nullptr, std::function<void()> written = nullptr);
  // draftsLoaded notes that the library is what drafts.json holds, as
  // start-up leaves it.
  void draftsLoaded();
  void flushDrafts();
  draftSnapshot snapshotOf(const library::Clip& c) const;
  draftSnapshot selectedSnapshot() const;
  void watchDraft(const library::Clip& c);
  void draftsChanged();
  void saveDraftsWhenIdle();
  // syncLinkedDrafts mirrors the listed metadata into linked drafts; with
  // a plan still current it looks only at the drafts the plan names.
  void syncLinkedDrafts(const linkedPlan* plan = nullptr);
  // linkedSnapshot is what planLinkedSync needs, taken on the UI thread;
  // empty while the drafts differ from what was last handed to a write.
  linkedDrafts linkedSnapshot() const;
  void openInWorkspace(const library::Clip& c);
  void removeDraft(const std::string& path);
  std::pair<std::string, bool> dropDraft(const std::string& path);
  void removeWorkDir(const std::string& id);
  void retryRemovals();

  // ==== Window shell, routing and toasts (shell.cpp) ====
  std::shared_ptr<ui::SidebarShell> newShell();
  void syncShell();
  void notify(std::string_view kind, std::string_view message);
  // notifyAsIs queues a toast that quotes names or titles (file names,
  // keywords, folders), shown exactly as given: any error text in it must
  // already have been through plainError.
  void notifyAsIs(std::string_view kind, std::string_view message);
  void flushToasts(ui::Ctx& c);
  float headerInset() const;
  void left(ui::Ctx& c);
  void leftToolbar(ui::Ctx& c);
  void contentTitle(ui::Ctx& c);
  std::pair<std::string, std::string> pageTitle();
  void content(ui::Ctx& c);
  void welcomeView(ui::Ctx& c);
  // redrawWhenDue asks for a frame when the first of a page's periodic
  // rules falls due (none: nothing is asked), so that they run while
  // nobody touches the window.
  void redrawWhenDue(ui::Ctx& c, std::initializer_list<std::optional<base::Clock::time_point>> due) const;
  // The theme and the kit's parts that keep state in app.
  void setLight(bool on);
  float contentWidth(ui::Ctx& c);
  void splitWithInspector(ui::Ctx& c, const builder& list, const builder& inspector);
  void section(ui::Ctx& c, std::string_view key, std::string_view title, bool openByDefault,
               const builder& headerAction, const builder& body);

  // libraryEdited notes a change of the drafts (libraryRevision).
  void libraryEdited() { ++libraryRevision; }

  // ==== Drafts page and inspector (draftspage.cpp) ====
  void libraryView(ui::Ctx& c);
  std::string librarySubtitle();
  // shownDrafts are the indexes of the drafts the filter shows, in library order.
  const std::vector<int>& shownDrafts();
  void dropZone(ui::Ctx& c);
  // exportTip is the export button's tooltip.
  std::string exportTip() const;
  void clipTable(ui::Ctx& c);
  // draftChecks are the slow parts of a draft's status: its upload
  // blockers and whether its metadata has problems.
  struct draftChecks {
    size_t blockers = 0;
    bool metadataProblems = false;
  };
  draftChecks checksOf(const library::Clip& d);
  // draftStatus is the status text of a draft and its tone; checks, when
  // given, supplies the slow parts (the table passes its cache).
  std::pair<std::string, ui::Color> draftStatus(const library::Clip& d, const ui::Theme& theme,
                                                const std::function<draftChecks()>& checks = {});
  // The table's cache of draft checks, by draft id, valid for one state of
  // the drafts and the portal lists; a few stale rows are refreshed a frame.
  struct checksEntry {
    uint64_t epoch = 0;
    draftChecks checks;
  };
  std::map<std::string, checksEntry> checksCache;
  std::chrono::steady_clock::time_point checksUntil{};  // stale rows are refreshed until then
  uint64_t checksEpoch() const;
  draftChecks tableChecks(const library::Clip& d);
  void inspector(ui::Ctx& c);
  struct footageLink {
    const portal::Footage* footage = nullptr;
    std::string place;  // "workspace", "submitted" or empty
    bool found = false;
  };
  footageLink linkedFootage(const library::Clip& d) const;
  // workspaceOpening says whether "Open in Workspace" may act on a linked
  // draft, and why not: a footage not in the loaded Workspace list is
  // looked for first (the Submitted list, the link check), so that the
  // button never opens a Workspace without the clip.
  struct workspaceOpening {
    bool enabled = true;
    std::string why;
  };
  workspaceOpening workspaceOpeningFor(const library::Clip& d, const footageLink& link);
  void linkedDraftBody(ui::Ctx& c, library::Clip& d, const footageLink& link);
  void linkedNote(ui::Ctx& c, const footageLink& link);
  std::string linkedNoteText(const footageLink& link) const;
  void localDraftBody(ui::Ctx& c, library::Clip& d);
  void removeDraftDialog(ui::Ctx& c, const library::Clip& d);
  // removeDraftText is the remove dialog's explanation for a draft.
  std::string removeDraftText(const library::Clip& d) const;
  // The shown-drafts cache: valid for one filter text and library revision.
  struct shownCache {
    bool valid = false;
    std::string search;
    uint64_t revision = 0;
    size_t drafts = 0;
    std::vector<int> rows;
  } shown;

  // ==== Metadata form and details form (clipeditor.cpp, detailsform.cpp) ====
  // batchChoice lets the details form show the batch-name field.
  struct batchChoice {
    std::string formID;
    bool allowNone = false;
  };
  void metadataForm(ui::Ctx& c, std::string& title, std::string& description, std::vector<std::string>& keywords,
                    portal::Details& details, const portal::FieldMessages* problems, bool readOnly,
                    const std::optional<batchChoice>& batch, double frameRate);
  void detailsForm(ui::Ctx& c, portal::Details& details, const portal::FieldMessages* problems, bool readOnly,
                   const std::optional<batchChoice>& batch);

  // ==== Keyword chip editor (keywords.cpp) ====
  void keywordField(ui::Ctx& c, std::vector<std::string>& keywords, std::string_view label, bool readOnly);
  // keywordVocabulary is every keyword of the drafts and of the loaded
  // Workspace and Submitted lists, most used first.
  const std::vector<std::string>& keywordVocabulary();
  vocabularyCache vocabulary;

  // ==== Keyword fetch and cache (keywordfetch.cpp) ====
  keywordState kw;
  // ensureKeywords supplies a listed clip's keywords from the cache or the
  // portal; true while they are on their way.
  bool ensureKeywords(const portal::Footage& f);
  // setKeywords gives keywords to the listed clips with that id that have
  // none, then to their linked drafts.
  void setKeywords(const std::string& id, const std::vector<std::string>& words);
  // wakeAt redraws the window at t (once per id and time).
  void wakeAt(const std::string& id, base::Clock::time_point t);
  // remoteKeywords draws a listed clip's read-only keyword block: the
  // label, the loading pills while they are fetched, then one badge each.
  void remoteKeywords(ui::Ctx& c, const portal::Footage& f);

  // ==== Workspace page and pending edits (editing.cpp) ====
  std::string workspaceSubtitle();
  void workspaceView(ui::Ctx& c);
  void workspaceList(ui::Ctx& c);
  void workspaceInspector(ui::Ctx& c);
  void openWorkspace();
  // wsShown is the Workspace clips that pass the filter, in list order.
  std::vector<const portal::Footage*> wsShown();
  // editFor is the pending edit of a Workspace clip, made on first need
  // (pre-filled from its draft when that carries; the draft's sharers
  // become a pending sharing edit of a clip shared with nobody).
  std::shared_ptr<wsEdit> editFor(const portal::Footage& f);
  void fillFromDraft(wsEdit& e, const portal::Footage& f);
  const library::Clip* draftOf(const std::string& footageID) const;
  // isDirty: an edit exists and differs from the clip as listed.
  bool isDirty(const portal::Footage& f) const;
  // revertEdit replaces the edit with one from the clip as listed.
  void revertEdit(const portal::Footage& f);
  void saveEdit(const portal::Footage& f);
  void savedEdit(const std::string& id, const std::string& status, const portal::MetadataEdit& m);
  void submitClip(const portal::Footage& f);

  // ==== Workspace selection and delete (bulkdelete.cpp) ====
  // deleteClips deletes the clips from the portal in one request;
  // forgetDeleted drops their edits and ticks and unlinks their drafts.
  void deleteClips(const std::vector<portal::Footage>& clips);
  void forgetDeleted(const std::vector<portal::Footage>& clips);
  // wsCheckedClips is the listed clips that are ticked and not busy, in list order.
  std::vector<portal::Footage> wsCheckedClips();
  // wsCheckbox is the tick of a Workspace row, named "Select " + label.
  void wsCheckbox(ui::Ctx& c, const std::string& label, const portal::Footage& f);
  // wsBatchToolbar draws the toolbar of the ticked clips and their delete dialog.
  void wsBatchToolbar(ui::Ctx& c);

  // ==== Drafts batch tools (batch.cpp) ====
  // checkedLocal are the checked drafts not linked to portal footage, in library order.
  std::vector<library::Clip*> checkedLocal();
  // batchSize is the number of other local drafts with the draft's batch
  // name (exactly); 0 without one.
  int batchSize(const library::Clip& d) const;
  // knownBatchNames are the batch names the chooser offers: the drafts',
  // the listed clips' and the portal's, one spelling each, sorted.
  const std::vector<std::string>& knownBatchNames();
  struct batchNamesCache {
    uint64_t revision = ~uint64_t(0);
    int64_t wsGen = -1, remoteGen = -1;
    uint64_t wsRevision = 0;
    size_t wsCount = 0, remoteCount = 0, names = 0, libraryCount = 0;
    const void* wsData = nullptr;
    const void* remoteData = nullptr;
    std::vector<std::string> list;
  } batchNamesMemo;
  // loadBatchNames fetches the portal's batch names when due.
  void loadBatchNames();
  // applyToBatch copies the chosen fields of source to the other local
  // drafts of its batch; it gives how many it reached.
  int applyToBatch(const library::Clip& source, const std::array<bool, 5>& fields);
  // removeChecked removes every checked draft that may go.
  void removeChecked();
  void batchDialogs(ui::Ctx& c);
  // setCheckedBatch is the Set-batch dialog's "Set": the trimmed name onto
  // every checked local draft, then a silent save and a toast.
  void setCheckedBatch();
  // selectionFigures are what the selection toolbar shows of the ticked
  // drafts: how many, how many are local and how many pass the upload
  // check, whether a shown draft is unticked and the local drafts' common
  // batch name.
  struct selectionFigures {
    size_t checked = 0, local = 0;
    int ready = 0;
    bool someUnchecked = false;
    std::string common;  // the local drafts' common batch name, when shared
    bool shared = true;
  };
  selectionFigures tickedFigures();
  // The toolbar's memo, so that a frame with thousands of ticked drafts
  // runs none of their upload checks. Readiness by draft position is kept
  // for one state of all the checks read (readinessKey) and worked out only
  // for ticked drafts; the counts for one state of that, the ticks and the
  // filter. The selected draft, which the inspector edits in place before
  // the change is noticed, is counted afresh every frame.
  struct selectionCache {
    uint64_t readinessKey = 0, tickedKey = 0;
    std::vector<signed char> ready;  // by draft position: 1 ready, 0 not, -1 not worked out
    size_t checked = 0, local = 0, unticked = 0;
    int readyCount = 0;
    std::vector<std::string> batchAt;       // by position, the batch names of local ticked drafts
    std::map<std::string, size_t> batches;  // local ticked drafts by batch name
  } selectionMemo;
  uint64_t readinessKey();

  // ==== Pages of the other subsystems (pages.cpp until they land) ====
  std::string uploadsSubtitle();
  void uploadsView(ui::Ctx& c);
  std::string curationSubtitle();
  void curationView(ui::Ctx& c);
  void openUploads();
  void openCuration();

  // ==== Curation page (curation.cpp) ====
  void loadCuration();
  void applyCurationQuery();
  // curEditFor is the curation edit of a listed clip, made on first use.
  wsEdit& curEditFor(const portal::Footage& f);
  // curationDirty: the curator changed the clip against what is listed now.
  bool curationDirty(const portal::Footage& f) const;
  // curationRowState is curationDirty and the number of problems of the
  // clip's edit, worked out again only when the edit or the listed clip
  // changed since the last frame that asked.
  std::pair<bool, int> curationRowState(const portal::Footage& f);
  void saveCuration(const portal::Footage& f);
  void refuseCuration(const portal::Footage& f);
  void exportCuration();
  void curationList(ui::Ctx& c);
  void curationClosed(ui::Ctx& c);
  void curationInspector(ui::Ctx& c);

  // ==== Account page (account.cpp), statistics (stats.cpp), avatars (avatars.cpp) ====
  void accountView(ui::Ctx& c);
  void accountCard(ui::Ctx& c);
  void uploadLimitsCard(ui::Ctx& c);
  void signOutDialog(ui::Ctx& c);
  // limitMeter is one meter: the count over the limit and a bar that
  // warns from 80 % and turns to danger at the limit; width 0 takes the room left.
  void limitMeter(ui::Ctx& c, std::string_view label, int64_t count, int64_t limit, float width = 0);
  // refresh reads the account summary again, then the statistics.
  void refresh();
  // loadStats loads earnings and status counts unless a load runs or,
  // without force, one started less than five minutes ago.
  void loadStats(bool force);
  // statsDue is when the next unforced load would run; none while it can't.
  std::optional<base::Clock::time_point> statsDue() const;
  void earningsCard(ui::Ctx& c);
  void portfolioCard(ui::Ctx& c);
  void statTile(ui::Ctx& c, std::string_view label, std::string_view value, std::string_view note, float width = 0);
  // avatar draws a member as a round picture, or initials until it arrives.
  void avatar(ui::Ctx& c, float size, const portal::Collaborator& member);
  // loadAvatar fetches a member's picture once (again after a failure).
  void loadAvatar(const std::string& id);
  // collaborationCard is the Account page's collaboration card.
  void collaborationCard(ui::Ctx& c);

  // ==== Model and property releases of a Workspace clip (releases.cpp) ====
  // releasesFor is the clip's release state, made on first use; it starts
  // a load while the lists are neither loaded, loading nor failed.
  std::shared_ptr<releaseState> releasesFor(const portal::Footage& f);
  void loadReleases(const std::string& id, const std::shared_ptr<releaseState>& st);
  // releaseOp runs one operation of a clip (none while another runs), then
  // loads the lists again; completion runs after a success.
  void releaseOp(const std::string& id, const std::shared_ptr<releaseState>& st, std::string label, portalCall call,
                 std::function<void()> completion = nullptr);
  void attachRelease(const std::shared_ptr<releaseState>& st, const portal::Footage& f, const portal::Release& r);
  void detachRelease(const std::shared_ptr<releaseState>& st, const portal::Footage& f, const portal::Release& r);
  void deleteRelease(const std::shared_ptr<releaseState>& st, const portal::Footage& f, const portal::Release& r);
  // uploadReleaseFile asks for a signed scan over the main window and
  // uploads it as a release of kind ("M" or "P").
  void uploadReleaseFile(const std::shared_ptr<releaseState>& st, std::string kind, const portal::Footage& f);
  void uploadChosenRelease(const std::shared_ptr<releaseState>& st, const std::string& kind, const std::string& id,
                           const std::string& path);
  // saveModelDetails sends a model release's details, then attaches it.
  void saveModelDetails(const std::shared_ptr<releaseState>& st, const portal::Footage& f, modelDetails md);
  // releaseNote is the one-line summary of a clip's releases; it makes no state.
  std::string releaseNote(const portal::Footage& f) const;
  // releasesCard is the inspector's Releases section, then its dialogs.
  void releasesCard(ui::Ctx& c, const portal::Footage& f);
  void releaseFormLinks(ui::Ctx& c);
  void deleteReleaseDialog(ui::Ctx& c, const std::shared_ptr<releaseState>& st, const portal::Footage& f);
  void modelDetailsDialog(ui::Ctx& c, const std::shared_ptr<releaseState>& st, const portal::Footage& f);
  // webOrigin is the portal's web origin, where its pages are opened.
  std::string webOrigin() const;

  // ==== Support form (support.cpp) and updates card (updates.cpp) ====
  // supportButton is the sidebar's icon button that opens and closes the panel.
  void supportButton(ui::Ctx& c);
  // supportWidget is the floating panel over the page while it is open.
  void supportWidget(ui::Ctx& c);
  void supportForm(ui::Ctx& c);
  // submitSupport sends the (trimmed) texts in the background.
  void submitSupport(std::string email, std::string title, std::string description);
  // useUpdater registers the updater module before the main loop and, once
  // the application is ready, subscribes to its changes.
  base::Status useUpdater(ui::Application& application);
  void updatesCard(ui::Ctx& c);

  // ==== Settings (settings.cpp) ====
  void saveSettings();
  bool legacyLimits() const;
  int weeklyLimit() const;
  int monthlyLimit() const;

  // ==== Upload readiness (uploadcheck.cpp) ====
  // refreshUploadCount reads the account's upload counts in the background
  // (at most once a minute unless forced) and notices an account that
  // uploaded before the cut-off date.
  void refreshUploadCount(bool force);
  // uploadCountDue is when the next unforced read of the counts would run;
  // none while it can't.
  std::optional<base::Clock::time_point> uploadCountDue() const;
  // uploadPlan plans a managed draft's upload file and checks it.
  uploadPlanned uploadPlan(const library::Clip& c) const;
  // uploadFile is the file to send and whether it is ready to go.
  std::pair<std::string, bool> uploadFile(const library::Clip& c) const;
  // uploadExt is the extension of the file sent, with its dot.
  std::string uploadExt(const library::Clip& c) const;
  // uploadStem is the upload name without extension; uploadName with it.
  std::string uploadStem(const library::Clip& c) const;
  std::string uploadName(const library::Clip& c) const;
  // nameTaken tests a full file name against the names of the other local
  // drafts and of the loaded Workspace and Submitted lists, ignoring case.
  spec::TakenTest nameTaken(const library::Clip& c) const;
  // The names in use, folded, with who holds each: kept for one state of
  // the drafts (libraryRevision) and of the two lists, so that a frame's
  // checks don't work out every other draft's upload name again. Stored
  // upload names are kept without their extension, which is worked out
  // only for the drafts a tested name could be theirs.
  struct takenNames {
    std::unordered_map<std::string, std::vector<size_t>> stems;  // draft positions by stored upload name
    std::unordered_map<std::string, std::vector<size_t>> sent;   // draft positions by sent name
    std::unordered_map<std::string, std::vector<std::string>> footage;  // footage ids by file name
    std::vector<std::string> ids;  // the drafts' ids, by position
    mutable std::unordered_map<size_t, std::string> exts;  // folded upload extensions, as asked for
  };
  struct takenNamesMemo {
    uint64_t epoch = 0;
    std::shared_ptr<const takenNames> names;
  };
  mutable takenNamesMemo takenMemo;
  uint64_t takenEpoch() const;
  // clipHashes are the draft's strip-still hashes, made once and kept in
  // frameHashes; duplicateIssues the same-shot warnings against the other
  // drafts and the listed Workspace and Submitted clips.
  const std::vector<media::Hash>& clipHashes(const library::Clip& d);
  std::vector<spec::Issue> duplicateIssues(const library::Clip& d);

  // ==== Import queue and pipeline (ingest.cpp) ====
  // checking: the draft's picture check waits or runs.
  bool checking(const std::string& id) const;
  // cancelImport cancels a running job (its completion removes it) and
  // removes any other at once; retryImport queues a failed job again.
  void cancelImport(const std::shared_ptr<importJob>& job);
  void retryImport(const std::shared_ptr<importJob>& job);
  // runImports starts the next copy and the next check when none runs.
  void runImports();
  void startCopy(const std::shared_ptr<importJob>& job);
  void startCheck(const std::shared_ptr<importJob>& job);
  void copyDone(const std::shared_ptr<importJob>& job, const base::Result<copyResult>& result);
  void checkDone(const std::shared_ptr<importJob>& job, const checkResult& result);
  void dropImport(const std::shared_ptr<importJob>& job);
  // copying: a copy waits or runs; importingSource: a job without an error
  // imports that file.
  bool copying() const;
  bool importingSource(const std::string& path) const;
  // clipByPath is the draft whose working copy is path, or none.
  const library::Clip* clipByPath(const std::string& path) const;
  library::Clip* clipByPath(const std::string& path);

  // ==== Import dialog, import rows and file info (import.cpp) ====
  // chooseFootage opens the import dialog unless it is open.
  void chooseFootage();
  // importRows draws one row per queued import; nothing when none is queued.
  void importRows(ui::Ctx& c);
  // fileInfo draws a draft's "Original" block.
  void fileInfo(ui::Ctx& c, const library::Clip& draft);

  // ==== Render queue and Renders page (renders.cpp) ====
  // startRender queues a render of the draft's upload file; with done, a
  // render for an upload, which goes ahead of the waiting ones. False, and
  // nothing changes, while the draft has a render or before the window.
  bool startRender(const library::Clip& d, renderDone done = nullptr);
  // cancelRender ends a waiting job at once; a rendering one ends when its
  // task reports the cancellation. A finished entry is left alone.
  void cancelRender(const std::shared_ptr<renderJob>& job);
  // dropRenders cancels a removed draft's render and drops its entries; a
  // rendering entry leaves when its task reports.
  void dropRenders(const std::string& id);
  // clearRenders removes the rendered and failed entries.
  void clearRenders();
  // removeOldRenders deletes the draft's render files other than keep.
  void removeOldRenders(const std::string& id, const std::string& keep);
  void runRenders();
  void runRender(const std::shared_ptr<renderJob>& job);
  void renderFinished(const std::shared_ptr<renderJob>& job, const std::string& path, const base::Status& err);
  std::string renderName(const renderJob& job) const;
  // renderStatus is the status line of a job's row on the Renders page.
  std::string renderStatus(const renderJob& job) const;
  // renderQueueText is the Output tab's line for a draft's waiting or
  // rendering job.
  std::string renderQueueText(const renderJob& job) const;
  void renderRow(ui::Ctx& c, const std::shared_ptr<renderJob>& job);
  // showDraft selects the draft on the Drafts page.
  void showDraft(const std::string& id);
  std::string rendersSubtitle();
  void rendersView(ui::Ctx& c);

  // ==== Local thumbnails (localthumbs.cpp) ====
  // draftThumb draws a draft's thumbnail: its rendered upload file's once
  // that is ready and shown, else its working copy's.
  void draftThumb(ui::Ctx& c, const library::Clip& draft, float width, float height, float radius);
  // localThumb draws a video's thumbnail, or the placeholder.
  void localThumb(ui::Ctx& c, const std::string& path, float width, float height, float radius);

  // ==== Clip preview, play proxies and the viewer (preview.cpp,
  // player.cpp, playproxy.cpp, viewer.cpp) ====
  // previewFor is the shared clip preview, moved to path (and probed) when
  // it holds another video.
  videoPreview& previewFor(const std::string& path);
  // videoPreviewWith draws the inline preview of path: the frame area (the
  // poster while no player runs), the busy chip, the overlay when given,
  // then the transport and the viewer button.
  void videoPreviewWith(ui::Ctx& c, const std::string& path, const std::function<void(ui::Ctx&, float, float)>& poster,
                        std::string_view busy, const builder& overlay, float width);
  // playbackVideo is the file to play for a draft (its play proxy once
  // ready), starting the proxy when one is needed; playbackSource is what
  // the Drafts page previews, which never switches in mid-playback.
  std::string playbackVideo(const library::Clip& d);
  std::string playbackSource(const library::Clip& d);
  std::string playProxyBadge(const library::Clip& d);
  void openViewer();
  void syncViewer();
  void viewerView(ui::Ctx& c);
  void closeViewer(fernquill::viewer* v);
  // videoName is the name a video shows under: a draft's work files show
  // under its source file's name.
  std::string videoName(const std::string& path) const;
  std::string viewerTitle(const std::string& path) const;

  // ==== Clip editor (editor.cpp, editortools.cpp, editortrim.cpp,
  // editorpreview.cpp) ====
  // editedClip is the draft being edited; a draft gone or no longer managed
  // closes the editor without its steps.
  const library::Clip* editedClip();
  // openEditor opens the editor on a managed draft whose check is done.
  void openEditor(const library::Clip& d);
  // closeEditor closes it and saves the drafts silently.
  void closeEditor();
  void editorPage(ui::Ctx& c, library::Clip& d);
  // editChanged follows every change a control makes to the edit: it
  // records the change for undo and nudges a redraw.
  void editChanged();
  void touchEdit();
  void recordEdit(const library::Clip& d, base::Clock::time_point previous);
  // undo undoes, or with redo set redoes, one step.
  void undo(bool redo);
  // resetEdit clears the edit but its bars choice (one undo step).
  void resetEdit(library::Clip& d);
  float editorPanelW(ui::Ctx& c);
  float editorVideoW(ui::Ctx& c);
  void editorTabBar(ui::Ctx& c, const library::Clip& d);
  // editorHeader draws the toolbar, "Reset edit" and "Done"; it reports a
  // click of "Done".
  bool editorHeader(ui::Ctx& c, library::Clip& d);
  // slid applies the slider rule to a value of the edit: rounding to
  // hundredths, and zero held from a double-click until the drag ends.
  bool slid(const ui::SliderResult& s, double& value, bool zeroOnDoubleClick);
  // adjustRow and adjustRowNamed are labelled slider rows of the panel.
  bool adjustRow(ui::Ctx& c, std::string_view label, double& value, bool isSigned, double min);
  bool adjustRowNamed(ui::Ctx& c, std::string_view label, std::string_view name, double& value, bool isSigned,
                      double min);
  // Toolbar, shortcuts and trim (editortools.cpp, editortrim.cpp).
  bool toolButtonText(ui::Ctx& c, std::string_view icon, std::string_view label, std::string_view text,
                      std::string_view tooltip, bool active, bool enabled);
  void editorTools(ui::Ctx& c, library::Clip& d);
  void editorShortcuts(ui::Ctx& c, library::Clip& d);
  void stepFrame(double frames);
  void setTrim(library::Clip& d, bool out);
  void toggleCompare(int mode);
  void trimStrip(ui::Ctx& c, library::Clip& d, float videoWidth);
  // The preview (editorpreview.cpp).
  void editorPlayer(ui::Ctx& c, library::Clip& d, float videoWidth, const media::Output& plan);
  std::pair<std::string, previewSource> resolveEditorSource(library::Clip& d, const media::Output& plan);
  std::pair<bool, double> syncEditorPreview(ui::Ctx& c, library::Clip& d, float videoWidth,
                                            const media::Output& plan, const previewSource& src);
  bool regrade(const std::string& key, const std::vector<std::string>& pre, const std::vector<std::string>& post,
               media::Size size);
  void keepStill(ui::Ctx& c, const std::vector<std::string>& pre, media::Size size);
  std::optional<stillJob> stillJobFor(const std::vector<std::string>& pre, media::Size size);
  void runStill(stillJob job);
  std::shared_ptr<ui::Bitmap> clippingOverlay(ui::Ctx& c);
  // Seams of the editor's tabs, tools and scopes (pages.cpp until their
  // own files land).
  void colorSection(ui::Ctx& c, library::Clip& d, const media::Output& plan);
  void zoomSection(ui::Ctx& c, library::Clip& d, const media::Output& plan);
  void stabilizeSection(ui::Ctx& c, library::Clip& d);
  void renderSection(ui::Ctx& c, library::Clip& d, const media::Output& plan);
  void scopePanel(ui::Ctx& c, library::Clip& d);
  std::string stabilizePreview(library::Clip& d, const media::Output& plan);
  // Scopes (scopes.cpp): the docked scope, the scopes window and the frame
  // they measure.
  void openScopes();
  void syncScopes(ui::Ctx& c);
  void closeScopes();
  bool scopesOpen() const;
  void scopesView(ui::Ctx& c);
  frameImage scopeFrame();
  // Crop and straighten (editorcrop.cpp): the Crop tab's Straighten group,
  // storing a rotation within its limit, the horizon search and the crop
  // box drawn over the whole-frame preview (drawing area width × height).
  void straightenSection(ui::Ctx& c, library::Clip& d);
  void setRotate(library::Clip& d, double angle);
  void levelHorizon(library::Clip& d);
  void horizonFound(const std::shared_ptr<editorState>& owner, const std::string& id,
                    const base::Result<media::Horizon>& result);
  void cropTool(ui::Ctx& c, library::Clip& d, double maxZoom, float width, float height);
  // The Color tab and the grade clipboard (editorcolor.cpp).
  // loadSwatches starts the one background render of the look swatches.
  void loadSwatches(const library::Clip& d, const std::string& key, const media::Edit& lookless,
                    const media::Output& plan);
  void gradeClipboard(ui::Ctx& c, library::Clip& d);
  // copyGrade fills the clipboard with the draft's grade.
  void copyGrade(const library::Clip& d);
  // pasteGrade writes the clipboard's grade onto the drafts that can be
  // edited (the Drafts page's checked drafts), saves and reports.
  void pasteGrade(const std::vector<library::Clip*>& drafts);
  // Wheels, curves and mixer (grading.cpp).
  void wheelsSection(ui::Ctx& c, media::Edit& e);
  void curvesSection(ui::Ctx& c, media::Edit& e);
  void mixerSection(ui::Ctx& c, media::Edit& e);
  bool colorWheel(ui::Ctx& c, std::string_view name, media::Wheel& w, float size);
  bool curveEditor(ui::Ctx& c, media::Edit& e);

  // ==== Metadata export (export.cpp) ====
  // templateRows are the workbook rows of the checked drafts, or of all.
  std::vector<portal::TemplateRow> templateRows() const;
  // exportMetadata is the Drafts page's export: the workbook of templateRows
  // through saveSpreadsheet.
  void exportMetadata();
  // saveSpreadsheet asks for a path in the background, writes the workbook
  // there and reports in a toast.
  void saveSpreadsheet(std::string title, std::string suggested, std::string bytes, int count);

  // ==== Neighbour services ====
  // Clip import, playback and editing (import.cpp, player.cpp, renders.cpp, …).
  void importFiles(const std::vector<std::string>& paths);
  void ensureLocalThumbs(const std::vector<std::string>& paths);
  void migrateDrafts();
  void resumeChecks();
  void closePreview();
  void forgetThumbs(const std::vector<std::string>& paths);
  void forgetPlayProxy(const std::string& id);
  std::shared_ptr<importJob> importJobFor(const std::string& id) const;
  // Portal sign-in (signin.cpp).
  bool signedIn() const { return signIn.session && signIn.authed; }
  // restore verifies saved credentials in the background.
  void restore(const portal::Credentials& creds);
  // connect starts an interactive sign-in in the browser window;
  // cancelSignIn abandons it.
  void connect();
  void cancelSignIn();
  // remoteCall runs call with the current session on a background task
  // under the time limit. On the UI thread it then runs always (when
  // given); a result of a session that is no longer current goes no
  // further; the portal's signed-out error signs out with kSessionExpired;
  // anything else reaches done.
  void remoteCall(std::chrono::nanoseconds limit, portalCall call, std::function<void()> always,
                  std::function<void(const base::Status&)> done);
  // signOut ends the session, clears everything bound to the account and
  // shows status on the sign-in screen. When the session expired
  // (kSessionExpired), the unsaved Workspace and Curation edits are kept
  // aside for the member's next sign-in instead of being dropped.
  void signOut(std::string_view status);
  // keepExpiredEdits puts the unsaved edits aside under the member's id;
  // takeBackEdits gives the signed-in member's back to the pages.
  void keepExpiredEdits(const std::string& memberID);
  void takeBackEdits();
  // rememberLoginSwitch draws the "Remember login" switch.
  void rememberLoginSwitch(ui::Ctx& c);
  // Portal lists (remotemedia.cpp).
  void loadRemote(fernquill::remote& list, const fetchPage& fetch);
  void loadUploads();
  // slim, when given, is thumbnailItems of items, made off the UI thread.
  void loadThumbnails(const std::vector<portal::Footage>& items,
                      std::shared_ptr<const std::vector<portal::Footage>> slim = nullptr);
  // thumbnail draws a clip's portal thumbnail (cover fit), or the film icon.
  void thumbnail(ui::Ctx& c, float width, float height, float radius, const portal::Footage& f);
  // thumbnailCell draws the thumbnail of a list row, centred in a column
  // columnWidth wide (0: at the cell's start).
  void thumbnailCell(ui::Ctx& c, const portal::Footage& f, float columnWidth = 0);
  // listError shows a list's kept load error above its table.
  void listError(ui::Ctx& c, const std::string& err);
  // localCopy is the working copy of a draft linked to the footage, when
  // its file is there.
  std::string localCopy(const std::string& footageID) const;
  remoteClip remoteClipVideo(const portal::Footage& f);
  void fetchRemoteVideo(const std::string& path, const portal::Footage& f);
  // remotePreview draws an inspector's preview block; it returns the path played.
  std::string remotePreview(ui::Ctx& c, float width, const portal::Footage& f);
  // remoteFilterControls: the search box, the status select, the spinner,
  // extra (when given) and the Refresh button.
  void remoteFilterControls(ui::Ctx& c, fernquill::remote& list, std::string_view searchLabel,
                            std::string_view statusLabelText, const std::function<void()>& apply,
                            const std::function<void()>& reload, float statusWidth,
                            const std::vector<std::pair<std::string, std::string>>& statuses, const builder& extra);
  // remotePlaceholder draws the error, loading or empty state of a list
  // without items, and reports whether it drew.
  bool remotePlaceholder(ui::Ctx& c, const fernquill::remote& list, std::string_view errorTitle,
                         std::string_view loadingText, const std::function<void()>& reload,
                         const std::function<void()>& empty);
  // linkSentDrafts links drafts waiting for their footage to it; it gives
  // the number linked.
  int linkSentDrafts(const std::vector<portal::Footage>& items);
  // The Submitted page (uploads.cpp).
  void applyUploadsQuery();
  void uploadsList(ui::Ctx& c);
  void uploadsPager(ui::Ctx& c);
  void remoteInspector(ui::Ctx& c);

  // ==== Upload jobs and queue (uploading.cpp) ====
  // startUpload uploads the draft at path: rendered first when its plan
  // needs it, then checked, sent, waited for and linked.
  void startUpload(const std::string& path);
  // uploadChecked queues the checked drafts that may go and starts the queue.
  void uploadChecked();
  // continueBatchUpload starts the next queued draft when nothing uploads.
  void continueBatchUpload();
  // cancelUploads empties the queue and cancels the running upload and
  // the render made for it.
  void cancelUploads();
  // uploadable: not linked, no blockers, no job.
  bool uploadable(const library::Clip& d);
  // uploadFinished removes the job of path and lets the queue go on.
  void uploadFinished(const std::string& path);
  // linkedIDs are the footage ids drafts are linked to.
  std::set<std::string> linkedIDs() const;

  // ==== Sent drafts, linking and link check (linkcheck.cpp) ====
  // markSent records that the draft at path was sent under name and
  // writes drafts.json; saved runs on the UI thread once the file holds it.
  void markSent(const std::string& path, const std::string& name, std::function<void()> saved = nullptr);
  // forgetSent is "Upload again": the draft is no longer waited for.
  void forgetSent(const std::string& path);
  void linkDraft(library::Clip& d, const portal::Footage& f);
  // uploadListed links the draft at path and writes its metadata, sharers
  // and batch to the footage; it takes over the job.
  void uploadListed(const std::string& path, const std::shared_ptr<uploadJob>& job, const portal::Footage& f);
  // unlinkDrafts makes the drafts of the ids local again; how many.
  int unlinkDrafts(const std::set<std::string>& ids);

  // ==== Services of later subsystems the Drafts page calls (pages.cpp
  // until their subsystems land; until then most draw nothing) ====
  // Uploading and the portal workspace.
  void checkLinkedDrafts(bool force);
  void checkSentDrafts(bool force);
  // lookUpDue and linkCheckDue are when the next unforced look-up for sent
  // drafts and link check would do something; none while they can't or
  // have nothing to look for.
  std::optional<base::Clock::time_point> lookUpDue() const;
  std::optional<base::Clock::time_point> linkCheckDue() const;
  // draftsAwaitListing: some draft awaits listing and has no upload job.
  bool draftsAwaitListing() const;
  // linkChecked: the link check looks for the draft's footage.
  bool linkChecked(const library::Clip& d, const std::string& me) const;
  void quotaMeter(ui::Ctx& c);
  void batchToolbar(ui::Ctx& c);
  void uploadActivity(ui::Ctx& c);
  void uploadCheckCard(ui::Ctx& c, library::Clip& d);
  void uploadNameField(ui::Ctx& c, library::Clip& d);
  void applyToBatchButton(ui::Ctx& c, library::Clip& d);
  // uploadPanel is the upload footer of a local draft; it draws trailing
  // (the inspector's own buttons) at the end of its button row.
  void uploadPanel(ui::Ctx& c, library::Clip& d, const builder& trailing);
  // barsSwitch is the check card's black-bars switch.
  void barsSwitch(ui::Ctx& c, library::Clip& d);
  // activityLine is what the activity banner shows: the title, the status
  // line, the progress when known and the cancel button.
  struct activityLine {
    std::string title, status;
    std::optional<float> progress;
    bool job = false;          // an upload or link job is shown
    bool cancellable = false;  // the cancel button is enabled
    std::string cancelLabel, cancelTip;
  };
  activityLine uploadActivityLine();
  // checkBadge is the check card's header badge.
  struct checkBadge {
    std::string text;
    enum { success, accent, danger } tone = success;
  };
  static checkBadge uploadCheckBadge(const std::vector<spec::Issue>& issues, bool checkingPicture);
  std::vector<std::string> uploadBlockers(const library::Clip& d);
  bool uploadBusy() const;
  bool awaitsListing(const library::Clip& d) const;
  std::vector<const library::Clip*> checkedClips() const;
  void loadWorkspace();
  void batchNameField(ui::Ctx& c, const std::string& formID, std::string& name, bool allowNone);
  // Clip import, playback and editing.
  // Portal collaboration.
  void draftSharingCard(ui::Ctx& c, library::Clip& d);

  // ==== Revenue sharing (sharing.cpp) ====
  // sharingCard is a Workspace clip's "Revenue sharing" section, then its
  // copy dialog.
  void sharingCard(ui::Ctx& c, const portal::Footage& f);
  void copySharersDialog(ui::Ctx& c, const portal::Footage& f);
  // sharersOf is the clip's pending sharer list, else its saved sharers.
  std::vector<portal::Collaborator> sharersOf(const portal::Footage& f) const;
  // sharingDirty: a pending sharer edit differs from the saved sharers.
  bool sharingDirty(const portal::Footage& f) const;
  void setShareEdit(const portal::Footage& f, std::vector<portal::Collaborator> list);
  // carrySharers makes the linked draft's sharers a pending sharing edit
  // of footage shared with nobody, unless an upload job still writes them.
  void carrySharers(const library::Clip& d, const portal::Footage& f);
  // mirrorSharers gives the drafts linked to the footage id the sharers
  // just saved to it.
  void mirrorSharers(const std::string& footageID, const std::vector<portal::Collaborator>& list);
  // shareRows edits the sharers in place; true when a share changed or a
  // row was removed.
  bool shareRows(ui::Ctx& c, std::vector<portal::Collaborator>& list, bool disabled);
  void lockedShareRow(ui::Ctx& c, std::string_view label, std::string_view tooltip,
                      const portal::Collaborator& member);
  // shareTargets are the other checked Workspace clips a copy would reach.
  std::vector<portal::Footage> shareTargets(const portal::Footage& f);
  void saveSharers(const portal::Footage& f);
  void copySharers(const std::vector<portal::Footage>& targets, const portal::Footage& source);
  // shareWithBatch gives the draft's sharers to the other unlinked drafts of
  // its batch; it returns how many changed.
  int shareWithBatch(const library::Clip& d);
  // rememberCollaborators puts the members just shared with first in the
  // remembered collaborators and saves the settings.
  void rememberCollaborators(const std::vector<portal::Collaborator>& list);

  // ==== Member picker and curator assignment (memberpicker.cpp) ====
  // pickSharer opens the picker for a sharer; taken lists the members
  // already listed.
  void pickSharer(const std::vector<std::vector<portal::Collaborator>>& taken,
                  std::function<void(const portal::Collaborator&)> pick);
  // pickCurator starts a curator assignment for the clip (or the checked clips).
  void pickCurator(const portal::Footage& f);
  void openMemberPicker(const std::shared_ptr<memberPicker>& p,
                        const std::vector<std::vector<portal::Collaborator>>& taken);
  void searchMembers();
  void memberRow(ui::Ctx& c, const std::shared_ptr<memberPicker>& p, std::string_view label,
                 const portal::Collaborator& member);
  // The two dialogs, drawn over every page.
  void memberPickerDialog(ui::Ctx& c);
  void assignCuratorDialog(ui::Ctx& c);
  // curatorTargets: the checked clips when the clip is checked, else the
  // clip, keeping those without a curator and outside a project.
  std::vector<portal::Footage> curatorTargets(const portal::Footage& f);
  void assignCurator();
  // Auto-captioning: the card of one clip (key: a draft's working-copy path,
  // or "ws:" and a footage id).
  using aiApply = std::function<void(const caption::Suggestion&, const suggestionUse&)>;
  void aiCard(ui::Ctx& c, const std::string& key, const std::string& video, const aiApply& apply,
              const portal::MetadataEdit& current, const std::string& stem);
  // Auto-captioning (autocaption.cpp).
  void initAI();
  void installAI();
  void suggestFor(const std::string& key, const std::string& video);
  std::string& contextFor(const std::string& key);
  std::string batchOf(const std::string& key) const;
  void contextField(ui::Ctx& c, const std::string& key, bool multiline, float width = 0);
  std::vector<std::string> captionFrames(const std::string& key) const;
  void applySuggestion(const std::string& path, const caption::Suggestion& s, const suggestionUse& use);
  // applyWorkspaceSuggestion writes into the clip's pending edit and saves it
  // to RuvirIve when nothing is flagged; applyCurationSuggestion writes into
  // the curation edit, keeps the owner's batch and sends nothing.
  void applyWorkspaceSuggestion(const caption::Suggestion& s, const portal::Footage& f, const suggestionUse& use);
  void applyCurationSuggestion(const portal::Footage& f, const caption::Suggestion& s, const suggestionUse& use);
  // forgetPortalCaptions ends the caption jobs of portal clips and forgets
  // their suggestions and context texts (at sign-out).
  void forgetPortalCaptions();
  void reviewSuggestion(const std::string& key);
  // Clip hints (suggestdetails.cpp).
  void fallbackCountry(const std::string& key, caption::Suggestion& s) const;
  void siblingCountry(const std::string& key, caption::Suggestion& s) const;
  void namedCountry(const std::string& key, caption::Suggestion& s) const;
  std::vector<std::string> seriesKeywords(const std::string& key) const;
  // Suggestion review (review.cpp).
  void reviewDialog(ui::Ctx& c, const std::string& key, caption::Suggestion* s, const aiApply& apply,
                    const std::function<void()>& again, const portal::MetadataEdit& current, const std::string& stem);
  void keywordsChange(ui::Ctx& c, suggestionUse& use, const std::vector<std::string>& current, caption::Suggestion& s);
};

// issueRow is one row of the upload check: the level's icon and the text.
void issueRow(ui::Ctx& c, spec::Level level, std::string_view key, std::string_view text);

// releaseRow is one release of the Releases card with its action buttons.
void releaseRow(ui::Ctx& c, const std::vector<releaseAction>& actions, const portal::Release& r);

// brandMark draws the brand image as a square of that edge.
void brandMark(ui::Ctx& c, float edge);
// externalLink is a button that opens address through openURL.
bool externalLink(ui::Ctx& c, std::string_view label, std::string_view address);

// The editor panel's building blocks (editor.cpp): a titled group with an
// optional reset action or hint, a divider, and the zero-centred fill of a
// signed slider.
void group(ui::Ctx& c, std::string_view title, std::string_view hint, const std::function<void()>& reset,
           const builder& body);
void divider(ui::Ctx& c);
void centerFill(ui::Ctx& c, ui::Rect slider, double value, double min, double max);

// lossRows draws each text as a warning row (the quit and sign-out dialogs).
void lossRows(ui::Ctx& c, const std::vector<std::string>& losses);

// doctor writes the diagnostic report and gives the exit code: 0 when the
// video tool ran.
int doctor(std::FILE* out, const std::string& resourcesDir);
// buildPlatform is "linux/amd64" for this build.
std::string buildPlatform();

// startOptions adjust start-up for tests: a headless toolkit, and a hook
// run on the UI thread right after the ready step.
struct startOptions {
  bool headless = false;
  std::function<void(app&, ui::Application&)> afterReady;
};
// run is the whole program: the command-line switches, start-up, the main
// loop and shut-down. It gives the process exit code.
int run(const std::vector<std::string>& args, const startOptions& opts = {});

// plural writes a counted noun: "1 draft", "3 drafts".
std::string plural(int64_t n, std::string_view noun);
// matchesAll is true when every word occurs in the texts joined by line
// breaks and lower-cased.
bool matchesAll(const std::vector<std::string>& words, const std::vector<std::string_view>& texts);
// clipFPS is the frame rate of the draft's media details, 0 without them.
double clipFPS(const library::Clip& d);
// wholePercent is 100 × a fraction from 0 to 1, cut to a whole number.
int wholePercent(double fraction);
// draftEdit is a draft's portal metadata with its keywords cleaned;
// storedEdit keeps them as stored.
portal::MetadataEdit draftEdit(const library::Clip& d);
portal::MetadataEdit storedEdit(const library::Clip& d);
// editSummary names a draft's edits in one sentence: "No edits" without
// any, empty for a draft that is not managed.
std::string editSummary(const library::Clip& d);
// editorialPlace is "city, state, country · Mar 7, 2026" of an editorial
// clip, as much of it as is set.
std::string editorialPlace(const portal::Footage& f);
// detailRow is one label and value row of a read-only inspector.
void detailRow(ui::Ctx& c, std::string_view label, std::string_view value);
// keywordPlaceholder is the row of pulsing pills shown while keywords load.
void keywordPlaceholder(ui::Ctx& c);
// codecName is the name of a plan's codec as the Output tab shows it.
std::string codecName(std::string_view codec);
// renderReasons is the sentence of why a plan renders; renderDetails the
// line of its size, codec, length, bit rate and estimated file size.
std::string renderReasons(const media::Output& plan);
std::string renderDetails(const media::Output& plan);
// remoteStatusBadge is a badge tinted by a portal status.
void remoteStatusBadge(ui::Ctx& c, std::string_view status);
// curationBadge is the curator badge of a clip that has a curator.
void curationBadge(ui::Ctx& c, const portal::Footage& f);

// ---- Form pieces every inspector shares (clipeditor.cpp, detailsform.cpp) ----

// The counters at the right of the field labels.
size_t titleCount(std::string_view title);
size_t textCount(std::string_view text);  // descriptions and editorial texts
size_t keywordCount(const std::vector<std::string>& keywords);
// feedback is the line under a title, description or keyword field.
void feedback(ui::Ctx& c, std::string_view problem, std::string_view advice, std::string_view hint);
void editorialSection(ui::Ctx& c, portal::Details& details, const portal::FieldMessages* problems, bool readOnly);
// countrySelect picks a portal country value (or none) by its label.
void countrySelect(ui::Ctx& c, std::string& value, std::string_view label, std::string_view emptyChoice,
                   bool disabled = false);
// countryChoices are the entries the country list shows for a search text.
std::vector<ui::SelectItem> countryChoices(std::string_view search, std::string_view emptyChoice);
// dateField adds, shows, picks and clears a calendar day (the zero time: none).
void dateField(ui::Ctx& c, base::Time& date, std::string_view label, bool clearable, bool disabled = false);
// clipStatusRow is the status row of an inspector: the badges, then the batch name.
void clipStatusRow(ui::Ctx& c, const builder& badges, std::string_view batchName);
// inspectorBody is the scrolling body of an inspector, keyed by identity.
void inspectorBody(ui::Ctx& c, std::string_view identity, const builder& content);
// inspectorFooter is the bordered foot of an inspector.
void inspectorFooter(ui::Ctx& c, const builder& content);

// renderFiles lists the files of a draft's work folder whose names begin
// "render-"; empty when the id names no work folder.
std::vector<std::string> renderFiles(const std::string& id);

// ---- Replaceable operations: tests swap them ----

// openURL hands an http, https or file URL to the system's URL handler.
extern std::function<void(const std::string& url)> openURL;
// stabilizeVideo makes a stabilised preview proxy (media::StabilizeProxy).
extern std::function<base::Result<std::string>(const base::Context&, const std::string&, const std::string&,
                                               const media::Progress&, const media::Details&, const media::Output&)>
    stabilizeVideo;
// removeWorkFolder deletes a draft's work folder (library::RemoveWorkDir).
extern std::function<base::Status(std::string_view id)> removeWorkFolder;

// fileDialog describes a native open or save dialog: title, filters, the
// folder it opens in and, for saving, the proposed name.
using fileDialog = platform::DialogOptions;
using fileFilter = platform::FileFilter;
// openFilesDialog gives the chosen files (none when cancelled).
extern std::function<base::Result<std::vector<std::string>>(const fileDialog&)> openFilesDialog;
// saveFileDialog gives the chosen path (empty when cancelled).
extern std::function<base::Result<std::string>(const fileDialog&)> saveFileDialog;

}  // namespace fernquill
