/*
 * Makes smaller or partial versions of a clip by building ffmpeg argument lists and running them:
 * a playback copy, a stabilised preview and a still per look. The stabilised preview is cached on
 * disk: StabilizeProxyFile derives its name from sourceKey and the stabiliser setting, and
 * StabilizeProxy returns that file if it exists or else renders it and clears out the older ones.
 * Swatches puts one frame through a single filter graph with a branch for each look. Outputs are
 * encoded under temporary names and renamed after ffmpeg succeeds, so a finished name stands for a
 * finished encode.
 */
#include "media/proxy.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/unicode.hpp"
#include "media/analyze.hpp"
#include "media/lut.hpp"
#include "media/render.hpp"

namespace fs = std::filesystem;

namespace media {

namespace {

constexpr int64_t kPlayProxyLimit = 1920;
// This limit reaches the cache key through StabilizeProxySize. For a source larger than the limit,
// changing it changes the key, so motion data measured at another frame size isn't picked up.
constexpr int64_t kStabilizeProxyLimit = 1280;
// Share of a stabilised proxy's progress taken by the motion pass.
constexpr double kMotionShare = 0.5;
constexpr double kDefaultSwatchStrength = 0.7;

std::string swatchPath(const std::string& dir, const std::string& id);

}  // namespace

// The encode goes to a temporary file beside dest, which is renamed at the end, so a failed run
// leaves no half-written dest. The temporary name ends in .mp4 because ffmpeg picks the container
// from the extension.
base::Status PlayProxy(const base::Context& ctx, const std::string& source, const std::string& dest,
                       const Progress& progress, const Details& details) {
  if (!Available()) return base::Fail(errNoFFmpeg);
  tempFile part(dest + ".part.mp4");
  auto attempt = [&](bool hardware) {
    std::vector<std::string> args;
    if (hardware) args = {"-hwaccel", "auto"};
    args.insert(args.end(), {"-i", mediaPath(source), "-map", "0:v:0", "-an", "-sn", "-dn", "-vf",
                             playProxyScale(details), "-fps_mode", "passthrough"});
    for (auto& a : playProxyArgs(details)) args.push_back(std::move(a));
    args.push_back(mediaPath(part.path()));
    return runFFmpeg(ctx, std::move(args), progress, details.Duration);
  };

  base::Status st;
  bool tried = false;
  if (hwDecode(details)) {
    st = attempt(true);
    tried = true;
  }
  // Software decoding runs when hardware wasn't tried or has failed, but not after a cancellation.
  // It can reuse the same part path because runFFmpeg passes -y, which overwrites what the first
  // attempt left there.
  if (!tried || (!st && !ctx.Done())) st = attempt(false);
  if (!st) return base::Fail(base::Error::Wrap("could not make the playback proxy", st.error()));
  return renameFile(part.path(), dest);
}

std::string StabilizeProxyFile(const std::string& source, const std::string& proxyDir, const Details& details,
                               const Output& plan) {
  // The name carries the stabiliser's derived setting, not the raw strength, so strengths with the
  // same effect share a file: with vid.stab, 0.50 and 0.51 both give "vidstab17".
  std::string method;
  if (Caps().VidStab) {
    method = fmt::format("vidstab{}", vidstabSmoothing(plan.Stabilize));
  } else {
    Size size = StabilizeProxySize(details);
    // The search range is in pixels, so it shrinks with the frame: a source 3840 wide is reduced
    // to 1280, the scale is 1/3, and strength 0.5 gives "deshake16". StabilizeProxy has to compute
    // the same scale, or the name would no longer describe the content. An unknown width counts as
    // scale 1, which avoids a division by zero.
    double scale = details.Width > 0 ? static_cast<double>(size.W) / static_cast<double>(details.Width) : 1;
    method = fmt::format("deshake{}", deshakeRange(plan.Stabilize, scale));
  }
  return (fs::path(proxyDir) / fmt::format("stab-{}-{}.mp4", sourceKey(source, details, plan), method)).string();
}

base::Result<std::string> StabilizeProxy(const base::Context& ctx, const std::string& source,
                                         const std::string& proxyDir, const Progress& progress,
                                         const Details& details, const Output& plan) {
  if (!Available()) return base::Fail(errNoFFmpeg);
  if (plan.Stabilize <= 0) return base::Failf("the edit isn't stabilized");
  const std::string file = StabilizeProxyFile(source, proxyDir, details, plan);
  std::error_code ec;
  // A cached proxy is returned at once, without a progress call.
  if (fs::exists(file, ec)) return file;
  if (auto st = makeDirs(proxyDir); !st) return base::Fail(st.error());

  const Size size = StabilizeProxySize(details);
  const std::string input = mediaPath(source);
  // This chain feeds both the motion pass and the encode. The recorded motion fits the second pass
  // only if both see the same deinterlaced, scaled frames, so the stabiliser is appended last.
  std::vector<std::string> chain;
  if (plan.Deinterlace) chain.push_back(kDeinterlaceFilter);
  chain.push_back(fmt::format("scale={}:{}", size.W, size.H));

  Progress encodeProgress = progress;
  if (Caps().VidStab) {
    const std::string motion =
        (fs::path(proxyDir) / fmt::format("stab-{}.trf", sourceKey(source, details, plan))).string();
    // The motion file's name has no strength in it, so a new strength skips the analysis and the
    // encode then reports over the full 0 to 1. When the analysis does run, it takes the first
    // half and the encode the second.
    if (!fs::exists(motion, ec)) {
      tempFile part(motion + ".part");
      std::vector<std::string> detect = chain;
      detect.push_back(detectFilter(part.path()));
      auto st = runFFmpeg(ctx,
                          {"-i", input, "-map", "0:v:0", "-an", "-sn", "-dn", "-vf",
                           fmt::format("{}", fmt::join(detect, ",")), "-f", "null", "-"},
                          scaleProgress(progress, 0, kMotionShare), details.Duration);
      if (!st) return base::Fail(base::Error::Wrap("motion analysis failed", st.error()));
      // The motion file gets its final name only after a complete analysis, since the existence
      // check above would accept a partial file as a cached one.
      if (auto moved = renameFile(part.path(), motion); !moved) return base::Fail(moved.error());
      encodeProgress = scaleProgress(progress, kMotionShare, 1);
    }
    chain.push_back(transformFilter(motion, plan.Stabilize));
  } else {
    double scale = details.Width > 0 ? static_cast<double>(size.W) / static_cast<double>(details.Width) : 1;
    for (auto& f : deshakeFilters(size.W, size.H, plan.Stabilize, scale)) chain.push_back(std::move(f));
  }

  tempFile part(file + ".part.mp4");
  auto st = runFFmpeg(ctx,
                      {"-i", input, "-map", "0:v:0", "-an", "-sn", "-dn", "-vf", fmt::format("{}", fmt::join(chain, ",")),
                       "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-g", "12", "-pix_fmt", "yuv420p",
                       "-movflags", "+faststart", mediaPath(part.path())},
                      encodeProgress, details.Duration);
  if (!st) return base::Fail(base::Error::Wrap("stabilizing failed", st.error()));
  if (auto moved = renameFile(part.path(), file); !moved) return base::Fail(moved.error());
  // Older proxies go last, so a failed or cancelled encode leaves the previous one in place.
  removeOtherProxies(proxyDir, file);
  if (progress) progress(1);
  return file;
}

// Motion files end in .trf and so survive this. Temporary encodes such as "stab-….mp4.part.mp4" do
// match the prefix and the ending, which is why names with ".part" are skipped: another run may
// still be writing them. A folder that can't be opened ends the loop before it starts.
void removeOtherProxies(const std::string& proxyDir, const std::string& keep) {
  const std::string keepName = fs::path(keep).filename().string();
  std::error_code ec;
  for (fs::directory_iterator it(proxyDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with("stab-") || !name.ends_with(".mp4")) continue;
    if (name == keepName || name.find(".part") != std::string::npos) continue;
    // A separate error code keeps one failed removal from ending the loop, which stops on ec.
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

// Fields are separated by NUL bytes so that neighbouring values can't run together into the same
// text. Replacing the source changes its size or time and so the key. If stat fails, both are left
// out and the key rests on the remaining fields.
std::string sourceKey(const std::string& source, const Details& details, const Output& plan) {
  std::string text = source;
  text += '\0';
  struct stat st {};
  if (::stat(source.c_str(), &st) == 0) {
    int64_t ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    text += std::to_string(st.st_size);
    text += '\0';
    text += std::to_string(ns);
  }
  text += '\0';
  text += plan.Deinterlace ? "true" : "false";
  text += '\0';
  text += StabilizeProxySize(details).String();
  return digestHex(text, 6);
}

base::Result<std::vector<std::string>> Swatches(const base::Context& ctx, const std::string& source,
                                                const std::vector<std::string>& lookIDs, int width, double time,
                                                double strength, const Details& details, const Edit& edit,
                                                const Output& plan, const std::string& lutDir,
                                                const std::string& swatchDir) {
  if (!Available()) return base::Fail(errNoFFmpeg);
  if (auto st = makeDirs(swatchDir); !st) return base::Fail(st.error());
  if (lookIDs.empty()) return std::vector<std::string>{};
  if (strength <= 0) strength = kDefaultSwatchStrength;

  // Framing and scaling run once and split then copies the frame, so the source is decoded a
  // single time for all looks. Two looks at width 160 give
  // "[0:v]…,scale=160:-2,split=2[s0][s1];[s0]…[o0];[s1]…[o1]". The -2 picks an even height that
  // keeps the aspect ratio. Stabilisation isn't part of these filters.
  std::vector<std::string> geometry = GeometryFilters(details, plan);
  geometry.push_back(fmt::format("scale={}:-2", width));
  std::string graph = fmt::format("[0:v]{},split={}", fmt::join(geometry, ","), lookIDs.size());
  for (size_t i = 0; i < lookIDs.size(); ++i) graph += fmt::format("[s{}]", i);
  for (size_t i = 0; i < lookIDs.size(); ++i) {
    // Each branch starts from a copy of the clip's edit, so its other adjustments stay and just
    // the look and its strength change.
    Edit look = edit;
    look.Look = lookIDs[i];
    look.Strength = strength;
    auto color = ColorFilters(lutDir, details, look);
    if (!color) return base::Fail(color.error());
    if (auto st = prepareLUTs(*color); !st) return base::Fail(st.error());
    color->push_back("format=yuvj420p");
    graph += fmt::format(";[s{}]{}[o{}]", i, fmt::join(*color, ","), i);
  }

  // Each swatch is written under its ".part" name and moved into place only
  // when the whole run succeeded; the temporary files go on every way out.
  std::vector<std::string> args{"-v", "error", "-nostdin", "-y", "-ss", ftoa(time), "-i", mediaPath(source),
                                "-frames:v", "1", "-filter_complex", graph};
  std::vector<std::string> paths;
  // A deque doesn't move its elements when it grows at the end, so each temporary file object
  // stays where it was built.
  std::deque<tempFile> parts;
  for (size_t i = 0; i < lookIDs.size(); ++i) {
    paths.push_back(swatchPath(swatchDir, lookIDs[i]));
    parts.emplace_back(partPath(paths.back()));
    args.insert(args.end(),
                {"-map", fmt::format("[o{}]", i), "-frames:v", "1", "-q:v", "3", mediaPath(parts.back().path())});
  }
  auto run = command(ctx, "ffmpeg", std::move(args)).Run(collectOutput());
  if (!run) {
    if (auto err = ctx.Err()) return base::Fail(*err);
    return base::Fail(base::Error::Wrap("could not render the looks", run.error()));
  }
  if (!run->status.Success()) {
    if (auto err = ctx.Err()) return base::Fail(*err);
    return base::Failf("could not render the looks: {} {}", run->status.String(), base::TrimSpace(run->out + run->err));
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    if (auto moved = renameFile(parts[i].path(), paths[i]); !moved) return base::Fail(moved.error());
  }
  return paths;
}

// The comparison is strict and covers both orientations: 1920×1080 needs no proxy, 3840×2160 and
// 2160×3840 do. Interlaced sources are left out, and PlayProxy itself adds no deinterlacing.
bool NeedsPlayProxy(const Details& details) {
  return std::max(details.Width, details.Height) > kPlayProxyLimit && !details.Interlaced();
}

Size PlayProxySize(const Details& details) { return proxySize(details, kPlayProxyLimit); }

Size StabilizeProxySize(const Details& details) { return proxySize(details, kStabilizeProxyLimit); }

std::string playProxyScale(const Details& details) { return playProxyScale(details.Width, details.Height); }

std::vector<std::string> playProxyArgs(const Details& details) { return playProxyArgs(details.BitDepth); }

Size proxySize(const Details& details, int64_t limit) { return proxySize(details.Width, details.Height, limit); }

// Integer division rounds down, then odd sides lose one pixel because 4:2:0 video needs even ones.
// With limit 1280, 3996×2160 becomes 1280×691 and then 1280×690. Smaller frames aren't enlarged,
// and a side of 0 or 1 comes out as 2.
Size proxySize(int64_t width, int64_t height, int64_t limit) {
  int64_t w = width;
  int64_t h = height;
  int64_t longSide = std::max(w, h);
  if (longSide > limit) {
    w = w * limit / longSide;
    h = h * limit / longSide;
  }
  w = std::max<int64_t>(w - w % 2, 2);
  h = std::max<int64_t>(h - h % 2, 2);
  return {w, h};
}

namespace {

std::string swatchPath(const std::string& dir, const std::string& id) {
  return (fs::path(dir) / fmt::format("swatch-{}.jpg", id)).string();
}

}  // namespace

}  // namespace media
