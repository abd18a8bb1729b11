/*
 * Turns a plan and an edit into ffmpeg filter chains and encoder arguments, and runs them to
 * produce the final file. Render joins the pieces in a fixed order, deinterlacing, stabilising,
 * shaping and then colour, and tries the encoders from encodersFor until one succeeds. The result
 * must pass checkRender before it is renamed to the destination. With vid.stab a motion pass comes
 * first, and its file has to outlive the encode that reads it. The small builders keep no state,
 * so the proxy code can call them with its own sizes and scales.
 */
#include "media/render.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "media/lut.hpp"

namespace fs = std::filesystem;

namespace media {

namespace {

// A render may come out this much shorter than planned, in seconds.
constexpr double kDurationSlack = 0.5;
// Shares of a stabilised render's progress: the motion pass, then the encode.
constexpr double kMotionShare = 0.35;

std::vector<std::string> x264Args(const Output& plan);
std::vector<std::string> x265Args(const Output& plan);
std::string outputPixelFormat(const Output& plan);

}  // namespace

// The plan's problem, the colour filters and their lookup tables are dealt with before ffmpeg
// starts, so such errors surface without an encode. Later failures return while the output still
// has its temporary name.
base::Status Render(const base::Context& ctx, const std::string& source, const std::string& lutDir,
                    const std::string& dest, const Progress& progress, const Details& details, const Edit& edit,
                    const Output& plan) {
  if (!Available()) return base::Fail(errNoFFmpeg);
  if (!plan.Problem.empty()) return base::Fail(base::Error(plan.Problem));

  std::vector<std::string> geometry = GeometryFilters(details, plan);
  auto color = ColorFilters(lutDir, details, edit);
  if (!color) return base::Fail(color.error());
  if (auto st = prepareLUTs(*color); !st) return st;

  const Capabilities caps = Caps();
  const std::vector<encoder> encoders = encodersFor(plan, caps);
  const std::string in = ftoa(plan.In);
  const std::string dur = ftoa(plan.Duration());
  const std::string input = mediaPath(source);
  tempFile target(partPath(dest));

  // Without stabilisation the geometry filters are used as they are. Otherwise the chain is
  // rebuilt, because the stabiliser belongs between deinterlacing and the rotation, crop and
  // scale: it should see whole progressive frames, and the crop should cut the steadied picture.
  std::vector<std::string> chain = geometry;
  Progress encodeProgress = progress;
  std::optional<tempFile> motion;
  if (plan.Stabilize > 0) {
    std::vector<std::string> head;
    if (plan.Deinterlace) head.push_back(kDeinterlaceFilter);
    std::vector<std::string> shape = shapeFilters(details, plan);
    if (!caps.VidStab) {
      chain = head;
      for (auto& f : deshakeFilters(details.Width, details.Height, plan.Stabilize, 1)) chain.push_back(std::move(f));
    } else {
      // Held in an optional declared outside this block, so the motion file is still there for
      // each encoder tried below and goes when Render returns.
      motion.emplace(dest + ".trf");
      std::vector<std::string> detect = head;
      detect.push_back(detectFilter(motion->path()));
      // The same -ss and -t as in the encode below: the motion is recorded frame by frame, so both
      // passes must cover the same stretch of the source.
      auto st = runFFmpeg(ctx,
                          {"-ss", in, "-i", input, "-t", dur, "-map", "0:v:0", "-an", "-vf", fmt::format("{}", fmt::join(detect, ",")),
                           "-f", "null", "-"},
                          scaleProgress(progress, 0, kMotionShare), plan.Duration());
      if (!st) return base::Fail(base::Error::Wrap("motion analysis failed", st.error()));
      chain = head;
      chain.push_back(transformFilter(motion->path(), plan.Stabilize));
      encodeProgress = scaleProgress(progress, kMotionShare, 1);
    }
    chain.insert(chain.end(), shape.begin(), shape.end());
  }
  // Graded frames are converted to BT.709 at limited range, put into the output's pixel format and
  // then labelled. setparams changes just the labels, so it has to follow the scale that does the
  // conversion. With no colour filters none of this is added and the source's own colour
  // description passes through.
  if (!color->empty()) {
    chain.insert(chain.end(), color->begin(), color->end());
    chain.push_back("scale=out_color_matrix=bt709:out_range=tv");
    chain.push_back("format=" + outputPixelFormat(plan));
    chain.push_back("setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709:range=tv");
  }

  base::Status encoded;
  // A listed encoder can still fail on this size or format, so the next one is tried and
  // overwrites the same target file. Cancellation stops the loop at once, and if every encoder
  // fails the last error is returned.
  for (const encoder& enc : encoders) {
    std::vector<std::string> args{"-ss", in,      "-i",  input, "-t",  dur,           "-map",
                                  "0:v:0", "-an", "-sn", "-dn", "-map_metadata", "0"};
    if (!chain.empty()) {
      args.push_back("-vf");
      args.push_back(fmt::format("{}", fmt::join(chain, ",")));
    }
    for (auto& a : enc.args(plan)) args.push_back(std::move(a));
    args.insert(args.end(), {"-movflags", "+faststart+use_metadata_tags+write_colr", mediaPath(target.path())});
    encoded = runFFmpeg(ctx, std::move(args), encodeProgress, plan.Duration());
    if (encoded) break;
    if (ctx.Err()) return base::Fail(*ctx.Err());
  }
  if (!encoded) return encoded;

  if (auto st = checkRender(ctx, target.path(), plan); !st) return st;
  return renameFile(target.path(), dest);
}

std::vector<std::string> GeometryFilters(const Details& details, const Output& plan) {
  std::vector<std::string> filters;
  if (plan.Deinterlace) filters.push_back(kDeinterlaceFilter);
  for (auto& f : shapeFilters(details, plan)) filters.push_back(std::move(f));
  return filters;
}

std::vector<std::string> shapeFilters(const Details& details, const Output& plan) {
  std::vector<std::string> filters;
  // The plan's angle is in degrees and the filter wants radians: 1.5 becomes 0.026180. Output
  // width and height stay those of the input, so the crop below is measured in the unrotated
  // frame's size.
  if (plan.Rotate != 0) {
    filters.push_back(fmt::format("rotate={:.6f}:ow=iw:oh=ih:bilinear=1", plan.Rotate * std::numbers::pi / 180));
  }
  // Tracks the size after the crop, so that scaling is skipped when it would change nothing: a
  // 1920×1080 crop with a 1920×1080 target gets no scale filter. A target width of 0 also means no
  // scaling.
  Size current{details.Width, details.Height};
  if (plan.Crop != Rect{}) {
    filters.push_back(fmt::format("crop={}:{}:{}:{}", plan.Crop.W, plan.Crop.H, plan.Crop.X, plan.Crop.Y));
    current = {plan.Crop.W, plan.Crop.H};
  }
  if (plan.Size.W > 0 && plan.Size != current) {
    filters.push_back(fmt::format("scale={}:{}:flags=lanczos", plan.Size.W, plan.Size.H));
  }
  return filters;
}

// Minimum, maximum and target rate are equal and the buffer holds two seconds of video: 8000000
// gives a buffer of 16000000.
std::vector<std::string> rateArgs(const Output& plan) {
  std::string r = std::to_string(plan.BitRate);
  return {"-b:v", r, "-minrate", r, "-maxrate", r, "-bufsize", std::to_string(2 * plan.BitRate)};
}

// The range is rounded to a multiple of 16 before the clamp. Strength 0.5 at scale 1 gives 40 / 16
// + 0.5 = 3, so 48; at scale 1/3 it gives 1.33, cut to 1, so 16. Strength 1 at scale 1 gives 64,
// the upper bound.
int64_t deshakeRange(double strength, double scale) {
  auto r = 16 * static_cast<int64_t>(std::trunc(0.5 + (16 + 48 * strength) * scale / 16));
  return std::clamp<int64_t>(r, 16, 64);
}

// The second run works on the shake the first one left. Shifted frames have mirrored pixels at
// their borders, and the crop to 96 % of each side cuts into these. The halving and doubling keeps
// the cropped sides even: 1920 becomes 1842.
std::vector<std::string> deshakeFilters(int64_t width, int64_t height, double strength, double scale) {
  int64_t r = deshakeRange(strength, scale);
  std::string deshake = fmt::format("deshake=rx={0}:ry={0}:edge=mirror", r);
  return {deshake, deshake, "crop=trunc(iw*0.96/2)*2:trunc(ih*0.96/2)*2", fmt::format("scale={}:{}", width, height)};
}

std::string detectFilter(const std::string& motionFile) {
  return "vidstabdetect=shakiness=6:accuracy=12:stepsize=6:result=" + escapeFilterPath(motionFile);
}

// The fraction is dropped, so strength 0.5 gives 17.5 and then 17. StabilizeProxyFile puts this
// number in the file name, and a changed formula therefore also changes which cached proxies are
// found.
int64_t vidstabSmoothing(double strength) { return static_cast<int64_t>(std::trunc(5 + 25 * strength)); }

std::string transformFilter(const std::string& motionFile, double strength) {
  return fmt::format("vidstabtransform=input={}:smoothing={}:optzoom=1:interpol=bicubic,unsharp=5:5:0.4:3:3:0",
                     escapeFilterPath(motionFile), vidstabSmoothing(strength));
}

std::string ftoa(double seconds) { return fmt::format("{:.3f}", std::max(seconds, 0.0)); }

// The callback is captured by value, so the result may outlive the argument. From 0.35 to 1, a
// value of 0.5 is reported as 0.675. An empty callback yields an empty one, because a wrapper
// around it would pass the check in runFFmpeg and then call nothing.
Progress scaleProgress(const Progress& progress, double from, double to) {
  if (!progress) return {};
  return [progress, from, to](double x) { progress(from + x * (to - from)); };
}

// Exactly one software encoder closes the list, so it is never empty. The hardware flags come from
// a test of the H.264 encoders alone; an HEVC one that turns out not to work fails in Render,
// which moves on. ProRes skips the hardware blocks.
std::vector<encoder> encodersFor(const Output& plan, const Capabilities& caps) {
  std::vector<encoder> list;
  const bool hevc = plan.Codec == "hevc";
  const bool prores = plan.Codec == "prores";
  if (!prores && caps.NVENC) {
    if (hevc) {
      list.push_back({"hevc_nvenc", [](const Output& p) {
                        std::vector<std::string> a{"-c:v", "hevc_nvenc", "-preset", "p5",   "-profile:v", "main10",
                                                   "-pix_fmt", "p010le", "-tag:v", "hvc1", "-rc",       "cbr"};
                        for (auto& r : rateArgs(p)) a.push_back(std::move(r));
                        return a;
                      }});
    } else {
      list.push_back({"h264_nvenc", [](const Output& p) {
                        std::vector<std::string> a{"-c:v",     "h264_nvenc", "-preset", "p5", "-profile:v",
                                                   "high",     "-pix_fmt",   "yuv420p", "-rc", "cbr"};
                        for (auto& r : rateArgs(p)) a.push_back(std::move(r));
                        return a;
                      }});
    }
  }
  if (!prores && caps.VideoToolbox) {
    if (hevc) {
      list.push_back({"hevc_videotoolbox", [](const Output& p) {
                        std::vector<std::string> a{"-c:v",     "hevc_videotoolbox", "-profile:v", "main10",
                                                   "-pix_fmt", "p010le",            "-tag:v",     "hvc1",
                                                   "-constant_bit_rate", "1"};
                        for (auto& r : rateArgs(p)) a.push_back(std::move(r));
                        return a;
                      }});
    } else {
      list.push_back({"h264_videotoolbox", [](const Output& p) {
                        std::vector<std::string> a{"-c:v",     "h264_videotoolbox", "-profile:v",         "high",
                                                   "-pix_fmt", "yuv420p",           "-constant_bit_rate", "1"};
                        for (auto& r : rateArgs(p)) a.push_back(std::move(r));
                        return a;
                      }});
    }
  }
  if (prores) {
    list.push_back({"prores_ks", [](const Output&) { return proresArgs(); }});
  } else if (hevc && caps.X265) {
    list.push_back({"libx265", x265Args});
  } else {
    list.push_back({"libx264", x264Args});
  }
  return list;
}

std::vector<std::string> proresArgs() {
  return {"-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le", "-vendor", "apl0"};
}

namespace {

// nal-hrd=cbr needs a maximum rate and a buffer size, which rateArgs supplies.
std::vector<std::string> x264Args(const Output& plan) {
  std::vector<std::string> a{"-c:v",     "libx264", "-preset",      "fast",
                             "-profile:v", "high",  "-pix_fmt",     "yuv420p",
                             "-x264-params", "nal-hrd=cbr:force-cfr=1"};
  for (auto& r : rateArgs(plan)) a.push_back(std::move(r));
  return a;
}

std::vector<std::string> x265Args(const Output& plan) {
  // x265 takes its buffer limits in kilobits per second, while -b:v is in bits: 8500000 gives a
  // maximum of 8500 and a buffer of 17000.
  int64_t kbps = plan.BitRate / 1000;
  return {"-c:v",
          "libx265",
          "-preset",
          "fast",
          "-pix_fmt",
          "yuv420p10le",
          "-tag:v",
          "hvc1",
          "-b:v",
          std::to_string(plan.BitRate),
          "-x265-params",
          fmt::format("log-level=error:strict-cbr=1:vbv-maxrate={}:vbv-bufsize={}", kbps, 2 * kbps)};
}

std::string outputPixelFormat(const Output& plan) {
  // ProRes is decided first because proresArgs fixes the same 4:2:2 format whatever the plan's bit
  // depth.
  if (plan.Codec == "prores") return "yuv422p10le";
  return plan.TenBit ? "yuv420p10le" : "yuv420p";
}

}  // namespace

// ffmpeg can exit cleanly and still leave a short file, so the result is probed and not taken on
// trust. For a plan of 10 s, 9.5 s passes and 9.4 s doesn't; a longer file isn't rejected.
base::Status checkRender(const base::Context& ctx, const std::string& path, const Output& plan) {
  auto got = ProbeDetails(ctx, path);
  if (!got) return base::Fail(base::Error::Wrap("the render is unreadable", got.error()));
  if (got->Audio > 0) return base::Failf("the render has audio");
  if (got->Width != plan.Size.W || got->Height != plan.Size.H) {
    return base::Failf("the render is {}×{}, not {}", got->Width, got->Height, plan.Size.String());
  }
  if (got->Duration < plan.Duration() - kDurationSlack) {
    return base::Failf("the render is incomplete ({:.1f} of {:.1f} s)", got->Duration, plan.Duration());
  }
  return {};
}

}  // namespace media
