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
#include <optional>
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
  // newFramePlayer takes the decoder's first frame (firstFrame) and makes a
  // stopped player showing it (showing).
  static base::Result<std::shared_ptr<framePlayer>> newFramePlayer(std::shared_ptr<frameDecoder> dec);
  // firstFrame waits up to firstFrameLimit for the decoder's first frame;
  // any thread. On failure the decoder is closed behind it.
  static base::Result<media::VideoFrame> firstFrame(const std::shared_ptr<frameDecoder>& dec);
  // showing makes a stopped player on dec showing its first frame (UI
  // thread: the bitmap is made here).
  static std::shared_ptr<framePlayer> showing(std::shared_ptr<frameDecoder> dec, media::VideoFrame first);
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

// playerStart is what a start decodes: the video, its size and timing,
// the decode width, the start time and the filters.
struct playerStart {
  uint64_t id = 0;  // newer requests have larger ids
  std::string path;
  media::Info source;
  int maxWidth = 960;
  int width = 0;  // the preview's width setting it was asked with
  double at = 0;
  std::vector<std::string> pre, post;
};

// openDecoder makes the decoder a start reads; tests replace it.
extern std::function<base::Result<std::shared_ptr<frameDecoder>>(const playerStart&)> openDecoder;

// playerStarts runs a preview's starts on a task of its own, one at a time:
// a request asked while another is being worked on waits, and only the
// newest one asked is kept; whatever an older one brings is closed.
class playerStarts : public std::enable_shared_from_this<playerStarts> {
 public:
  // outcome is a finished start: its decoder and first frame, or why not.
  struct outcome {
    playerStart request;
    std::shared_ptr<frameDecoder> dec;
    base::Result<media::VideoFrame> first;
  };
  ~playerStarts();
  // ask makes start the newest request; wake (any thread) is called when
  // its outcome is there.
  void ask(playerStart start, std::function<void()> wake);
  // take hands over the newest request's outcome once it is there.
  std::optional<outcome> take();
  // drop forgets every request; what is still being worked on is closed
  // when it comes.
  void drop();

 private:
  void run();
  std::mutex mu_;
  uint64_t newest_ = 0;
  std::optional<playerStart> next_;  // asked, not yet begun
  bool running_ = false;
  std::optional<outcome> done_;
  std::function<void()> wake_;
};

// videoPreview is a clip preview: the video, its probe, the player and
// everything a screen draws around it. The zero value is an empty preview.
//
// Starts run in the background: startAt asks for a player and returns, the
// picture on screen stays (held) until the new player's first frame comes,
// and the preview takes the player over on the next frame it draws
// (keepRange, or takeStart).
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
  // A start under way: whether it starts paused, and the player it
  // replaces, closed, whose picture stays on screen until then.
  bool starting = false, startPaused = false;
  std::shared_ptr<framePlayer> held;
  std::shared_ptr<playerStarts> starts;
  // wake asks the window that draws the preview for a frame; any thread.
  std::function<void()> wake;

  // frame is one frame's time in seconds: 1 / max(frame rate, 1).
  double frame() const;
  // playing: the player plays, or a start that will play is under way.
  bool playing() const { return player ? player->Playing() : starting && !startPaused; }
  // shown is the player whose picture is on screen: the current one, or
  // the one a start under way replaces.
  const framePlayer* shown() const { return player ? player.get() : held.get(); }
  // ended: the player stopped by itself (end, end limit, decoding error).
  bool ended() const { return player && (player->paused || player->ended) && !paused; }

  // startAt asks for a player at t seconds, paused or playing, and returns
  // at once; position() reads t until the player comes.
  void startAt(bool pausedStart, double t);
  // takeStart takes over the player of a finished start (or its error); it
  // reports whether a start is still under way.
  bool takeStart();
  // pause pauses the player, or the start under way, for the user.
  void pause();
  void setFilters(std::string_view key, std::vector<std::string> preFilters, std::vector<std::string> postFilters,
                  media::Size sz);
  void setFiltersLazy(std::string_view key, std::vector<std::string> preFilters,
                      std::vector<std::string> postFilters, media::Size sz);
  void keepRange();
  void togglePlay();
  double position() const;
  double playFrom(double t) const;
  void limit();
  // close stops the player and forgets it and its decoder, the picture
  // held and any start under way.
  void close();
  // transport draws the play button, the times and the scrub slider.
  // trailing is the width the caller draws after it in the same row.
  void transport(ui::Ctx& c, std::string_view label, bool tabular, float textSize, float timeWidth,
                 float minSlider, float trailing = 0);
};

// playerClock formats seconds as "m:ss" (negative times as 0:00).
std::string playerClock(double seconds);

}  // namespace fernquill
