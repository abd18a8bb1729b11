// The frame player and the clip preview's playback logic. Drawing of the
// inline preview lives in preview.cpp; this file holds the clock, the
// decoding task, starts, ranges and the transport bar.
#include "app/player/player.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <future>

#include "base/task.hpp"
#include "ui/app.hpp"
#include "ui/bitmap.hpp"
#include "ui/widgets.hpp"

namespace fernquill {

namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kMaxStep = 250'000'000;  // a stalled window adds at most this per step
constexpr int64_t kPoll = 4'000'000;       // waiting for a late frame, and after the end

int64_t toNanos(double seconds) { return int64_t(seconds * 1e9); }

double toSeconds(int64_t ns) { return double(ns / kSecond) + double(ns % kSecond) / 1e9; }

// decode is the decoding task: frames into the queue until quit, the end of
// the stream or an error.
void decode(std::shared_ptr<frameDecoder> dec, std::shared_ptr<playerQueue> q) {
  for (;;) {
    {
      // The lock is released before Next, so take and halt don't wait for a frame to be decoded.
      // After a halt, at most the Next under way is finished.
      std::lock_guard lock(q->mu);
      if (q->quit) break;
    }
    playerFrame item;
    auto next = dec->Next();
    if (next) {
      item.dur = frameDuration(next->Duration);
      item.img = std::make_shared<const media::Image>(frameRGBA(std::move(next->Image)));
    } else if (!next.error().Is(media::kEndOfStream)) {
      item.err = next.error();
    }
    // An item without an image is the last one. It is queued too, because that is how the player
    // learns of the end or the error.
    bool last = !item.img;
    std::unique_lock lock(q->mu);
    // Quit is part of the condition so that a halt also frees a task that is waiting on a full
    // queue.
    q->cv.wait(lock, [&] { return q->quit || q->items.size() < playerQueue::capacity; });
    if (q->quit) break;
    q->items.push_back(std::move(item));
    q->cv.notify_all();
    if (last) break;
  }
  // Both ways out of the loop lead here. The closing task waits for done before it closes the
  // decoder.
  std::lock_guard lock(q->mu);
  q->done = true;
  q->cv.notify_all();
}

// closeLater closes a decoder on a task of its own, after its decoding task
// (if any) has ended; the UI thread never waits for ffmpeg.
void closeLater(std::shared_ptr<frameDecoder> dec, std::shared_ptr<playerQueue> q) {
  if (!dec || !dec->CanClose()) return;
  base::Go([dec = std::move(dec), q = std::move(q)] {
    if (q) q->waitDone();
    dec->Close();
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// Frames

int64_t frameDuration(std::chrono::nanoseconds d) { return d.count() > 0 ? d.count() : 33'333'333; }

media::Image frameRGBA(media::Image img) {
  // Four bytes a pixel: a 2×2 image needs 16. A shorter buffer is filled up with zeros, a longer
  // one is cut, and a negative side counts as 0.
  size_t want = size_t(std::max(img.Width, 0)) * size_t(std::max(img.Height, 0)) * 4;
  if (img.Pix.size() == want) return img;
  media::Image packed{img.Width, img.Height, std::vector<uint8_t>(want)};
  std::copy_n(img.Pix.begin(), std::min(want, img.Pix.size()), packed.Pix.begin());
  return packed;
}

bool playerQueue::take(playerFrame& out) {
  std::lock_guard lock(mu);
  if (items.empty()) return false;
  out = std::move(items.front());
  items.pop_front();
  // Wakes the decoding task, which may be waiting for room.
  cv.notify_all();
  return true;
}

void playerQueue::halt() {
  std::lock_guard lock(mu);
  if (quit) return;
  quit = true;
  cv.notify_all();
}

void playerQueue::waitDone() {
  std::unique_lock lock(mu);
  // Without a decoding task nothing would set done, and the wait would not end.
  if (!started) return;
  cv.wait(lock, [&] { return done; });
}

// ---------------------------------------------------------------------------
// The player

std::chrono::nanoseconds framePlayer::firstFrameLimit = std::chrono::seconds(10);

base::Result<std::shared_ptr<framePlayer>> framePlayer::newFramePlayer(std::shared_ptr<frameDecoder> dec) {
  auto first = firstFrame(dec);
  if (!first) return base::Fail(first.error());
  return showing(std::move(dec), std::move(*first));
}

base::Result<media::VideoFrame> framePlayer::firstFrame(const std::shared_ptr<frameDecoder>& dec) {
  // The frame is taken on a task of its own, so that a decoder that never
  // answers costs a clear error after the limit.
  auto promise = std::make_shared<std::promise<base::Result<media::VideoFrame>>>();
  auto first = promise->get_future().share();
  base::Go([dec, promise] { promise->set_value(dec->Next()); });
  if (first.wait_for(firstFrameLimit) != std::future_status::ready) {
    if (dec->CanClose()) {
      // Next is still using the decoder, so another task waits for the late answer before closing
      // it.
      base::Go([dec, first] {
        first.wait();
        dec->Close();
      });
    }
    return base::Fail(base::Error("the video took too long to show its first frame"));
  }
  auto got = first.get();
  if (!got) {
    closeLater(dec, nullptr);
    if (got.error().Is(media::kEndOfStream)) return base::Fail(base::Error("the video has no frames"));
    return base::Fail(got.error());
  }
  got->Image = frameRGBA(std::move(got->Image));
  return got;
}

// The player's clock starts at 0 with the first frame on show until end. No decoding task runs
// yet: the first advance that isn't paused starts it.
std::shared_ptr<framePlayer> framePlayer::showing(std::shared_ptr<frameDecoder> dec, media::VideoFrame first) {
  auto p = std::shared_ptr<framePlayer>(new framePlayer());
  p->dec = std::move(dec);
  auto img = std::make_shared<const media::Image>(frameRGBA(std::move(first.Image)));
  p->end = frameDuration(first.Duration);
  p->quit = std::make_shared<playerQueue>();
  p->showImage(img);
  return p;
}

framePlayer::~framePlayer() { Close(); }

void framePlayer::showImage(const frameImage& img) {
  // A clock step that took no new frame passes an empty image, and the current one stays.
  if (!img) return;
  ++shownFrames;
  cur = img;
  if (!bitmap) {
    bitmap = ui::Bitmap::FromRGBA(img->Width, img->Height, img->Pix);
  } else {
    bitmap->Update(img->Width, img->Height, img->Pix);
  }
}

std::shared_ptr<ui::Bitmap> framePlayer::view(ui::Ctx& c) {
  advance(int64_t(c.now * 1e9), [&](int64_t ns) { c.RedrawIn(double(ns) / 1e9); });
  return bitmap;
}

void framePlayer::Pause() {
  paused = true;
  // With the clock stopped, the first step after Play just sets the time stamp, so the time spent
  // paused isn't added to pos.
  atSet = false;
}

void framePlayer::stopQueue() {
  frames.reset();
  atSet = false;
}

// Moves the clock on, then takes queued frames until one lasts beyond pos, and shows just the
// newest. With 33,333,333 ns frames, a step from 0 to 100,000,000 takes three frames if they are
// queued, skips two, shows the third and asks for a redraw in 33,333,332 ns.
void framePlayer::advance(int64_t stamp, const std::function<void(int64_t)>& redraw) {
  if (paused || ended) {
    atSet = false;
    return;
  }
  if (atSet && stamp > at) pos += std::min(stamp - at, kMaxStep);
  at = stamp;
  atSet = true;
  // The started flag stays set, so a queue dropped at the end of the stream doesn't bring up a
  // second decoding task.
  if (!frames && quit && !quit->started) {
    frames = quit;
    {
      std::lock_guard lock(quit->mu);
      quit->started = true;
    }
    base::Go([d = dec, q = quit] { decode(d, q); });
  }
  frameImage newest;
  auto finish = [&](int64_t after) {
    showImage(newest);
    if (redraw) redraw(after);
  };
  for (;;) {
    if (pos < end) return finish(end - pos);
    // The millisecond of tolerance absorbs rounded frame times: 60 frames of 33,333,333 ns end at
    // 1,999,999,980, which must count as reaching a limit of 2 s. Otherwise one more frame would
    // be shown.
    if (limit > 0 && end >= limit - 1'000'000) {
      ended = capped = true;
      atSet = false;
      return finish(kPoll);
    }
    playerFrame item;
    // The frame is late: the picture stays and the clock runs on, so frames that come too late are
    // skipped to catch up.
    if (!frames || !frames->take(item)) return finish(kPoll);
    if (item.img) {
      // A frame begins where the one before it ended, not at pos, so late steps don't shift the
      // timeline.
      shown = end;
      end += item.dur;
      if (newest) ++skippedFrames;
      newest = std::move(item.img);
      continue;
    }
    ended = true;
    // Stays empty at a normal end of the stream, which lets keepRange tell an end from a failure.
    err = std::move(item.err);
    stopQueue();
    return finish(kPoll);
  }
}

void framePlayer::Close() {
  if (closed) return;
  ended = closed = true;
  if (quit) quit->halt();
  auto q = quit;
  frames.reset();
  bool started = false;
  if (q) {
    std::lock_guard lock(q->mu);
    started = q->started;
  }
  // A decoder whose task has started is closed after that task ends; otherwise there is nothing to
  // wait for.
  closeLater(dec, started ? q : nullptr);
}

// ---------------------------------------------------------------------------
// Starts in the background

std::function<base::Result<std::shared_ptr<frameDecoder>>(const playerStart&)> openDecoder =
    [](const playerStart& s) -> base::Result<std::shared_ptr<frameDecoder>> {
  auto made = media::NewFilteredDecoder(s.path, s.source, s.maxWidth, s.at, s.pre, s.post);
  if (!made) return base::Fail(made.error());
  return std::make_shared<mediaDecoder>(std::move(*made));
};

namespace {

// discard closes the decoder of an outcome nobody takes.
void discard(std::optional<playerStarts::outcome>& o) {
  // A decoder whose first frame failed is left out, because firstFrame has already dealt with
  // closing it.
  if (o && o->dec && o->first) closeLater(o->dec, nullptr);
  o.reset();
}

}  // namespace

playerStarts::~playerStarts() { discard(done_); }

void playerStarts::ask(playerStart start, std::function<void()> wake) {
  std::lock_guard lock(mu_);
  // A new request replaces one still waiting. If 2 and 3 are asked while 1 is opening, 2 is never
  // opened, the outcome of 1 is discarded and 3 is opened next.
  start.id = ++newest_;
  next_ = std::move(start);
  wake_ = std::move(wake);
  discard(done_);
  if (running_) return;
  running_ = true;
  // The task holds a reference to this object, which therefore must be owned by a shared_ptr.
  base::Go([self = shared_from_this()] { self->run(); });
}

std::optional<playerStarts::outcome> playerStarts::take() {
  std::lock_guard lock(mu_);
  if (!done_ || done_->request.id != newest_) return std::nullopt;
  std::optional<outcome> out = std::move(done_);
  done_.reset();
  return out;
}

void playerStarts::drop() {
  std::lock_guard lock(mu_);
  // A new number makes the outcome of a start under way out of date, so run discards it when it
  // arrives.
  ++newest_;
  next_.reset();
  wake_ = nullptr;
  discard(done_);
}

void playerStarts::run() {
  for (;;) {
    std::optional<outcome> o;
    {
      std::lock_guard lock(mu_);
      if (!next_) {
        // Cleared under the same lock that found no request, so an ask either reaches this loop or
        // starts a new task.
        running_ = false;
        return;
      }
      o = outcome{std::move(*next_), nullptr, base::Fail(base::Error("no start"))};
      next_.reset();
    }
    // Opening and the first frame can take seconds, so they run without the lock, which ask, take
    // and drop need.
    auto made = openDecoder(o->request);
    if (made) {
      o->dec = *made;
      o->first = framePlayer::firstFrame(o->dec);
    } else {
      o->first = base::Fail(made.error());
    }
    std::function<void()> wake;
    {
      std::lock_guard lock(mu_);
      // Only the newest request is kept; an older one is closed here.
      if (o->request.id == newest_) {
        done_ = std::move(o);
        // A moved-from optional still holds a value; the reset leaves nothing for the discard
        // below.
        o.reset();
        wake = wake_;
      }
    }
    discard(o);
    // Called after the lock is released, so the callback may itself call take.
    if (wake) wake();
  }
}

// ---------------------------------------------------------------------------
// The clip preview

double videoPreview::frame() const { return 1.0 / std::max(info.FPS, 1.0); }

void videoPreview::close() {
  if (player) player->Close();
  player.reset();
  dec.reset();
  held.reset();
  if (starts) starts->drop();
  starting = false;
}

// Half a frame of tolerance on both bounds. At 25 fps with a range of 2 to 5 s, 1.99 stays as it
// is, while 4.99 goes back to 2. An out of 0 means no range.
double videoPreview::playFrom(double t) const {
  double half = frame() / 2;
  if (out > 0 && (t < in - half || t >= out - half)) return in;
  return t;
}

void videoPreview::startAt(bool pausedStart, double t) {
  if (!pausedStart) t = playFrom(t);
  // The last frame's start is the latest place to start; a clip shorter
  // than a frame, of unknown length or without a rate starts at 0.
  double last = info.FPS > 0 ? std::max(0.0, info.Duration - 1.0 / info.FPS) : 0.0;
  t = std::clamp(t, 0.0, last);
  playerStart s;
  s.path = path;
  s.source = info;
  if (size.W > 0) {
    s.source.Width = size.W;
    s.source.Height = size.H;
  }
  // A width of 0 decodes at up to 960, but the request keeps the 0, which takeStart stores in
  // decoded.
  s.maxWidth = width > 0 ? width : 960;
  s.width = width;
  s.at = t;
  s.pre = pre;
  s.post = post;
  // The picture on screen stays until the new player's first frame.
  if (player) {
    player->Close();
    held = std::move(player);
  }
  player.reset();
  dec.reset();
  // Without a player, position returns pos, so the new place shows while the start is under way.
  pos = t;
  starting = true;
  startPaused = pausedStart;
  stale = false;
  if (!starts) starts = std::make_shared<playerStarts>();
  starts->ask(std::move(s), wake);
}

// Returns true while the start is still on its way, and false once it has arrived, failed or was
// never asked for.
bool videoPreview::takeStart() {
  if (!starting) return false;
  auto got = starts ? starts->take() : std::nullopt;
  if (!got) return true;
  starting = false;
  held.reset();
  if (!got->first) {
    err = got->first.error().Text();
    return false;
  }
  player = framePlayer::showing(got->dec, std::move(*got->first));
  dec = got->dec;
  // The player's clock counts from 0, so start is what turns its times into clip times. It must be
  // set before limit is called.
  pos = start = got->request.at;
  paused = startPaused;
  err.clear();
  decoded = got->request.width;
  limit();
  if (paused) player->Pause();
  return false;
}

void videoPreview::pause() {
  if (player) player->Pause();
  // Makes a start still under way arrive paused as well.
  startPaused = true;
  paused = true;
}

void videoPreview::limit() {
  if (!player) return;
  double half = frame() / 2;
  // With start 2, out 5 and a 10 s clip the limit is 3 s on the player's clock. An out within half
  // a frame of the clip's end needs none, as the stream ends there itself.
  if (out > 0 && start < out - half && out < info.Duration - half) {
    player->limit = toNanos(out - start);
  } else {
    player->limit = 0;
  }
}

void videoPreview::setFilters(std::string_view key, std::vector<std::string> preFilters,
                              std::vector<std::string> postFilters, media::Size sz) {
  if (key == filterKey) return;
  filterKey = std::string(key);
  pre = std::move(preFilters);
  post = std::move(postFilters);
  size = sz;
  // With no player and no start under way, the filters just wait for the next start.
  if ((player || starting) && probed) startAt(!playing(), position());
}

void videoPreview::setFiltersLazy(std::string_view key, std::vector<std::string> preFilters,
                                  std::vector<std::string> postFilters, media::Size sz) {
  filterKey = std::string(key);
  pre = std::move(preFilters);
  post = std::move(postFilters);
  size = sz;
  // The player on screen keeps its old filters; togglePlay sees the flag on resuming and restarts
  // with the new ones.
  stale = true;
}

void videoPreview::keepRange() {
  takeStart();
  if (!player) return;
  limit();
  if (out <= 0) return;
  if (ended()) {
    // A failed player isn't looped, since it could fail and restart endlessly.
    if (loop && !player->Err()) startAt(false, in);
    return;
  }
  if (playing() && position() < in - frame()) startAt(false, in);
}

void videoPreview::togglePlay() {
  if (!probed) return;
  if (playing()) {
    pause();
    return;
  }
  if (starting) {  // a paused start under way plays when it comes
    if (playFrom(pos) != pos) {
      startAt(false, pos);
    } else {
      startPaused = false;
      paused = false;
    }
    return;
  }
  if (player && paused) {
    double at = position();
    // Resuming the same player is enough unless its filters are out of date or the position lies
    // outside the range.
    if (stale || playFrom(at) != at) {
      startAt(false, at);
    } else {
      player->Play();
      paused = false;
    }
    return;
  }
  if (player) {  // ended by itself
    // startAt passes the 0 through playFrom, so with a range set playback begins at in.
    startAt(false, 0);
    return;
  }
  startAt(false, pos >= info.Duration - 0.05 ? 0 : pos);
}

double videoPreview::position() const {
  if (!player) return pos;
  if (ended()) {
    // Stopped at the limit, the position is the end of the last frame. While playing it is the
    // start of the frame on show, not the running clock.
    if (player->capped) return start + toSeconds(player->end);
    return info.Duration;
  }
  return start + toSeconds(player->shown);
}

std::string playerClock(double seconds) {
  auto whole = int64_t(std::max(0.0, seconds));
  return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

void videoPreview::transport(ui::Ctx& c, std::string_view label, bool tabular, float textSize, float timeWidth,
                             float minSlider, float trailing) {
  bool isPlaying = playing();
  if (ui::IconButton(c, isPlaying ? "pause" : "play", isPlaying ? "Pause" : "Play", 28, 15, false, "play-pause")) {
    togglePlay();
  }
  // Asked again because the button may just have changed it.
  isPlaying = playing();
  ui::NextInRow(c);
  double at = position();
  if (!isPlaying) pos = at;
  ui::TextStyle time{.size = textSize, .color = c.theme.mutedText, .tabular = tabular, .width = timeWidth};
  ui::Text(c, playerClock(at), time);
  ui::NextInRow(c);
  // The duration's width is kept free at the row's end.
  float room = ui::RoomLeft(c) - timeWidth - 8 - trailing;
  auto value = float(at);
  if (ui::Slider(c, label, value, 0, float(std::max(info.Duration, 0.0)), std::max(minSlider, room), "")) {
    // Scrubbing restarts the decoder at the new place and keeps the play state: a clip that isn't
    // playing starts paused.
    startAt(!isPlaying, double(value));
  }
  ui::NextInRow(c);
  ui::Text(c, playerClock(info.Duration), time);
}

}  // namespace fernquill
