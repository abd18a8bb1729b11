// Sending a video file to the account: the file rule, and the multipart
// upload that Session::UploadAs runs (a start request, one presigned
// storage link per 64 MiB part, the parts PUT straight to storage, four at
// a time with retries and a stall watchdog, then the completion).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/http.hpp"

namespace portal {

// The storage connection stopped moving bytes, or storage did not answer
// in time after the whole part was sent.
inline const base::ErrorKind ErrStalled{"the connection stalled"};
// Storage refused the part's link (HTTP 403).
inline const base::ErrorKind ErrLinkExpired{"the upload link expired; try again"};

// kPartSize is the size of every part but the last.
inline constexpr int64_t kPartSize = 64 << 20;
// kPartsInFlight is how many parts one upload sends at once.
inline constexpr int kPartsInFlight = 4;
// kMaxUploadSize is the largest file the portal takes ("3.9 GB").
inline constexpr int64_t kMaxUploadSize = 3'900'000'000;
// kStorageDrain is how much of a storage reply is read before it is closed.
inline constexpr size_t kStorageDrain = 64 << 10;

// UploadProgress is the progress of one upload, handed over by value.
struct UploadProgress {
  int64_t Sent = 0;   // bytes handed to storage connections, failed attempts taken back
  int64_t Total = 0;  // the file's size
  int Retries = 0;    // part retries so far, over all parts
};

using UploadCallback = std::function<void(const UploadProgress&)>;

// UploadableExt: the name ends in ".mov" or ".mp4", in any letter case; the
// extension is looked for only after the last "/" or "\".
bool UploadableExt(std::string_view name);

// CheckUpload is the file rule: the size of a file that may be uploaded,
// else the first rule it breaks. It reads only the file's metadata.
base::Result<int64_t> CheckUpload(const std::string& path);

// uploadWaits are the upload's waits; tests shrink them.
struct uploadWaits {
  // partRetryDelays are the waits before a part's second to fifth attempt.
  std::array<std::chrono::milliseconds, 4> partRetryDelays{std::chrono::seconds(2), std::chrono::seconds(5),
                                                           std::chrono::seconds(15), std::chrono::seconds(30)};
  // start: how long connection set-up and the first bytes of a part may take.
  std::chrono::milliseconds start{std::chrono::seconds(60)};
  // stall: longest gap between two reads that move bytes of a part.
  std::chrono::milliseconds stall{std::chrono::seconds(60)};
  // answer: how long storage may take to answer once the part is sent.
  std::chrono::milliseconds answer{std::chrono::seconds(300)};
};
uploadWaits currentUploadWaits();
void setUploadWaits(const uploadWaits& w);

// storageConnections are the connections every storage PUT shares while
// uploads run. Storage requests carry no cookies and nothing of the
// portal's, and trust the portal's extra authority (so that a local portal
// can serve as the storage too).
std::shared_ptr<base::HTTPConnections> storageConnections();

// progressHook adds to Sent and Retries and passes a copy on.
using progressHook = std::function<void(int64_t bytes, int retries)>;

// partRange is one part of the open file.
struct partRange {
  int fd = -1;
  int64_t offset = 0;
  int64_t length = 0;
};

// putPart sends one part with retries and returns its ETag.
base::Result<std::string> putPart(const base::Context& ctx, const std::string& url, const partRange& part,
                                  const progressHook& hook, const uploadWaits& waits);

// putOnce is one PUT attempt: the ETag, or the error, and the bytes it counted.
struct putResult {
  std::string etag;
  int64_t counted = 0;
  std::optional<base::Error> err;
};
putResult putOnce(const base::Context& ctx, const std::string& url, const partRange& part, const progressHook& hook,
                  const uploadWaits& waits);

}  // namespace portal
