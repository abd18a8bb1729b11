// The frame player's clock on fake frame stamps, and the clip preview's
// starts, ranges, filters, probe and closing on real ffmpeg.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/app.hpp"
#include "base/task.hpp"
#include "app/fixture.hpp"
#include "app/player_helpers.hpp"
#include "support/site.hpp"

namespace {

using namespace std::chrono_literals;
using fernquill::framePlayer;
using fernquill::videoPreview;

// Nanoseconds in a millisecond. The player counts stamps, positions and frame ends in int64
// nanoseconds, so 40 * ms is one frame at 25 fps.
constexpr int64_t ms = 1'000'000;

// fakeDecoder hands out count frames of 2 × 2 pixels whose grey level is
// their number; frames from gateAt on wait until released.
class fakeDecoder : public fernquill::frameDecoder {
 public:
  // The default gate lies far beyond any frame count used here, so nothing waits unless a test
  // asks for it. The base shifts the grey levels, so a picture shows which decoder it came from.
  fakeDecoder(int count, int64_t duration, int gateAt = 1 << 30, int base = 0)
      : count_(count), dur_(duration), gateAt_(gateAt), base_(base) {}
  // The gate is tested before the end of the stream and before the count goes up, so a held call
  // uses up no frame. Once released the gate stays open, and the same call goes on to hand out
  // frame i.
  base::Result<media::VideoFrame> Next() override {
    int i = next_;
    if (i >= gateAt_) {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return open_; });
    }
    if (i >= count_) return base::Fail(media::errEndOfStream);
    ++next_;
    // 2 × 2 pixels of 4 bytes make 16 bytes, each with the frame's number, so reading the first
    // byte is enough to tell frames apart.
    return media::VideoFrame{{2, 2, std::vector<uint8_t>(16, uint8_t(base_ + i))}, std::chrono::nanoseconds(dur_)};
  }
  bool CanClose() const override { return true; }
  // Counts calls and does not open the gate: a task waiting in Next stays there until release is
  // called, even after the player has closed.
  void Close() override { ++closes; }
  void release() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // Atomic because the player may close its decoder from a background task while the test thread
  // polls the count.
  std::atomic<int> closes{0};

 private:
  int count_;
  int64_t dur_;
  int gateAt_;
  int base_;
  std::atomic<int> next_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// queued waits until the decoding task has queued n items (or ended);
// before the task starts there is nothing to wait for.
bool queued(framePlayer& p, size_t n) {
  // A true result does not prove that n items are there, since an ended stream also gives true.
  // Loops that play to the end rely on this: their last waits return at once instead of running
  // into the 10 s limit.
  return testing_support::WaitFor(
      [&] {
        std::lock_guard lock(p.quit->mu);
        return !p.quit->started || p.quit->items.size() >= n || p.quit->done;
      },
      10s);
}

int grey(const framePlayer& p) { return p.cur ? p.cur->Pix[0] : -1; }

// A refused decoder is recorded as a failure but does not stop the test, so callers must check the
// pointer before they use it.
std::shared_ptr<framePlayer> playerOn(std::shared_ptr<fakeDecoder> d) {
  auto p = framePlayer::newFramePlayer(d);
  EXPECT_TRUE(p) << (p ? "" : p.error().Text());
  return p ? *p : nullptr;
}

// Each case replays stamps on a new player and compares the clock (pos), the end of the shown
// frame, its grey level and the last redraw delay asked for. A redraw of -1 means none was asked
// for. In the stall case 2 s count as 250 ms, but the gate lets out just frames 0 to 3, so frame 3
// (120 to 160 ms) stays and the player polls again after 4 ms.
TEST(FramePlayer, ClockCases) {
  struct step {
    int64_t stamp;
    size_t waitFor;  // queued items to wait for before the step
  };
  struct testCase {
    std::string name;
    int frames;
    int64_t dur;
    int gateAt;
    std::vector<step> steps;
    int64_t pos, end;
    int shownGrey;
    int64_t redraw;
  };
  std::vector<testCase> cases = {
      {"a frame without a duration lasts 1/30 s", 10, 0, 4, {}, 0, 33'333'333, 0, -1},
      {"the first frame is due until its end", 10, 40 * ms, 4, {{0, 0}, {10 * ms, 0}}, 10 * ms, 40 * ms, 0, 30 * ms},
      {"a stall of 2 s adds 250 ms", 100, 40 * ms, 4, {{0, 0}, {2'000 * ms, 3}}, 250 * ms, 160 * ms, 3, 4 * ms},
      {"late frames are skipped, the newest shown", 100, 40 * ms, 4, {{0, 0}, {120 * ms, 3}}, 120 * ms, 160 * ms, 3,
       40 * ms},
      {"an early stamp does not turn the clock back", 10, 40 * ms, 4, {{50 * ms, 0}, {20 * ms, 0}}, 0, 40 * ms, 0,
       40 * ms},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto d = std::make_shared<fakeDecoder>(tc.frames, tc.dur, tc.gateAt);
    auto p = playerOn(d);
    ASSERT_TRUE(p);
    int64_t redraw = -1;
    for (const auto& s : tc.steps) {
      // The player already holds frame 0, so a gate at 4 leaves frames 1 to 3 for the queue.
      // Without the wait the step could run before they are decoded and show an older frame.
      if (s.waitFor > 0) ASSERT_TRUE(queued(*p, s.waitFor));
      p->advance(s.stamp, [&](int64_t after) { redraw = after; });
    }
    EXPECT_EQ(p->pos, tc.pos);
    EXPECT_EQ(p->end, tc.end);
    EXPECT_EQ(grey(*p), tc.shownGrey);
    EXPECT_EQ(redraw, tc.redraw);
    p->Close();
    // The decoding task may still be waiting at the gate, and closing the player does not open it.
    d->release();
  }
}

// Frame 0 ends at 40 ms, so at 50 ms frame 1 is due but held back. The clock runs on meanwhile: at
// 60 ms frame 1, which lasts from 40 to 80 ms, has 20 ms left.
TEST(FramePlayer, ALateDecoderKeepsTheFrameAndPollsEvery4ms) {
  auto d = std::make_shared<fakeDecoder>(10, 40 * ms, 1);
  auto p = playerOn(d);
  ASSERT_TRUE(p);
  int64_t redraw = -1;
  p->advance(0, {});
  p->advance(50 * ms, [&](int64_t after) { redraw = after; });
  EXPECT_EQ(grey(*p), 0);
  EXPECT_EQ(redraw, 4 * ms);
  EXPECT_TRUE(p->Playing());
  d->release();
  ASSERT_TRUE(queued(*p, 1));
  p->advance(60 * ms, [&](int64_t after) { redraw = after; });
  EXPECT_EQ(grey(*p), 1);
  EXPECT_EQ(redraw, 20 * ms);
  p->Close();
}

TEST(FramePlayer, PausedAndEndedPlayersStopTheClockAndAskNoRedraw) {
  auto d = std::make_shared<fakeDecoder>(3, 40 * ms);
  auto p = playerOn(d);
  ASSERT_TRUE(p);
  p->advance(0, {});
  p->Pause();
  bool asked = false;
  p->advance(500 * ms, [&](int64_t) { asked = true; });
  EXPECT_FALSE(asked);
  EXPECT_EQ(p->pos, 0);
  // Playing again starts with a fresh clock: the paused time is not added.
  p->Play();
  // The first stamp after Play just sets the clock's starting point, and the second adds the 10 ms
  // between them.
  p->advance(900 * ms, {});
  p->advance(910 * ms, {});
  EXPECT_EQ(p->pos, 10 * ms);
  // Through the end of the stream.
  for (int64_t t = 910 * ms; !p->ended && t < 5'000 * ms; t += 40 * ms) {
    // At the end of the stream no item comes any more, and the wait then returns because the
    // decoding task is done.
    queued(*p, 1);
    p->advance(t, {});
  }
  EXPECT_TRUE(p->ended);
  EXPECT_FALSE(p->Err());
  // The last frame stays as the picture after the end, although the frame queue has been let go.
  EXPECT_EQ(grey(*p), 2);
  EXPECT_FALSE(p->frames);
  p->Close();
}

// At 25 fps frame 49 lasts from 1.96 to 2.00 s, so an out point at 2.0 caps the player there. An
// out point of 3.99 falls inside the last frame of the 4 s clip: the limit stays 0, meaning no
// cap, and all 100 frames play to 4.0.
TEST(FramePlayer, AnOutPointAt2sAt25fpsEndsOnTheFrameFrom196To200) {
  struct testCase {
    double out;
    int64_t limit;
    int lastGrey;
    double position;
  };
  for (const auto& tc : std::vector<testCase>{{2.0, 2'000'000'000, 49, 2.0}, {3.99, 0, 99, 4.0}}) {
    SCOPED_TRACE(tc.out);
    videoPreview pv;
    pv.info = {320, 180, 25, 4};
    pv.probed = true;
    auto d = std::make_shared<fakeDecoder>(100, 40 * ms);
    pv.player = playerOn(d);
    ASSERT_TRUE(pv.player);
    pv.out = tc.out;
    // Passes the out point on to the player, so both the player and pv.out must be set before this
    // call.
    pv.limit();
    EXPECT_EQ(pv.player->limit, tc.limit);
    for (int64_t t = 0; !pv.player->ended && t < 10'000 * ms; t += 40 * ms) {
      queued(*pv.player, 1);
      pv.player->advance(t, {});
    }
    EXPECT_TRUE(pv.player->ended);
    EXPECT_EQ(pv.player->capped, tc.limit > 0);
    EXPECT_EQ(grey(*pv.player), tc.lastGrey);
    EXPECT_DOUBLE_EQ(pv.position(), tc.position);
    pv.close();
  }
}

TEST(FramePlayer, ClosingTwiceClosesTheDecoderOnce) {
  auto d = std::make_shared<fakeDecoder>(10, 40 * ms);
  auto p = playerOn(d);
  ASSERT_TRUE(p);
  p->Close();
  p->Close();
  EXPECT_TRUE(p->ended && p->closed);
  // The decoder is closed in the background, so the count is polled first. It is read again once
  // all tasks have ended, because a second close could come later than the first.
  ASSERT_TRUE(testing_support::WaitFor([&] { return d->closes.load() == 1; }));
  ASSERT_TRUE(base::WaitForTasks(10s));
  EXPECT_EQ(d->closes.load(), 1);
}

// The first frame is read while the player is being made, so an empty stream fails here and not at
// the first advance.
TEST(FramePlayer, ADecoderWithoutFramesIsRefused) {
  auto d = std::make_shared<fakeDecoder>(0, 40 * ms);
  auto p = framePlayer::newFramePlayer(d);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Text(), "the video has no frames");
}

TEST(FramePlayer, FrameRGBAKeepsPackedImagesAndPacksOthers) {
  media::Image packed{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(fernquill::frameRGBA(packed).Pix, packed.Pix);
  // A 2 × 2 picture needs 16 bytes but has 4. The result has the full size and begins with the
  // bytes that were there.
  media::Image shortRows{2, 2, {1, 2, 3, 4}};
  auto fixed = fernquill::frameRGBA(shortRows);
  EXPECT_EQ(fixed.Pix.size(), 16u);
  EXPECT_EQ(fixed.Pix[0], 1);
}

// ---------------------------------------------------------------------------
// Starts in the background

// decoders hands out the given decoders to the preview's starts in turn
// and notes the time each start asked for.
class decoders {
 public:
  // Replaces the global openDecoder for as long as this object lives. The hook keeps a pointer to
  // the object, so it must stay where it was made, and two of them must not overlap.
  explicit decoders(std::vector<std::shared_ptr<fernquill::frameDecoder>> list) : list_(std::move(list)) {
    saved_ = fernquill::openDecoder;
    fernquill::openDecoder = [this](const fernquill::playerStart& s) {
      std::lock_guard lock(mu_);
      at_.push_back(s.at);
      // The nth start gets the nth decoder. A start beyond the end of the list throws, so a test
      // must list one decoder for each start that is really opened.
      return base::Result<std::shared_ptr<fernquill::frameDecoder>>(list_.at(at_.size() - 1));
    };
  }
  ~decoders() {
    // A start still under way may call the hook, which uses this object, so the tasks must end
    // before the hook and the members go. Gated decoders have to be released by then, or this
    // waits its full 10 s.
    base::WaitForTasks(10s);
    fernquill::openDecoder = saved_;
  }
  std::vector<double> asked() {
    std::lock_guard lock(mu_);
    return at_;
  }

 private:
  std::vector<std::shared_ptr<fernquill::frameDecoder>> list_;
  std::mutex mu_;
  std::vector<double> at_;
  std::function<base::Result<std::shared_ptr<fernquill::frameDecoder>>(const fernquill::playerStart&)> saved_;
};

// failingDecoder fails its first frame with an error.
class failingDecoder : public fernquill::frameDecoder {
 public:
  base::Result<media::VideoFrame> Next() override { return base::Fail(base::Error("could not read a frame: boom")); }
};

// Size, rate and length are filled in by hand (4 s at 25 fps) and marked as probed, so starts can
// work out their times without a real file.
videoPreview fakePreview() {
  videoPreview pv;
  pv.info = {320, 180, 25, 4};
  pv.probed = true;
  return pv;
}

// Asks shown() and not the player, because during a start there is no player while the previous
// picture is still on show.
int shownGrey(const videoPreview& pv) { return pv.shown() ? grey(*pv.shown()) : -1; }

TEST(PlayerStart, ReturnsAtOnceAndKeepsThePictureUntilTheFirstFrame) {
  auto first = std::make_shared<fakeDecoder>(10, 40 * ms, 1 << 30, 10);
  auto second = std::make_shared<fakeDecoder>(10, 40 * ms, 0, 20);  // its first frame waits
  decoders ds({first, second});
  auto pv = fakePreview();
  std::atomic<int> wakes{0};
  pv.wake = [&] { ++wakes; };
  ASSERT_TRUE(playertest::startAt(pv, true, 1.0));
  EXPECT_EQ(shownGrey(pv), 10);
  auto before = pv.player;

  pv.startAt(false, 2.0);  // returns while the decoder holds its first frame
  EXPECT_TRUE(pv.starting);
  EXPECT_FALSE(pv.player);
  EXPECT_TRUE(pv.playing()) << "a start that will play reads as playing";
  EXPECT_NEAR(pv.position(), 2.0, 1e-9);
  EXPECT_EQ(shownGrey(pv), 10) << "the previous picture left before the new one came";
  EXPECT_TRUE(before->closed);
  pv.keepRange();
  // takeStart gives true while a start is still pending. Neither it nor keepRange may drop the old
  // picture or the start before the first frame comes.
  EXPECT_TRUE(pv.takeStart());
  EXPECT_EQ(shownGrey(pv), 10);

  second->release();
  ASSERT_TRUE(playertest::started(pv));
  ASSERT_TRUE(pv.player);
  EXPECT_EQ(shownGrey(pv), 20);
  EXPECT_FALSE(pv.held);
  EXPECT_NEAR(pv.start, 2.0, 1e-9);
  EXPECT_TRUE(pv.playing());
  EXPECT_GE(wakes.load(), 2) << "each finished start wakes the window";
  EXPECT_TRUE(testing_support::WaitFor([&] { return first->closes.load() == 1; }, 10s));
  pv.close();
}

// The request for 2.0 s is replaced before it is opened, so it uses up no decoder: slow serves
// 1.0, newest 3.0, untaken 0.5 and last 1.5.
TEST(PlayerStart, OnlyTheNewestStartTakesOver) {
  // A start being worked on when a newer one is asked, and one that came
  // but was not taken yet: both are closed and never shown.
  auto slow = std::make_shared<fakeDecoder>(10, 40 * ms, 0, 10);
  auto newest = std::make_shared<fakeDecoder>(10, 40 * ms, 1 << 30, 30);
  auto untaken = std::make_shared<fakeDecoder>(10, 40 * ms, 1 << 30, 40);
  auto last = std::make_shared<fakeDecoder>(10, 40 * ms, 1 << 30, 50);
  decoders ds({slow, newest, untaken, last});
  auto pv = fakePreview();
  pv.startAt(true, 1.0);
  // The first request must have reached its decoder before the next ones come. Otherwise it could
  // be replaced as well, and the decoders would go to the wrong starts.
  ASSERT_TRUE(testing_support::WaitFor([&] { return ds.asked().size() == 1; }, 10s));
  pv.startAt(true, 2.0);  // waits for the first, then is replaced before it begins
  pv.startAt(false, 3.0);
  EXPECT_TRUE(pv.takeStart());
  slow->release();
  ASSERT_TRUE(playertest::started(pv));
  ASSERT_TRUE(pv.player);
  EXPECT_EQ(shownGrey(pv), 30);
  EXPECT_NEAR(pv.start, 3.0, 1e-9);
  EXPECT_TRUE(pv.playing());
  EXPECT_EQ(ds.asked(), (std::vector<double>{1.0, 3.0})) << "a replaced request was still decoded";
  EXPECT_TRUE(testing_support::WaitFor([&] { return slow->closes.load() == 1; }, 10s));

  std::atomic<int> wakes{0};
  pv.wake = [&] { ++wakes; };
  pv.startAt(true, 0.5);
  // The wake tells that the start has finished. takeStart is not called here, so the result lies
  // ready but not taken when the next request replaces it.
  ASSERT_TRUE(testing_support::WaitFor([&] { return wakes.load() == 1; }, 10s));
  pv.startAt(true, 1.5);  // the one that came is not taken
  ASSERT_TRUE(playertest::started(pv));
  EXPECT_EQ(shownGrey(pv), 50);
  EXPECT_NEAR(pv.start, 1.5, 1e-9);
  EXPECT_TRUE(testing_support::WaitFor([&] { return untaken->closes.load() == 1; }, 10s));
  pv.close();
}

// The first start succeeds and puts a picture on show, and the second fails, which proves that the
// error removes the old picture too. The playertest::startAt helper gives true in both cases: it
// reports that the start has finished, not that it worked.
TEST(PlayerStart, FailuresShowTheirTextAndDropThePicture) {
  struct testCase {
    std::string name;
    std::function<base::Result<std::shared_ptr<fernquill::frameDecoder>>()> open;
    std::string err;
  };
  std::vector<testCase> cases = {
      {"a video without frames", [] { return std::make_shared<fakeDecoder>(0, 40 * ms); }, "the video has no frames"},
      {"a decoder error", [] { return std::make_shared<failingDecoder>(); }, "could not read a frame: boom"},
      {"a decoder that cannot be made",
       []() -> base::Result<std::shared_ptr<fernquill::frameDecoder>> {
         return base::Fail(base::Error("could not start ffmpeg: gone"));
       },
       "could not start ffmpeg: gone"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto shown = std::make_shared<fakeDecoder>(10, 40 * ms);
    auto saved = fernquill::openDecoder;
    int calls = 0;
    fernquill::openDecoder = [&](const fernquill::playerStart&) -> base::Result<std::shared_ptr<fernquill::frameDecoder>> {
      if (calls++ == 0) return std::shared_ptr<fernquill::frameDecoder>(shown);
      return tc.open();
    };
    auto pv = fakePreview();
    ASSERT_TRUE(playertest::startAt(pv, true, 1.0));
    ASSERT_TRUE(playertest::startAt(pv, true, 2.0));
    EXPECT_EQ(pv.err, tc.err);
    EXPECT_FALSE(pv.player);
    EXPECT_FALSE(pv.shown());
    EXPECT_FALSE(pv.starting);
    // The next play tries again.
    pv.close();
    // The hook refers to locals of this loop, so no task may still call it when they go out of
    // scope.
    base::WaitForTasks(10s);
    fernquill::openDecoder = saved;
  }
}

// The start is closed while its decoder still holds the first frame. Once released, the decoder
// has to be closed all the same, and no late result may turn into a player.
TEST(PlayerStart, ClosingDropsTheStartUnderWay) {
  auto gated = std::make_shared<fakeDecoder>(10, 40 * ms, 0);
  decoders ds({gated});
  auto pv = fakePreview();
  pv.startAt(false, 1.0);
  ASSERT_TRUE(testing_support::WaitFor([&] { return ds.asked().size() == 1; }, 10s));
  pv.close();
  EXPECT_FALSE(pv.starting);
  EXPECT_FALSE(pv.playing());
  gated->release();
  EXPECT_TRUE(testing_support::WaitFor([&] { return gated->closes.load() == 1; }, 10s));
  EXPECT_FALSE(pv.takeStart());
  EXPECT_FALSE(pv.player);
}

// ---------------------------------------------------------------------------
// The clip preview on real ffmpeg

class Preview : public ::testing::Test {
 protected:
  // One 4 s clip is made for the whole suite and shared, so tests must not change it. A test that
  // needs a file of its own makes one.
  static void SetUpTestSuite() {
    dir_ = new testing_support::TempDir();
    clip_ = playertest::greyClip(dir_->Path() / "grey.mp4", 4).string();
  }
  static void TearDownTestSuite() {
    // Background tasks may still be reading the clip, so they finish before its folder is deleted.
    base::WaitForTasks(10s);
    delete dir_;
  }
  videoPreview probed() {
    videoPreview pv;
    pv.path = clip_;
    auto info = media::Probe(base::Context::Background(), clip_);
    EXPECT_TRUE(info);
    if (info) pv.info = *info;
    pv.probed = true;
    return pv;
  }
  // Reads the number back from the decoded picture, so a test sees which frame really came out of
  // ffmpeg and not just the time asked for. Gives -1 without a picture.
  static int shownFrame(const videoPreview& pv) {
    return pv.player && pv.player->cur ? playertest::frameNumber(*pv.player->cur) : -1;
  }
  static testing_support::TempDir* dir_;
  static std::string clip_;
};

testing_support::TempDir* Preview::dir_ = nullptr;
std::string Preview::clip_;

// Half a frame is 0.02 s at 25 fps, so with out at 2 a playing start at 1.98 already counts as the
// end and goes to in. The latest start is one frame before the end, 4 - 0.04 = 3.96. A paused
// start may lie outside the range.
TEST_F(Preview, StartAtClampsAndMovesPlayingStartsIntoTheRange) {
  struct testCase {
    std::string name;
    bool paused;
    double t, in, out;
    double start;
  };
  std::vector<testCase> cases = {
      {"paused at a time", true, 1.0, 0, 0, 1.0},
      {"a negative time starts at 0", true, -3, 0, 0, 0},
      {"beyond the end: the last frame", true, 99, 0, 0, 3.96},
      {"playing before in", false, 0.2, 1, 2, 1.0},
      {"playing at out less half a frame", false, 1.98, 1, 2, 1.0},
      {"playing inside the range", false, 1.5, 1, 2, 1.5},
      {"paused outside the range keeps the time", true, 0.2, 1, 2, 0.2},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto pv = probed();
    pv.in = tc.in;
    pv.out = tc.out;
    playertest::startAt(pv, tc.paused, tc.t);
    ASSERT_TRUE(pv.player) << pv.err;
    EXPECT_NEAR(pv.start, tc.start, 1e-9);
    EXPECT_EQ(pv.playing(), !tc.paused);
    EXPECT_EQ(pv.paused, tc.paused);
    // Rounded because a product such as 3.96 * 25 may come out just below 99, and cutting it off
    // would give frame 98.
    EXPECT_EQ(shownFrame(pv), int(std::lround(tc.start * 25)));
    pv.close();
  }
}

// Without a rate, or with a clip shorter than its 0.04 s frame, there is no last frame to clamp
// to, so the time asked for gives way to 0.
TEST_F(Preview, StartAtWithoutARateOrShorterThanAFrameStartsAt0) {
  for (auto [fps, duration] : std::vector<std::pair<double, double>>{{0, 4}, {25, 0.01}, {25, 0}}) {
    auto pv = probed();
    pv.info.FPS = fps;
    pv.info.Duration = duration;
    playertest::startAt(pv, true, 2);
    ASSERT_TRUE(pv.player) << pv.err;
    EXPECT_EQ(pv.start, 0);
    pv.close();
  }
}

// Toggling resumes the same player if it is paused inside the range with a current picture.
// Otherwise it starts a new one: from in when the position is outside the range or the player has
// ended, from 0 when it is past the last frame's start at 3.96.
TEST_F(Preview, TogglePlayCases) {
  struct testCase {
    std::string name;
    std::function<void(videoPreview&)> setUp;
    double start;
    bool samePlayer;
  };
  std::vector<testCase> cases = {
      {"no player, near the end: from 0", [](videoPreview& pv) { pv.pos = 3.97; }, 0, false},
      {"no player: from pos", [](videoPreview& pv) { pv.pos = 1.0; }, 1.0, false},
      {"paused inside the range: resumes", [](videoPreview& pv) { playertest::startAt(pv, true, 1.0); }, 1.0, true},
      {"paused outside the range: from in",
       [](videoPreview& pv) {
         playertest::startAt(pv, true, 1.0);
         pv.in = 2;
         pv.out = 3;
       },
       2.0, false},
      {"paused with a stale picture: restarts",
       [](videoPreview& pv) {
         playertest::startAt(pv, true, 1.0);
         // Changes the filter key without a restart. The shown picture is then out of date, which
         // the next play has to notice.
         pv.setFiltersLazy("k", {}, {}, {});
       },
       1.0, false},
      {"ended by itself: from in",
       [](videoPreview& pv) {
         pv.in = 0.5;
         pv.out = 3;
         playertest::startAt(pv, false, 1.0);
         // Set by hand to stand for a player that ran to its end, which saves playing up to the
         // out point.
         pv.player->ended = true;
       },
       0.5, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto pv = probed();
    tc.setUp(pv);
    auto before = pv.player;
    pv.togglePlay();
    // Also true when no start was needed, as in the case that resumes.
    ASSERT_TRUE(playertest::started(pv));
    ASSERT_TRUE(pv.player) << pv.err;
    EXPECT_TRUE(pv.playing());
    EXPECT_FALSE(pv.paused);
    EXPECT_NEAR(pv.start, tc.start, 1e-9);
    EXPECT_EQ(pv.player == before, tc.samePlayer);
    // And back to paused.
    pv.togglePlay();
    EXPECT_FALSE(pv.playing());
    EXPECT_TRUE(pv.paused);
    pv.close();
  }
}

// Times up to half a frame (0.02 s) before in are kept: 0.99 stays, while 0.97 moves to 1.0. At
// the other end 1.97 stays, and 1.98, half a frame before out, goes back to in.
TEST_F(Preview, PlayFromMovesOnlyTimesOutsideTheRange) {
  auto pv = probed();
  EXPECT_EQ(pv.playFrom(3.5), 3.5);  // no range
  pv.in = 1;
  pv.out = 2;
  EXPECT_EQ(pv.playFrom(0.97), 1.0);
  EXPECT_EQ(pv.playFrom(0.99), 0.99);
  EXPECT_EQ(pv.playFrom(1.97), 1.97);
  EXPECT_EQ(pv.playFrom(1.98), 1.0);
}

// The key decides whether the player restarts: the same key keeps it, a new key replaces it at the
// same time, and a paused preview stays paused while a playing one goes on playing.
TEST_F(Preview, AFilterChangeRestartsPlayingOrPaused) {
  auto pv = probed();
  playertest::startAt(pv, true, 1.0);
  auto first = pv.player;
  pv.setFilters("", {}, {}, {});  // the key it has
  EXPECT_EQ(pv.player, first);
  pv.setFilters("negative", {}, {"negate"}, {});
  ASSERT_TRUE(playertest::started(pv));
  ASSERT_TRUE(pv.player);
  EXPECT_NE(pv.player, first);
  EXPECT_FALSE(pv.playing());
  EXPECT_NEAR(pv.start, 1.0, 1e-9);
  EXPECT_GT(pv.player->cur->At(160, 90)[0], 150);  // frame 25 negated is light
  pv.togglePlay();
  ASSERT_TRUE(pv.playing());
  auto playing = pv.player;
  pv.setFilters("plain", {}, {}, {});
  ASSERT_TRUE(playertest::started(pv));
  EXPECT_NE(pv.player, playing);
  EXPECT_TRUE(pv.playing());
  pv.close();
}

TEST_F(Preview, PlaysLaterFramesAsTheClockRuns) {
  auto pv = probed();
  playertest::startAt(pv, false, 0);
  ASSERT_TRUE(pv.player);
  int64_t stamp = 0;
  pv.player->advance(stamp, {});
  for (int i = 0; i < 10; ++i) {
    stamp += 40 * ms;
    // Waits for ffmpeg to deliver. Without this, advance would keep the older picture when the
    // decoder is late, and the frame count below would depend on the machine's speed.
    queued(*pv.player, 1);
    pv.player->advance(stamp, {});
  }
  // Ten steps of 40 ms after the stamp that started the clock make 0.4 s, where frame 10 begins.
  EXPECT_EQ(shownFrame(pv), 10);
  EXPECT_NEAR(pv.position(), 0.4, 1e-9);
  pv.close();
}

// Uses a clip of its own, because the children are found by their file argument and those of other
// tests on the shared clip would be counted too.
TEST_F(Preview, NoFFmpegChildOutlivesClose) {
  testing_support::TempDir dir;
  auto clip = playertest::greyClip(dir.Path() / "own.mp4", 2).string();
  videoPreview pv;
  pv.path = clip;
  pv.info = *media::Probe(base::Context::Background(), clip);
  pv.probed = true;
  playertest::startAt(pv, false, 0);
  ASSERT_TRUE(pv.player);
  pv.player->advance(0, {});
  queued(*pv.player, 3);
  auto paused = videoPreview{};  // a second player that never played
  paused.path = clip;
  paused.info = pv.info;
  paused.probed = true;
  playertest::startAt(paused, true, 1);
  // Proves that the search does find the children while they run. Otherwise the last check could
  // pass without having seen one.
  ASSERT_FALSE(testing_support::ProcessesWithArgument(clip).empty());
  pv.close();
  paused.close();
  EXPECT_TRUE(testing_support::WaitFor([&] { return testing_support::ProcessesWithArgument(clip).empty(); }, 15s));
}

// The path changes before the first probe's result is handled. Waiting for all tasks and pumping
// once more gives that late result its chance to do harm: the 4 s of the first clip would then
// replace the 1 s of the second.
TEST_F(Preview, AProbeForAPathTheClipPreviewLeftIsDropped) {
  apptest::fixture f;
  f.a.window = f.win;
  testing_support::TempDir dir;
  auto other = playertest::greyClip(dir.Path() / "other.mp4", 1).string();
  f.a.previewFor(clip_);
  f.a.previewFor(other);
  ASSERT_TRUE(f.win->PumpUntil([&] { return !f.a.clipPlayer.probing; }));
  ASSERT_TRUE(base::WaitForTasks(15s));
  f.win->Pump();
  EXPECT_EQ(f.a.clipPlayer.path, other);
  EXPECT_TRUE(f.a.clipPlayer.probed);
  EXPECT_NEAR(f.a.clipPlayer.info.Duration, 1.0, 0.05);
  // The same path again keeps the record.
  f.a.clipPlayer.pos = 0.5;
  // Asking again for the current path must not reset the record, or the position would be lost.
  f.a.previewFor(other);
  EXPECT_EQ(f.a.clipPlayer.pos, 0.5);
}

// A failed probe ends probing without setting probed, and its reason is left in err.
TEST_F(Preview, AProbeFailureBecomesTheError) {
  apptest::fixture f;
  f.a.window = f.win;
  testing_support::TempDir dir;
  auto broken = dir.Path() / "broken.mp4";
  testing_support::WriteFile(broken, "not a video");
  f.a.previewFor(broken.string());
  ASSERT_TRUE(f.win->PumpUntil([&] { return !f.a.clipPlayer.probing; }));
  EXPECT_FALSE(f.a.clipPlayer.probed);
  EXPECT_FALSE(f.a.clipPlayer.err.empty());
}

}  // namespace
