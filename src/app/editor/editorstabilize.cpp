// The editor's Output tab, its stabilisation half: the "Smooth camera
// shake" switch and its strength, and the stabilised preview proxy made in
// the background while stabilisation is on, which the preview plays once it
// is ready.
#include <filesystem>

#include "app/app.hpp"
#include "base/task.hpp"
#include "library/folders.hpp"
#include "media/proxy.hpp"
#include "media/runtime.hpp"

namespace fernquill {

namespace fs = std::filesystem;

std::function<base::Result<std::string>(const base::Context&, const std::string&, const std::string&,
                                        const media::Progress&, const media::Details&, const media::Output&)>
    stabilizeVideo = media::StabilizeProxy;

namespace {

// The edit must have been still this long before a preparation starts.
constexpr std::chrono::milliseconds kStabilizeSettle{250};

}  // namespace

std::optional<media::Capabilities> app::probedCaps() {
  if (auto caps = media::ProbedCaps()) return caps;
  if (!window) return media::Caps();
  if (capsProbing) return std::nullopt;
  capsProbing = true;
  std::shared_ptr<base::uiWindow> w = window;
  base::Go([this, w] {
    (void)media::Caps();
    w->Update([this] { capsProbing = false; });
  });
  return std::nullopt;
}

void app::stabilizeSection(ui::Ctx& c, library::Clip& d) {
  if (!editor) return;
  editorState& ed = *editor;
  group(c, "Stabilize", "Previewed once prepared", nullptr, [&](ui::Ctx& c) {
    ui::Switch(c, "Smooth camera shake", ed.stabilize);
    if (ed.stabilize && d.Edit.Stabilize == 0) {
      d.Edit.Stabilize = 0.5;
      editChanged();
    } else if (!ed.stabilize && d.Edit.Stabilize > 0) {
      d.Edit.Stabilize = 0;
      editChanged();
    }
    if (ed.stabilize && adjustRow(c, "Smoothing", d.Edit.Stabilize, false, 0.05)) editChanged();
    // The notes carry their words as names, for assistive tools and tests.
    if (auto caps = probedCaps(); caps && !caps->VidStab) {
      constexpr std::string_view basic = "Using the basic stabilizer (this ffmpeg lacks vid.stab).";
      ui::Name(c, basic, ui::Text(c, basic, {.size = 11.5, .color = c.theme.warning, .wrap = true}));
    }
    if (ed.stabilize) {
      constexpr std::string_view crops = "Crops in slightly. Best on 4K delivered as HD.";
      ui::Name(c, crops, ui::Text(c, crops, {.size = 11.5, .color = c.theme.mutedText, .wrap = true}));
      if (!ed.stab.err.empty()) problemText(c, "Stabilized preview unavailable: " + ed.stab.err, "");
    }
  });
}

std::string app::stabilizePreview(library::Clip& d, const media::Output& plan) {
  if (!editor) return {};
  std::shared_ptr<editorState> state = editor;
  stabPreview& st = state->stab;
  auto dir = library::WorkDir(d.ID);
  if (plan.Stabilize <= 0 || !dir || !d.Media || !media::Available() || !window) {
    st.stop();
    return {};
  }
  // The proxy's name depends on the stabiliser the ffmpeg has.
  if (!probedCaps()) return st.ready;
  std::string wanted = media::StabilizeProxyFile(d.Path, dir->string(), *d.Media, plan);
  if (wanted == st.ready || wanted == st.want || wanted == st.failed) return st.ready;
  // While a control still moves, the preview keeps the earlier proxy.
  if (clock->Now() - state->changedAt < kStabilizeSettle) return st.ready;
  std::error_code ec;
  if (fs::exists(wanted, ec)) {
    st.stop();
    st.ready = wanted;
    return wanted;
  }

  st.stop();
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  st.want = wanted;
  st.cancel = cancel;
  st.progress = 0;
  st.err.clear();
  std::shared_ptr<base::uiWindow> w = window;
  app* self = this;
  // A step of this preparation counts only while its editor is the open one
  // and still wants this proxy.
  auto current = [self, state, wanted] { return self->editor == state && state->stab.want == wanted; };
  base::Go([w, current, state, wanted, ctx, cancel, source = d.Path, folder = dir->string(), details = *d.Media,
            plan, stabilize = stabilizeVideo] {
    int last = -1;
    media::Progress progress = [&last, w, current, state](double x) {
      int p = wholePercent(x);
      if (p == last) return;
      last = p;
      w->Update([current, state, x] {
        if (current()) state->stab.progress = x;
      });
    };
    auto made = stabilize(ctx, source, folder, progress, details, plan);
    w->Update([current, state, wanted, made] {
      if (!current()) return;
      stabPreview& st = state->stab;
      st.want.clear();
      st.cancel = nullptr;
      if (!made) {
        st.failed = wanted;
        st.err = made.error().Text();
      } else {
        st.ready = *made;
      }
    });
    cancel();
  });
  return st.ready;
}

}  // namespace fernquill
