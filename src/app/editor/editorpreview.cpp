// The editor's preview: which file it plays (the rendered upload file, a
// stabilised proxy, the play proxy or the working copy), the geometry and
// grade filter chains handed to the shared player and the key naming them,
// regrading a paused frame through a still instead of restarting the
// decoder, the clipping stripes, and the preview area of the editor page.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <imgui.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "app/app.hpp"
#include "base/task.hpp"
#include "library/folders.hpp"
#include "media/lut.hpp"
#include "media/render.hpp"
#include "ui/bitmap.hpp"

namespace fernquill {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Bounds one whole still job in runStill: extracting the frame and grading it share this one
// deadline.
constexpr auto kStillLimit = 30s;
// The wanted still must keep the same key for this long before keepStill extracts it, so stepping
// through frames doesn't start a decode per step.
constexpr auto kStillSettle = 350ms;
// While an edit is still moving, new filters reach the player at most once per kRestartGap; an
// edit counts as moving until kChangeGap has passed since its last change.
constexpr auto kRestartGap = 300ms;
constexpr auto kChangeGap = 250ms;

// fitSize scales a size so that its long side is at most limit, both
// sides even and at least 2.
media::Size fitSize(int64_t w, int64_t h, int64_t limit) {
  // The longer side is taken before either side changes, so both scale by the same ratio. With a
  // limit of 1280, 3840x2160 becomes 1280x720 and 1080x1920 becomes 720x1280; smaller sizes are
  // not enlarged.
  int64_t longer = std::max(w, h);
  if (longer > limit) {
    w = w * limit / longer;
    h = h * limit / longer;
  }
  w -= w % 2;
  h -= h % 2;
  return {std::max<int64_t>(w < 3 ? 2 : w, 2), std::max<int64_t>(h < 3 ? 2 : h, 2)};
}

}  // namespace

// ---------------------------------------------------------------------------
// Files

std::string stillFile(const std::string& id) {
  if (auto dir = library::WorkDir(id)) return (*dir / "preview-still.nut").string();
  // Without a work folder, a folder of this process's own: never a fixed
  // name in the shared temporary folder.
  static const std::string own = [] {
    // mkdtemp replaces the six X in place, so tmpl holds the real folder name once the call
    // succeeds. On failure the empty string is kept for the life of the process and stillFile
    // returns an empty path.
    std::string tmpl = (fs::temp_directory_path() / "fernquill-still-XXXXXX").string();
    return mkdtemp(tmpl.data()) ? tmpl : std::string();
  }();
  if (own.empty()) return {};
  return (fs::path(own) / "preview-still.nut").string();
}

std::string lutDir() {
  auto data = library::DataDir();
  return media::LUTDir(data ? data->string() : std::string());
}

// Goes by the file name alone, splitting at either kind of slash: "x/stab-1.mp4" matches,
// "stab-1.MP4" does not. syncEditorPreview uses it to tell whether the playing file shares the
// clip's timeline.
bool isStabProxy(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  size_t dot = name.rfind('.');
  return name.starts_with("stab-") && dot != std::string_view::npos && name.substr(dot) == ".mp4";
}

// Maps a crop from source pixels to the pixels of a smaller proxy. With s = 1/3 on a 1280x720
// proxy, {100, 50, 1920, 1080} becomes {32, 16, 640, 360}: sides are rounded, lowered to even,
// then clamped to the frame. An all-zero rectangle means no crop and must pass unchanged, or the
// minimum of 2 would turn it into a tiny crop.
media::Rect scaleRect(media::Rect r, int64_t videoW, int64_t videoH, double s) {
  if (s == 1 || (r.X == 0 && r.Y == 0 && r.W == 0 && r.H == 0)) return r;
  auto even = [](int64_t v) { return v - v % 2; };
  int64_t x = even(int64_t(double(r.X) * s + 0.5));
  int64_t y = even(int64_t(double(r.Y) * s + 0.5));
  int64_t w = std::max<int64_t>(even(int64_t(double(r.W) * s + 0.5)), 2);
  int64_t h = std::max<int64_t>(even(int64_t(double(r.H) * s + 0.5)), 2);
  return {x, y, std::min(w, videoW - x), std::min(h, videoH - y)};
}

// An empty path means that file isn't available; the first one present wins, in the order render,
// stabilized proxy, play proxy, working copy.
previewSource previewSourceFor(const std::string& workingCopy, const std::string& render,
                               const std::string& stabilized, const std::string& playProxy,
                               const media::Details& details) {
  previewSource src;
  src.details = details;
  auto proxied = [&](const std::string& path, int64_t limit) {
    src.path = path;
    // The limit has to agree with the size the proxy really has, because previewGeometry scales
    // the crop by the ratio computed here. A 3840 wide clip with limit 1280 gives 1/3; an unknown
    // width of 0 keeps the scale at 1.
    media::Size s = fitSize(details.Width, details.Height, limit);
    src.details.Width = s.W;
    src.details.Height = s.H;
    src.scale = details.Width > 0 ? double(s.W) / double(details.Width) : 1;
  };
  if (!render.empty()) {
    src.path = render;
    src.render = true;
  } else if (!stabilized.empty()) {
    proxied(stabilized, 1280);
  } else if (!playProxy.empty()) {
    proxied(playProxy, 1920);
  } else {
    src.path = workingCopy;
    src.ownFile = true;
  }
  return src;
}

// Builds the geometry half of the filter chain, and a key that changes whenever the player needs
// new filters. Width and compare mode are in the key because they alter the decoded size and the
// grade chain.
previewGeometryResult previewGeometry(bool whole, int width, int compare, const previewSource& src,
                                      const media::Edit& edit, const media::Output& plan) {
  previewGeometryResult g;
  media::Rect crop = scaleRect(plan.Crop, src.details.Width, src.details.Height, src.scale);
  // Deinterlacing applies just to the working copy; proxies and the render are played without it.
  bool deinterlace = plan.Deinterlace && src.ownFile;
  g.key = src.path + "|" + edit.Key();
  if (whole) {
    media::Edit framed = edit;
    // With the whole frame shown, zoom and pan merely move the crop tool's frame, so they are
    // taken out of the key; otherwise dragging that frame would restart the decoder.
    // syncEditorPreview recognises this mode by the "whole|" prefix.
    framed.Zoom = framed.PanX = framed.PanY = 0;
    g.key = "whole|" + src.path + "|" + framed.Key();
    crop = {};
  }
  g.key += fmt::format("|{}|{}", width, compare);
  if (crop.W > 0) g.size = {crop.W, crop.H};
  // Comes ahead of the shape filters, since cropping or rotating first would disturb the field
  // lines it works on. send_frame keeps one output frame per input frame.
  if (deinterlace) g.pre.push_back("bwdif=mode=send_frame:parity=auto:deint=all");
  media::Output shape;
  shape.Crop = crop;
  shape.Rotate = plan.Rotate;
  shape.Deinterlace = deinterlace;
  for (auto& f : media::shapeFilters(src.details, shape)) g.pre.push_back(std::move(f));
  return g;
}

// Makes a half-size RGBA overlay, transparent except for the stripes, from one sampled pixel per
// 2x2 block. An odd last row or column is ignored.
media::Image clippingImage(const media::Image& frame) {
  media::Image out{frame.Width / 2, frame.Height / 2, {}};
  out.Pix.assign(size_t(out.Width) * size_t(out.Height) * 4, 0);
  for (int i = 0; i < out.Height; ++i) {
    for (int j = 0; j < out.Width; ++j) {
      // Gives diagonal stripes three pixels wide: i + j of 0 to 2 is drawn, 3 to 5 stays
      // transparent, and so on.
      if (((i + j) / 3) % 2 == 1) continue;
      const uint8_t* px = frame.At(2 * j, 2 * i);
      // Integer Rec.709 luma; the weights add up to 256, so white gives exactly 255. One clipped
      // channel isn't enough to be marked: pure red gives 53.
      int luma = (54 * px[0] + 183 * px[1] + 19 * px[2]) / 256;
      uint8_t* o = out.Pix.data() + (size_t(i) * out.Width + j) * 4;
      if (luma >= 253) {
        o[0] = 255, o[1] = 60, o[2] = 70, o[3] = 255;
      } else if (luma <= 2) {
        o[0] = 70, o[1] = 130, o[2] = 255, o[3] = 255;
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Choosing the source

std::pair<std::string, previewSource> app::resolveEditorSource(library::Clip& d, const media::Output& plan) {
  // Runs before the render is considered because it also starts, stops or renews the background
  // preparation, which has to follow the edit even while the render plays.
  std::string stab = stabilizePreview(d, plan);
  const media::Details details = d.Media ? *d.Media : media::Details{};
  if (editor && editor->playRender) {
    auto [file, ready] = uploadFile(d);
    if (ready && file != d.Path) return {stab, previewSourceFor(d.Path, file, "", "", details)};
    // The upload file isn't ready or is the working copy itself, so render playback is switched
    // off and the edit's own sources are tried.
    editor->playRender = false;
  }
  if (!stab.empty()) return {stab, previewSourceFor(d.Path, "", stab, "", details)};
  std::string play = playbackVideo(d);
  // A play proxy that becomes ready doesn't interrupt a working copy that is playing; the switch
  // waits until playback stops.
  bool playingOwn = clipPlayer.path == d.Path && clipPlayer.playing();
  if (play != d.Path && !playingOwn) return {stab, previewSourceFor(d.Path, "", "", play, details)};
  return {stab, previewSourceFor(d.Path, "", "", "", details)};
}

// ---------------------------------------------------------------------------
// Keeping the preview in step

std::pair<bool, double> app::syncEditorPreview(ui::Ctx& c, library::Clip& d, float V, const media::Output& plan,
                                               const previewSource& src) {
  auto& st = *editor;
  const media::Details details = d.Media ? *d.Media : media::Details{};
  double D = details.Duration;
  auto [in, out] = d.Edit.Range(D);

  // The position is carried across when the same footage continues in another file, such as from
  // the working copy to its proxy. A render neither takes nor passes on a position, as the trim
  // range below doesn't apply to it. The old position must be read before previewFor is asked for
  // the new path.
  bool carry = src.path != clipPlayer.path && !src.render &&
               (clipPlayer.path == d.Path || isStabProxy(clipPlayer.path) || isPlayProxy(clipPlayer.path));
  double carried = carry ? clipPlayer.position() : 0;
  videoPreview& pv = previewFor(src.path);
  if (carry) pv.pos = carried;

  if (!src.render) {
    pv.in = in;
    pv.out = out;
    pv.loop = loopTrim;
  } else {
    pv.in = pv.out = 0;
    pv.loop = false;
  }
  // Two fixed widths rather than the exact one: the width is part of the filter key, so following
  // every resize of the window would restart the decoder again and again.
  int width = V > 1150 ? 1440 : 960;
  pv.width = width;
  // Forgetting the applied key makes the edit's filters be set afresh when the preview returns
  // from the render.
  if (src.render) st.previewApplied.clear();
  // A recorded error blocks the start, so a file that fails isn't retried on each redraw. An edit
  // starts no earlier than its trim point.
  if (pv.probed && !pv.player && !pv.starting && pv.err.empty()) pv.startAt(true, src.render ? pv.pos : std::max(pv.pos, in));

  double maxZoom = media::MaxZoom(d.Analysis, details, d.Edit);
  bool whole = st.tab == 1 && !src.render && maxZoom > 1.001;
  auto g = previewGeometry(whole, width, st.compare, src, d.Edit, plan);
  pv.tag.clear();

  if (!src.render && g.key != st.previewApplied) {
    auto graded = media::ColorFilters(lutDir(), details, d.Edit);
    // If the color filters can't be built, the preview plays ungraded instead of stopping.
    std::vector<std::string> post = graded ? *graded : std::vector<std::string>{};
    if (st.compare != 0) post = media::CompareFilters(post, st.compare == 2);
    auto now = clock->Now();
    if (regrade(g.key, g.pre, post, g.size)) {
      st.previewApplied = g.key;
      st.previewAt = now;
    } else {
      bool wasWhole = st.previewApplied.starts_with("whole|");
      // A restart is put off when the framing mode is unchanged and both the edit and the last
      // restart are recent. Switching between whole and cropped framing goes through at once.
      bool hold = wasWhole == whole && now - st.changedAt < kChangeGap && now - st.previewAt < kRestartGap;
      if (!hold) {
        pv.setFilters(g.key, g.pre, post, g.size);
        st.previewApplied = g.key;
        st.previewAt = now;
      } else {
        // With the last restart 100 ms ago this asks for a redraw in 200 ms. previewApplied stays
        // as it was, so that redraw tries again; without it the last change of a drag could stay
        // unapplied.
        auto rest = std::chrono::duration<double>(kRestartGap - (now - st.previewAt)).count();
        c.RedrawIn(std::max(rest, 0.01));
      }
    }
  }
  if (!src.render) {
    if (st.compare == 1) pv.tag = "Before";
    if (st.compare == 2) pv.tag = "Before \u00b7 After";
    keepStill(c, g.pre, g.size);
  }
  pv.cover = clippingOverlay(c);
  return {whole, maxZoom};
}

// ---------------------------------------------------------------------------
// Stills of the paused frame

bool app::regrade(const std::string& key, const std::vector<std::string>& pre, const std::vector<std::string>& post,
                  media::Size size) {
  // Succeeds when the paused frame's geometry is unchanged and there is a grade to apply;
  // otherwise the caller restarts the player with setFilters. The player gets the new chain here,
  // while the visible picture comes from the still.
  auto job = stillJobFor(pre, size);
  if (!job || post.empty()) return false;
  job->post = post;
  clipPlayer.setFiltersLazy(key, pre, post, size);
  runStill(std::move(*job));
  return true;
}

std::optional<stillJob> app::stillJobFor(const std::vector<std::string>& pre, media::Size size) {
  const videoPreview& pv = clipPlayer;
  // A still can stand in for the player's frame just while that player is paused and its geometry,
  // size and decoded width match the request.
  if (!pv.player || pv.player->Playing() || !pv.paused) return std::nullopt;
  if (pre != pv.pre || size != pv.size || pv.decoded != pv.width) return std::nullopt;
  stillJob job;
  job.player = pv.player;
  job.video = pv.path;
  job.info = pv.info;
  if (size.W >= 1) {
    job.info.Width = size.W;
    job.info.Height = size.H;
  }
  job.at = pv.position();
  job.width = pv.width;
  job.pre = pre;
  // Leaves the grade out on purpose: one extracted frame serves any number of grades. The position
  // is rounded to milliseconds, so 12.3456 becomes 12.346.
  job.key = fmt::format("{}|{:.3f}|{}|{}", job.video, job.at, fmt::join(pre, ","), job.width);
  return job;
}

// Extracts the paused frame ahead of time, without grading it, so that the next grade change has
// merely to filter the finished still.
void app::keepStill(ui::Ctx& c, const std::vector<std::string>& pre, media::Size size) {
  if (!editor) return;
  auto job = stillJobFor(pre, size);
  if (!job) return;
  auto& still = editor->still;
  if ((still.ready && still.key == job->key) || still.busy) return;
  auto now = clock->Now();
  if (job->key != still.seen) {
    still.seen = job->key;
    still.seenAt = now;
  }
  if (now - still.seenAt >= kStillSettle) {
    runStill(std::move(*job));
  } else {
    c.RedrawIn(std::chrono::duration<double>(kStillSettle - (now - still.seenAt)).count());
  }
}

// Runs one job at a time per editor, since its jobs write and read the same still file.
void app::runStill(stillJob job) {
  if (!editor) return;
  auto& still = editor->still;
  if (still.busy) {
    // One slot waits behind the running job. A graded job replaces whatever waits there, so a drag
    // skips to its newest grade; a plain extraction takes the slot just when it is empty.
    if (!job.post.empty() || !still.want) still.want = std::move(job);
    return;
  }
  auto win = window;
  if (!win) return;
  still.busy = true;
  bool extracted = still.ready && still.key == job.key;
  std::string file = stillFile(editor->clipID);
  // Held weakly so that a running job doesn't keep a closed editor alive.
  std::weak_ptr<editorState> owner = editor;
  base::Go([this, win, owner, job, extracted, file] {
    auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kStillLimit);
    base::Status st;
    if (!extracted) st = media::PreviewStill(ctx, job.video, job.info, job.width, job.at, file, job.pre);
    std::optional<media::Image> img;
    if (st && !job.post.empty()) {
      auto graded = media::GradeStill(ctx, file, job.info, job.width, job.post);
      if (graded) {
        img = std::move(*graded);
      } else {
        st = base::Fail(graded.error());
      }
    }
    cancel();
    // The worker works on copies; editor and player state is changed in this callback, after
    // checking that the same editor is still open.
    win->Update([this, owner, job, ok = bool(st), img = std::move(img)]() mutable {
      auto ed = owner.lock();
      if (!ed || ed != editor) return;
      auto& still = ed->still;
      still.busy = false;
      still.key = job.key;
      // A failed grading clears ready too, so the next job extracts the frame again.
      still.ready = ok;
      auto& pv = clipPlayer;
      // If the player was replaced or resumed meanwhile, the finished picture is dropped.
      if (job.player == pv.player && pv.player && !pv.player->Playing()) {
        if (!ok && !job.post.empty()) {
          // The restarted decoder brings the new filters to the picture.
          pv.startAt(true, pv.position());
          pv.paused = true;
        } else if (ok && img) {
          pv.player->showImage(std::make_shared<const media::Image>(std::move(*img)));
        }
      }
      if (still.want) {
        // The slot is emptied first, and busy is already false, so runStill can start this job. A
        // job for a player no longer in use is discarded.
        stillJob next = std::move(*still.want);
        still.want.reset();
        if (next.player == clipPlayer.player) runStill(std::move(next));
      }
    });
  });
}

// ---------------------------------------------------------------------------
// Clipping stripes

std::shared_ptr<ui::Bitmap> app::clippingOverlay(ui::Ctx& c) {
  if (!editor) return nullptr;
  auto& cache = editor->clip;
  const framePlayer* shown = clipPlayer.shown();
  // Clearing the cache lets go of the bitmap and frame once the stripes are off or no frame is
  // shown.
  if (!showClipping || !shown || !shown->cur) {
    cache = clipOverlay{};
    return nullptr;
  }
  const frameImage& cur = shown->cur;
  if (cur == cache.frame) return cache.bitmap;
  // While frames change, the stripes are recomputed at most ten times a second. At 0.04 s after
  // the last update, the old stripes stay and a redraw is due in 0.06 s.
  if (cache.bitmap && c.now - cache.at < 0.1) {
    c.RedrawIn(0.1 - (c.now - cache.at));
    return cache.bitmap;
  }
  media::Image stripes = clippingImage(*cur);
  if (cache.bitmap) {
    cache.bitmap->Update(stripes.Width, stripes.Height, stripes.Pix);
  } else {
    cache.bitmap = ui::Bitmap::FromRGBA(stripes.Width, stripes.Height, stripes.Pix);
  }
  cache.frame = cur;
  cache.at = c.now;
  return cache.bitmap;
}

// ---------------------------------------------------------------------------
// The preview area

void app::editorPlayer(ui::Ctx& c, library::Clip& d, float V, const media::Output& plan) {
  if (!editor) return;
  // The source must be settled before syncing, and syncing must come before drawing, which relies
  // on the player's path, filters and cover.
  auto [stab, src] = resolveEditorSource(d, plan);
  auto [whole, maxZoom] = syncEditorPreview(c, d, V, plan, src);
  auto& st = *editor;

  std::string badge;
  if (!src.render) {
    badge = playProxyBadge(d);
    // A stabilized proxy in preparation takes the badge over from the play proxy. An earlier proxy
    // still playing makes it "Updating" rather than "Preparing".
    if (!st.stab.want.empty()) {
      badge = fmt::format("{} \u00b7 {}%", stab.empty() ? "Preparing the stabilized preview" : "Updating the stabilized preview",
                          wholePercent(st.stab.progress));
    }
  }
  auto poster = [&, render = src.render](ui::Ctx& c, float w, float h) {
    if (render) {
      draftThumb(c, d, w, h, 8);
    } else {
      localThumb(c, d.Path, w, h, 8);
    }
  };
  builder overlay;
  if (whole) {
    overlay = [&, maxZoom = maxZoom](ui::Ctx& c) { cropTool(c, d, maxZoom, V, V * 9 / 16); };
  } else {
    // Drops the crop tool's state once the tool isn't drawn, so nothing of it carries over to its
    // next use.
    st.crop.reset();
  }
  videoPreviewWith(c, src.path, poster, badge, overlay, V);
  syncScopes(c);

  if (editor && editor->playRender) {
    ui::Gap(c);
    ui::BeginRow(c, "render-playback", 8);
    ui::IconView(c, "film", 14, c.theme.accent);
    ui::NextInRow(c);
    ui::Text(c, "Playing the rendered upload file.", {.size = 12, .oneLine = true,
                                                       .width = std::max(ui::RoomLeft(c) - 130, 40.0f)});
    ui::NextInRow(c);
    if (ui::Button(c, "Back to the edit", {.kind = ui::ButtonKind::Bare, .size = 12, .color = c.theme.accent})) {
      // Takes effect on the next pass, when resolveEditorSource goes back to the edit's sources.
      editor->playRender = false;
    }
    ui::EndRow(c);
  }
}

}  // namespace fernquill
