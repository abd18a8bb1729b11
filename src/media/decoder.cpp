/*
 * Gets pictures out of ffmpeg in two ways. A Decoder stays idle until Next launches a child, then
 * cuts its raw output into frames of a fixed byte count; mu_ guards the child, which Rewind,
 * Close, the end of the stream or a read error stops. For a paused picture, PreviewStill writes
 * one scaled frame to a file and notes its chroma location in a process-wide map, and GradeStill
 * then uses both to apply colour filters. Both steps need the same maximum width, since GradeStill
 * checks the size but doesn't scale.
 */
#include "media/decoder.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <re2/re2.h>

#include "base/unicode.hpp"
#include "media/lut.hpp"
#include "media/runtime.hpp"

namespace media {

namespace {

// A rate the probe could not tell is taken as 30 frames per second.
double frameRate(const Info& info) { return info.FPS > 0 ? info.FPS : 30; }

base::Error noPictureSize() { return base::Error("the video has no picture size"); }

// The chroma sample location of each kept still, by still path.
struct chromaCache {
  std::mutex mu;
  std::map<std::string, std::string> byStill;
};

// One map for the whole process, created on first use; byStill may be touched only with mu held.
chromaCache& chroma() {
  static chromaCache cache;
  return cache;
}

void forgetChroma(const std::string& stillPath) {
  auto& c = chroma();
  std::lock_guard lock(c.mu);
  c.byStill.erase(stillPath);
}

}  // namespace

// ---- sizes and seeking ----

std::pair<int, int> PreviewSize(const Info& info, int maxWidth) {
  if (info.Width <= 0 || info.Height <= 0) return {0, 0};
  int64_t w = std::min<int64_t>(maxWidth, info.Width);
  w -= w % 2;
  if (w <= 0) return {0, 0};
  // The height follows from the already even width and is then made even itself: 1920×1080 at most
  // 853 wide gives width 852, then 479.25, 479 and 478. A very flat picture can end with height 0,
  // so callers test both sides.
  auto h = static_cast<int64_t>(static_cast<double>(info.Height) * static_cast<double>(w) /
                                static_cast<double>(info.Width));
  h -= h % 2;
  return {static_cast<int>(w), static_cast<int>(h)};
}

std::string seekTo(double t, double fps) {
  // At 25 fps, 2 s becomes 1.9900: past the frame at 1.96 but before the one at 2.00, so rounding
  // can't skip the wanted frame.
  double s = fps > 0 ? t - 0.25 / fps : t;
  return fmt::format("{:.4f}", std::max(0.0, s));
}

// ---- the decoder ----

base::Result<std::unique_ptr<Decoder>> NewFilteredDecoder(const std::string& video, const Info& info, int maxWidth,
                                                          double start, std::vector<std::string> pre,
                                                          std::vector<std::string> post) {
  auto [w, h] = PreviewSize(info, maxWidth);
  if (w <= 0 || h <= 0) return base::Fail(base::Error::Wrap("could not decode the video", noPictureSize()));
  std::unique_ptr<Decoder> d(new Decoder());
  d->video_ = video;
  d->info_ = info;
  d->start_ = std::clamp(start, 0.0, std::max(0.0, info.Duration));
  d->w_ = w;
  d->h_ = h;
  d->frameDur_ = std::chrono::nanoseconds(static_cast<int64_t>(1e9 / frameRate(info)));
  d->frameBytes_ = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  d->pre_ = std::move(pre);
  d->post_ = std::move(post);
  return d;
}

base::Result<std::unique_ptr<Decoder>> NewDecoder(const std::string& video, const Info& info, int maxWidth,
                                                  double start) {
  return NewFilteredDecoder(video, info, maxWidth, start, {}, {});
}

Decoder::~Decoder() { Close(); }

// pre_ filters work on the source picture, post_ filters on the scaled one. post_ must keep the
// size, or Next would cut the stream at the wrong bytes.
std::string Decoder::filters() const {
  std::vector<std::string> all = pre_;
  all.push_back(fmt::format("scale={}:{}", w_, h_));
  all.insert(all.end(), post_.begin(), post_.end());
  return fmt::format("{}", fmt::join(all, ","));
}

// Needs mu_ held. The members are set only once the child runs, so after a failure the decoder is
// still idle and another Next tries again.
base::Status Decoder::launch() {
  if (!Available()) return base::Fail(errNoFFmpeg);
  if (auto s = prepareLUTs(post_); !s) return s;
  // The child lives as long as the decoder wants it, not as long as any
  // caller's context: only cancel_ ends it.
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  auto cmd = command(ctx, "ffmpeg",
                     {"-v", "error", "-nostdin", "-ss", seekTo(start_, info_.FPS), "-i", mediaPath(video_), "-an",
                      "-sn", "-vf", filters(), "-pix_fmt", "rgba", "-f", "rawvideo", "-"});
  // Next reads only standard output; an error pipe that nobody empties could fill up and block
  // ffmpeg.
  cmd.opts.stderrPipe = false;
  auto child = cmd.Start();
  if (!child) {
    cancel();
    return base::Fail(base::Error::Wrap("could not start ffmpeg", child.error()));
  }
  cmd_ = std::move(*child);
  ctx_ = ctx;
  cancel_ = cancel;
  return {};
}

void Decoder::stop() {
  if (!cmd_) return;
  // Cancel comes before Wait: ffmpeg may be blocked writing frames nobody reads and would then not
  // exit by itself.
  cancel_();
  cmd_->Wait();
  cmd_.reset();
  cancel_ = nullptr;
  ctx_ = base::Context();
}

base::Result<VideoFrame> Decoder::Next() {
  std::lock_guard lock(mu_);
  if (closed_) return base::Fail(errEndOfStream);
  if (!cmd_) {
    if (auto s = launch(); !s) return base::Fail(s.error());
  }
  VideoFrame frame{{w_, h_, std::vector<uint8_t>(frameBytes_)}, frameDur_};
  size_t got = 0;
  int fd = cmd_->StdoutFD();
  // A pipe hands a frame over in pieces: 640×360 needs 921,600 bytes, usually many reads.
  while (got < frameBytes_) {
    ssize_t n = ::read(fd, frame.Image.Pix.data() + got, frameBytes_ - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because the calls inside stop can overwrite errno.
      int e = errno;
      stop();
      return base::Fail(base::ErrnoError("could not read a frame", e));
    }
    if (n == 0) {
      stop();  // a partial last frame is dropped
      return base::Fail(errEndOfStream);
    }
    got += static_cast<size_t>(n);
  }
  decoded_++;
  return frame;
}

// The time of the frame Next will deliver: start 10 s plus 50 frames at 25 fps gives 12 s.
double Decoder::Position() const { return start_ + static_cast<double>(decoded_.load()) / frameRate(info_); }

base::Status Decoder::Rewind() {
  std::lock_guard lock(mu_);
  stop();
  decoded_ = 0;
  return {};
}

base::Status Decoder::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  stop();
  return {};
}

// ---- stills ----

base::Status PreviewStill(const base::Context& ctx, const std::string& video, const Info& info, int maxWidth,
                          double t, const std::string& stillPath, const std::vector<std::string>& pre) {
  if (!Available()) return base::Fail(errNoFFmpeg);
  auto [w, h] = PreviewSize(info, maxWidth);
  if (w <= 0 || h <= 0) {
    forgetChroma(stillPath);
    return base::Fail(base::Error::Wrap("could not keep the frame", noPictureSize()));
  }
  std::vector<std::string> chain = pre;
  chain.push_back(fmt::format("scale={}:{}", w, h));
  // showinfo logs at info level, hence "-v info" below; its report is where rememberChroma finds
  // the chroma location.
  chain.push_back("showinfo=checksum=0");
  auto r = command(ctx, "ffmpeg",
                   {"-hide_banner", "-v", "info", "-nostats", "-nostdin", "-y", "-ss",
                    seekTo(std::min(t, info.Duration), info.FPS), "-i", mediaPath(video), "-an", "-sn", "-vf",
                    fmt::format("{}", fmt::join(chain, ",")), "-frames:v", "1", "-c:v", "rawvideo", "-f", "nut",
                    mediaPath(stillPath)})
               .Run();
  // Forgotten even when the run failed, since -y may already have overwritten the file the entry
  // described.
  forgetChroma(stillPath);
  if (!r) {
    if (auto err = ctx.Err()) return base::Fail(*err);
    return base::Fail(base::Error::Wrap("could not keep the frame", r.error()));
  }
  std::string output = r->out + r->err;
  if (!r->status.Success()) {
    // A cancelled run also ends without success, so the context is asked first and its error wins.
    if (auto err = ctx.Err()) return base::Fail(*err);
    std::string text = base::TrimSpace(output);
    // Without a line feed rfind gives npos, and npos + 1 is 0, so the whole text is taken.
    std::string last = base::TrimSpace(std::string_view(text).substr(text.rfind('\n') + 1));
    return base::Fail(base::Errorf("could not keep the frame: {}: {}", r->status.String(), last));
  }
  rememberChroma(stillPath, output);
  return {};
}

void rememberChroma(const std::string& stillPath, std::string_view output) {
  static const RE2 location(R"(\bcl:([a-z]+))");
  // Must come before the lock below, since forgetChroma takes the same mutex, which isn't
  // recursive.
  forgetChroma(stillPath);
  for (size_t pos = 0; pos <= output.size();) {
    size_t nl = output.find('\n', pos);
    if (nl == std::string_view::npos) nl = output.size();
    std::string_view line = output.substr(pos, nl - pos);
    pos = nl + 1;
    std::string name;
    if (line.find("showinfo") == std::string_view::npos ||
        !RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), location, &name)) {
      continue;
    }
    // The first report with a location decides; "unspecified" leaves no entry, so gradeStillArgs
    // adds no option.
    if (name != "unspecified") {
      auto& c = chroma();
      std::lock_guard lock(c.mu);
      c.byStill[stillPath] = name;
    }
    return;
  }
}

std::string stillChroma(const std::string& stillPath) {
  auto& c = chroma();
  std::lock_guard lock(c.mu);
  auto it = c.byStill.find(stillPath);
  return it == c.byStill.end() ? "" : it->second;
}

std::vector<std::string> gradeStillArgs(const std::string& stillPath, const std::vector<std::string>& filters) {
  std::vector<std::string> args = {"-v", "error", "-nostdin"};
  // This is an input option: it must stand before -i to apply to the still.
  if (std::string cl = stillChroma(stillPath); !cl.empty()) args.insert(args.end(), {"-chroma_sample_location", cl});
  args.insert(args.end(), {"-i", mediaPath(stillPath)});
  if (!filters.empty()) args.insert(args.end(), {"-vf", fmt::format("{}", fmt::join(filters, ","))});
  args.insert(args.end(), {"-frames:v", "1", "-pix_fmt", "rgba", "-f", "rawvideo", "-"});
  return args;
}

base::Result<Image> GradeStill(const base::Context& ctx, const std::string& stillPath, const Info& info, int maxWidth,
                               const std::vector<std::string>& filters) {
  if (!Available()) return base::Fail(errNoFFmpeg);
  if (auto s = prepareLUTs(filters); !s) return base::Fail(s.error());
  auto [w, h] = PreviewSize(info, maxWidth);
  auto r = command(ctx, "ffmpeg", gradeStillArgs(stillPath, filters)).Run(collectOutput());
  if (!r) {
    if (auto err = ctx.Err()) return base::Fail(*err);
    return base::Fail(base::Error::Wrap("could not grade the frame", r.error()));
  }
  if (!r->status.Success()) {
    if (auto err = ctx.Err()) return base::Fail(*err);
    return base::Fail(base::Error::Wrap("could not grade the frame", exitError(r->status, r->err)));
  }
  size_t want = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  // Catches a video without a size, a run that succeeded without writing a frame, and a still kept
  // at another size.
  if (want == 0 || r->out.size() != want) {
    return base::Failf("graded frame is {} bytes, not {}×{}", r->out.size(), w, h);
  }
  return Image{w, h, std::vector<uint8_t>(r->out.begin(), r->out.end())};
}

}  // namespace media
