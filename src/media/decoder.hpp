// Reading a clip as RGBA frames: one ffmpeg child that seeks, runs the clip
// through framing filters, a scale to the preview size and colour filters,
// and writes raw frames to its standard output. And the paused editor's
// cheaper path: the paused frame kept once as a one-frame raw file
// (PreviewStill), regraded by a small ffmpeg run whenever the grade changes
// (GradeStill).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/process.hpp"
#include "media/image.hpp"
#include "media/probe.hpp"

namespace media {

// kEndOfStream marks the end-of-stream error: the video has no further
// whole frame, or the decoder is closed.
inline const base::ErrorKind kEndOfStream{"EOF"};
inline const base::Error errEndOfStream{"EOF", &kEndOfStream};

// VideoFrame is one decoded frame; Duration is the nominal frame time, the
// same for every frame of a decoder.
struct VideoFrame {
  media::Image Image;
  std::chrono::nanoseconds Duration{0};
};

class Decoder {
 public:
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Next returns the next frame, starting ffmpeg on an idle decoder.
  base::Result<VideoFrame> Next();
  // Position is start + frames delivered / frame rate, without the lock.
  double Position() const;
  // Rewind stops the child; the next Next starts again at the start time.
  base::Status Rewind();
  // Close stops the child for good; safe to call more than once.
  base::Status Close();

  int Width() const { return w_; }
  int Height() const { return h_; }

 private:
  friend base::Result<std::unique_ptr<Decoder>> NewFilteredDecoder(const std::string&, const Info&, int, double,
                                                                   std::vector<std::string>,
                                                                   std::vector<std::string>);
  Decoder() = default;
  base::Status launch();
  void stop();
  std::string filters() const;

  std::string video_;
  Info info_;
  double start_ = 0;
  int w_ = 0, h_ = 0;
  std::chrono::nanoseconds frameDur_{0};
  std::mutex mu_;
  std::unique_ptr<base::Child> cmd_;
  base::Context ctx_;  // the child's context; it must live as long as the child
  base::CancelFunc cancel_;
  std::atomic<int64_t> decoded_{0};
  bool closed_ = false;
  size_t frameBytes_ = 0;
  std::vector<std::string> pre_;
  std::vector<std::string> post_;
};

// NewFilteredDecoder makes an idle decoder of frames at most maxWidth wide
// from start seconds on (clamped to the clip), with ffmpeg filters before
// the scale (framing) and after it (colour). Nothing is started. A video
// without a picture size is refused.
base::Result<std::unique_ptr<Decoder>> NewFilteredDecoder(const std::string& video, const Info& info, int maxWidth,
                                                          double start, std::vector<std::string> pre,
                                                          std::vector<std::string> post);
base::Result<std::unique_ptr<Decoder>> NewDecoder(const std::string& video, const Info& info, int maxWidth,
                                                  double start);

// PreviewSize is the frame size for a maximum width: even sides, never
// enlarged; 0 × 0 for a video without a size.
std::pair<int, int> PreviewSize(const Info& info, int maxWidth);
// seekTo is the seek argument for time t: a quarter frame early, never
// below 0, four decimals.
std::string seekTo(double t, double fps);

// PreviewStill keeps the frame at time t, scaled but not coloured, as a
// one-frame raw NUT file at stillPath.
base::Status PreviewStill(const base::Context& ctx, const std::string& video, const Info& info, int maxWidth,
                          double t, const std::string& stillPath, const std::vector<std::string>& pre);
// GradeStill runs colour filters over a kept still and returns the picture.
base::Result<Image> GradeStill(const base::Context& ctx, const std::string& stillPath, const Info& info, int maxWidth,
                               const std::vector<std::string>& filters);

// ---- internals shared with the tests ----

// stillChroma is the chroma sample location PreviewStill remembered for a
// still file; empty when none.
std::string stillChroma(const std::string& stillPath);
// rememberChroma reads showinfo's report in PreviewStill's output and
// remembers (or forgets) the still's chroma sample location.
void rememberChroma(const std::string& stillPath, std::string_view output);
// gradeStillArgs is GradeStill's ffmpeg argument list.
std::vector<std::string> gradeStillArgs(const std::string& stillPath, const std::vector<std::string>& filters);

}  // namespace media
