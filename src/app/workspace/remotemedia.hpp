// Portal lists (uploading and the portal workspace): the paged lists of
// RuvirIve footage, their loader, the portal thumbnails, the preview videos
// of portal clips and the list widgets the portal pages share.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/workspace/editing.hpp"
#include "base/context.hpp"
#include "base/error.hpp"
#include "media/hash.hpp"
#include "portal/footage.hpp"
#include "portal/session.hpp"
#include "ui/bitmap.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace fernquill {

// remote is one paged portal list; app holds one each for the Workspace,
// the Submitted list and the Curation list. The zero value is not loaded.
struct remote {
  std::string status;       // status filter sent to the portal; empty: all
  std::string field;        // search field sent to the portal; empty: all
  std::string search;       // the applied search text, trimmed
  std::string searchInput;  // what the search box holds
  int64_t offset = 0;       // first item of the page, from 0
  int64_t total = 0;
  std::vector<portal::Footage> items;
  std::string selected;     // footage id; may name an item no longer listed
  bool loading = false;
  bool loaded = false;      // a load has succeeded
  std::string err;          // the last load's error
  bool denied = false;      // the portal refused the list to this account
  int64_t gen = 0;          // the latest load started

  // selectedItem is the listed item whose id is selected.
  const portal::Footage* selectedItem() const;
  portal::Footage* selectedItem();
  bool hasSelected() const { return selectedItem() != nullptr; }
};

// fetchPage fetches one page for a list, given a copy of it taken when the
// load started.
using fetchPage =
    std::function<base::Result<portal::FootagePage>(const base::Context&, portal::Session&, const remote&)>;

// fetchSubmitted is 25 submitted clips from the copy's offset, by its
// status, field and search.
base::Result<portal::FootagePage> fetchSubmitted(const base::Context& ctx, portal::Session& session, const remote& q);
// fetchWorkspace is the whole Workspace, 100 clips a page, at most 20 pages.
base::Result<portal::FootagePage> fetchWorkspace(const base::Context& ctx, portal::Session& session, const remote& q);

// allPages collects the pages of a list, 100 at a time from offset 0, until
// a page is short, the total is reached, nothing new arrives or 20 pages
// are read; repeated ids are dropped.
base::Result<portal::FootagePage> allPages(const std::function<base::Result<portal::FootagePage>(int64_t)>& page);
inline constexpr int64_t kAllPagesSize = 100;
inline constexpr int kAllPagesMax = 20;

// thumbnailItems is what the thumbnail calls read of the items that have a
// thumbnail: id, title, thumbnail and folder.
std::shared_ptr<const std::vector<portal::Footage>> thumbnailItems(const std::vector<portal::Footage>& items);

// pruneEdits drops the edits that are not touched, not reverted and not busy.
void pruneEdits(std::map<std::string, std::shared_ptr<wsEdit>>& edits);

// footageTitle is the title, or the file name without one; batchAndFile the
// batch name, " · " and the file name, or the file name alone.
std::string footageTitle(const portal::Footage& f);
std::string batchAndFile(const portal::Footage& f);

// statusLabel names a portal status as the status filter does; statusColor
// is its tone.
std::string statusLabel(std::string_view status);
ui::Color statusColor(const ui::Theme& theme, std::string_view status);
// formatDate is "Mar 7, 2026" in local time; "—" for the zero time.
std::string formatDate(base::Time t);

// Portal thumbnails: decoded pictures waiting to become bitmaps on the UI
// thread, and the bitmaps.
struct remoteThumb {
  std::shared_ptr<media::Image> image;   // until the bitmap is made
  std::shared_ptr<ui::Bitmap> bitmap;
  int width = 0, height = 0;
};

// kThumbMaxEdge: a thumbnail whose header gives a larger side is not decoded.
inline constexpr int kThumbMaxEdge = 4096;
// decodeThumbnail decodes thumbnail bytes, refusing pictures larger than
// kThumbMaxEdge on a side before decoding them.
base::Result<media::Image> decodeThumbnail(std::string_view bytes);

// remoteVideoErr is a failed preview download: the text shown and when.
struct remoteVideoErr {
  std::string msg;
  base::Clock::time_point at{};
};

// remoteVideoCache: the preview videos of portal clips (remoteVideo of app).
struct remoteVideoCache {
  std::map<std::string, std::string> files;  // footage id → downloaded file
  std::set<std::string> fetching;            // downloads running
  std::map<std::string, remoteVideoErr> errs;
};

// remotePreviewFile is the cache file of a clip's preview; ids other than
// 1 to 64 letters, digits and hyphens are "invalid footage ID".
base::Result<std::string> remotePreviewFile(const std::string& footageID);

// remoteClip is what remoteClipVideo resolves for one clip.
struct remoteClip {
  std::string path;  // the file to play; may be empty
  bool pending = false;
  std::string err;
  std::string note;
};

// The texts of the preview block.
inline constexpr std::string_view kPreviewUnavailable = "Preview unavailable for this clip.";
inline constexpr std::chrono::seconds kPreviewRetry{30};

// The limits of the list loads and transfers.
inline constexpr std::chrono::seconds kListLimit{30};
inline constexpr std::chrono::seconds kThumbLimit{20};
inline constexpr std::chrono::seconds kPreviewLimit{600};
inline constexpr int kRemoteThumbWorkers = 4;

// ---- List widgets ----

// refreshButton is the Refresh icon button; Ctrl+R runs it too.
void refreshButton(ui::Ctx& c, bool loading, const std::function<void()>& reload);
// footageTitleCell is the two lines of a table's title cell.
void footageTitleCell(ui::Ctx& c, std::string_view title, std::string_view second);
// metadataStateBadge: "Unsaved", "Ready" or "%d to fix".
void metadataStateBadge(ui::Ctx& c, bool unsaved, int problems);
// remotePagerText is the pager's "Showing a–b of n", empty without items.
std::string remotePagerText(const remote& list);
// remotePager draws the pager under a list; paging changes the offset and
// runs reload.
void remotePager(ui::Ctx& c, remote& list, int64_t pageSize, const std::function<void()>& reload);

// editorialPlace is "city, state, country · Mar 7, 2026" of an editorial
// clip, as much of it as is set.
std::string editorialPlace(const portal::Footage& f);
// detailRow is one label and value row of a read-only inspector.
void detailRow(ui::Ctx& c, std::string_view label, std::string_view value);
// keywordPlaceholder is the row of pulsing pills shown while keywords load.
void keywordPlaceholder(ui::Ctx& c);
// remoteStatusBadge is a badge tinted by a portal status.
void remoteStatusBadge(ui::Ctx& c, std::string_view status);

}  // namespace fernquill
