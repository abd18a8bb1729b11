// The shared clip player: a paced frame player over a decoder, and the clip
// preview around it (probe, position, range and loop, filters, restarts and
// the transport bar).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "media/decoder.hpp"
#include "media/framing.hpp"
#include "media/image.hpp"
#include "media/probe.hpp"

namespace ui {
class Bitmap;
struct Ctx;
}  // namespace ui

namespace fernquill {

// frameDecoder is what a player needs of a source: the next frame, or the
// end-of-stream error (media::kEndOfStream) at its end. A source that can
// be closed says so; the player then closes it behind its decoding task.
class frameDecoder {
 public:
  virtual ~frameDecoder() = default;
  virtual base::Result<media::VideoFrame> Next() = 0;
  virtual bool CanClose() const { return false; }
  virtual void Close() {}
};

// mediaDecoder is the media engine's decoder as a frameDecoder.
class mediaDecoder : public frameDecoder {
 public:
  explicit mediaDecoder(std::unique_ptr<media::Decoder> d) : d_(std::move(d)) {}
  base::Result<media::VideoFrame> Next() override { return d_->Next(); }
  bool CanClose() const override { return true; }
  void Close() override { (void)d_->Close(); }

 private:
  std::unique_ptr<media::Decoder> d_;
};

using frameImage = std::shared_ptr<const media::Image>;

// playerFrame is one item of a player's frame queue. No image and no error:
// the stream ended normally.
struct playerFrame {
  frameImage img;
  int64_t dur = 0;  // nanoseconds
  std::optional<base::Error> err;
};

// frameDuration is how long a frame is shown: its own duration when
// positive, else 1/30 s.
int64_t frameDuration(std::chrono::nanoseconds d);
// frameRGBA gives a packed RGBA image of the frame's size: our images are
// always packed, so only one whose pixels do not match its size is copied.
media::Image frameRGBA(media::Image img);

// playerQueue is what the decoding task shares with its player: the frame
// queue (at most 3 items), the quit signal and the task's end.
struct playerQueue {
  static constexpr size_t capacity = 3;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<playerFrame> items;
  bool quit = false;  // closed once, through the player's halt
  bool done = false;  // the decoding task has ended
  bool started = false;

  // take removes the oldest item without waiting; false when none waits.
  bool take(playerFrame& out);
  // halt tells the decoding task to stop; later calls do nothing.
  void halt();
  // waitDone blocks until the decoding task has ended (at once when it
  // never started).
  void waitDone();
};

// framePlayer plays a decoder's frames at their pace through one bitmap.
// UI thread only, except its decoding task and its closing task.
class framePlayer {
 public:
  // newFramePlayer takes the decoder's first frame (waiting up to
  // firstFrameLimit for it) and makes a stopped player showing it.
  static base::Result<std::shared_ptr<framePlayer>> newFramePlayer(std::shared_ptr<frameDecoder> dec);
  static std::chrono::nanoseconds firstFrameLimit;

  // A player made without a decoder shows nothing and never plays.
  framePlayer() = default;
  ~framePlayer();

  // view advances the player with the frame's clock and returns the bitmap
  // showing the current frame.
  std::shared_ptr<ui::Bitmap> view(ui::Ctx& c);
  // advance is one step of the clock at the frame time stamp (nanoseconds);
  // redraw is asked for the next frame's time, in nanoseconds from now.
  void advance(int64_t stamp, const std::function<void(int64_t)>& redraw);

  // showImage puts an image into the bitmap and makes it the current frame.
  void showImage(const frameImage& img);

  void Close();
  void Pause();
  void Play() { paused = false; }
  bool Playing() const { return !paused && !ended; }
  const std::optional<base::Error>& Err() const { return err; }

  std::shared_ptr<frameDecoder> dec;
  std::shared_ptr<ui::Bitmap> bitmap;
  frameImage cur;
  std::shared_ptr<playerQueue> frames;  // absent until the first play; dropped at the end
  std::shared_ptr<playerQueue> quit;    // made with the player; its halt stops the task
  bool paused = false, ended = false, closed = false;
  std::optional<base::Error> err;
  int64_t pos = 0;    // play clock, nanoseconds since the decoder's start
  int64_t end = 0;    // when the current frame's display ends
  int64_t shown = 0;  // when the current frame's display began
  int64_t at = 0;     // the frame stamp of the last clock step
  bool atSet = false;  // false: the clock is stopped
  int64_t limit = 0;   // end limit; 0: none
  bool capped = false;
  // Frames shown, and frames taken but never shown (a newer one was due).
  uint64_t shownFrames = 0, skippedFrames = 0;

 private:
  void stopQueue();
  bool bitmapStale = false;
};

// videoPreview is a clip preview: the video, its probe, the player and
// everything a screen draws around it. The zero value is an empty preview.
struct videoPreview {
  std::string path;
  media::Info info;
  bool probed = false, probing = false;
  std::string err;
  std::shared_ptr<framePlayer> player;
  std::shared_ptr<frameDecoder> dec;
  bool paused = false;
  double pos = 0;
  double start = 0;
  double in = 0, out = 0;
  bool loop = false;
  std::string filterKey;
  std::vector<std::string> pre, post;
  media::Size size;
  int width = 0;
  int decoded = 0;
  bool stale = false;
  std::string tag;
  std::shared_ptr<ui::Bitmap> cover;

  // frame is one frame's time in seconds: 1 / max(frame rate, 1).
  double frame() const;
  bool playing() const { return player && player->Playing(); }
  // ended: the player stopped by itself (end, end limit, decoding error).
  bool ended() const { return player && (player->paused || player->ended) && !paused; }

  void startAt(bool pausedStart, double t);
  void setFilters(std::string_view key, std::vector<std::string> preFilters, std::vector<std::string> postFilters,
                  media::Size sz);
  void setFiltersLazy(std::string_view key, std::vector<std::string> preFilters,
                      std::vector<std::string> postFilters, media::Size sz);
  void keepRange();
  void togglePlay();
  double position() const;
  double playFrom(double t) const;
  void limit();
  // close stops the player and forgets it and its decoder.
  void close();
  // transport draws the play button, the times and the scrub slider.
  // trailing is the width the caller draws after it in the same row.
  void transport(ui::Ctx& c, std::string_view label, bool tabular, float textSize, float timeWidth,
                 float minSlider, float trailing = 0);
};

// playerClock formats seconds as "m:ss" (negative times as 0:00).
std::string playerClock(double seconds);

}  // namespace fernquill
