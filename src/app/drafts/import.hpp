// Import queue records (clip import, playback and editing): the queue's jobs,
// what the copy and the check hand back, the local thumbnail cache and the
// wording of a draft's "Original" block.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "library/library.hpp"
#include "media/analyze.hpp"
#include "media/image.hpp"
#include "media/probe.hpp"
#include "platform/dialogs.hpp"
#include "ui/bitmap.hpp"

namespace fernquill {

// importJob is one entry of the import queue, from the moment a file is
// queued until the import ends or is dismissed. It is changed only on the UI
// thread; background tasks get copies of id and source, which never change.
struct importJob {
  std::string id;       // the draft id the import creates or upgrades
  std::string source;   // the file being imported
  bool migrate = false; // the job moves an existing draft into its work folder
  bool copied = false;  // the copy phase is done; the picture check waits or runs
  std::string phase;
  double progress = 0;
  std::string err;      // the copy failure; empty unless the job failed
  bool running = false; // a background task works on the job
  base::CancelFunc cancel;
  std::chrono::steady_clock::time_point started{};
  std::chrono::nanoseconds copyTime{};
};

// progressRelay hands a phase text and its fraction done to the UI thread.
using progressRelay = std::function<void(std::string_view phase, double fraction)>;

// copyResult is what the copy phase made: the working copy, its details,
// the source's fingerprint and whether the copy was re-encoded.
struct copyResult {
  std::string master;
  std::string fingerprint;
  media::Details details;
  bool transcoded = false;
};

// errDuplicate refuses content a draft already holds; kDuplicate marks it.
inline const base::ErrorKind kDuplicate{"duplicate"};
struct errDuplicate {
  std::string title;  // the draft that holds the content
};
base::Error duplicateError(const std::string& title);

// copyClip is the copy phase of one file, run on the copy task: fingerprint,
// duplicate test against fingerprint → title, probe, space test and the
// working copy in the draft's work folder, which is removed again on every
// way out but success.
base::Result<copyResult> copyClip(const base::Context& ctx, const std::string& id, const std::string& source,
                                  const std::map<std::string, std::string>& duplicates, const progressRelay& relay);

// spaceError is the copy's refusal when free bytes are fewer than a source
// of size bytes needs: its size, a tenth more and 256 MiB.
std::optional<base::Error> spaceError(uint64_t size, uint64_t free);

// checkResult is the check phase's outcome: an analysis can come back with
// an error when only moving its stills or proxy into place failed.
struct checkResult {
  std::optional<media::Analysis> analysis;
  std::optional<base::Error> err;
};

// checkClip is the check phase, run on the check task: one analysis pass
// over the working copy writing the strip stills, the caption frames and,
// when the clip needs one, the play proxy, each moved into place at the end.
checkResult checkClip(const base::Context& ctx, const std::string& id, const std::string& master,
                      const progressRelay& relay, const media::Details& details);

// clipFiles lists the files of a managed draft's work folder subfolder whose
// names match a shell pattern, sorted; empty for any other draft.
std::vector<std::string> clipFiles(const library::Clip& draft, std::string_view folder, std::string_view pattern);

// footageFilter is the import dialog's filter: the five video extensions,
// each in lower and upper case.
platform::FileFilter footageFilter();

// ---- The "Original" block's wording ----

// formatCodec names a codec as people know it, with the bit depth when it
// is above 8.
std::string formatCodec(const media::Details& details);
// formatBitRate writes bits per second as "850 kbps", "2.5 Mbps", "46 Mbps".
std::string formatBitRate(int64_t bitsPerSecond);
// originalLine is the technical line of the "Original" block; importing
// tells whether the draft has an import job.
std::string originalLine(const library::Clip& draft, bool importing);

// importRowText is the name line and the state line of an import row.
std::pair<std::string, std::string> importRowText(const importJob& job);

// ---- Local thumbnails ----

// thumbCache holds the decoded local thumbnails and the paths asked for.
struct thumbCache {
  std::map<std::string, std::shared_ptr<ui::Bitmap>> localThumbs;  // by video path
  std::map<std::string, bool> localThumbsRequested;                // asked for in this run
};

// thumb is one thumbnail request; duration 0 when unknown.
struct thumb {
  std::string path;
  double duration = 0;
};

// localThumbFile is the thumbnail file of a video: 32 hex digits of a hash
// of its path, size and modification time, in the cache folder "thumbs".
base::Result<std::string> localThumbFile(const std::string& video);
// loadOrMakeThumb reads a video's thumbnail file, or makes it from the frame
// at a tenth of the duration. It runs on the thumbnail tasks.
base::Result<media::Image> loadOrMakeThumb(const std::string& video, double duration);

// ---- Replaceable operations: tests swap them ----

// analyzeVideo is the check's analysis pass (media::Analyze).
extern std::function<base::Result<media::Analysis>(const base::Context&, const std::string&, const media::Progress&,
                                                   const media::Details&, const std::string&,
                                                   const std::vector<media::StillSet>&, const std::string&)>
    analyzeVideo;
// freeSpace is the copy's free-space query (library::FreeSpace).
extern std::function<std::pair<uint64_t, bool>(const std::filesystem::path&)> freeSpace;

}  // namespace fernquill
