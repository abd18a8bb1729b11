// The Drafts page in a real window under Xvfb, signed in: first with no
// drafts, then with a drafts.json of a few, one selected; writes PNGs of
// the page and of the remove dialog into the build folder.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "library/folders.hpp"
#include "app/shots.hpp"
#include "support/testing.hpp"

namespace {

library::Clip draft(const std::string& id, const std::string& title, const std::string& file, int width, int height,
                    double duration, std::vector<std::string> keywords) {
  media::Details m;
  m.Width = width;
  m.Height = height;
  m.FPS = 25;
  m.FrameRate = "25/1";
  m.Duration = duration;
  // A managed draft: the imported file and a working copy in its work folder.
  auto home = std::filesystem::path(std::getenv("HOME"));
  auto source = home / "footage" / file;
  auto master = *library::WorkDir(id) / ("master" + std::filesystem::path(file).extension().string());
  testing_support::WriteFile(source, "source video");
  testing_support::WriteFile(master, "working copy");
  library::Clip c = library::NewClip(id, source.string(), master.string(), "fp-" + id, false, m, base::Time::Now());
  c.UploadName = std::filesystem::path(file).stem().string();
  c.Title = title;
  c.Keywords = std::move(keywords);
  return c;
}

TEST(DraftsWindow, TableInspectorFormAndChips) {
  testing_support::ScopedHome home;
  // A drafts.json of a few drafts, as a previous run would have left it.
  {
    library::Library lib;
    auto a = draft("d1", "Sunset over the harbour", "harbour-sunset.mp4", 3840, 2160, 14.2,
                   {"harbour", "sunset", "boats", "golden hour", "sea", "evening", "sky", "water", "reflection"});
    a.Description = "Fishing boats rest in the harbour while the sun sets behind the hills.";
    a.Details.CategoryID = 16;
    a.Details.ShootingCountry = "Norway";
    a.Details.BatchName = "Norway 2024";
    lib.Clips.push_back(a);
    auto b = draft("d2", "", "IMG_0042.mov", 1920, 1080, 8.0, {});
    lib.Clips.push_back(b);
    auto c = draft("d3", "Snow falling in a forest", "forest-snow.mp4", 1920, 1080, 21.5, {"snow", "forest"});
    c.Details.BatchName = "Winter";
    lib.Clips.push_back(c);
    auto path = library::ConfigFile("drafts.json");
    ASSERT_TRUE(path);
    ASSERT_TRUE(lib.Save(*path));
  }
  auto loaded = library::Load(*library::ConfigFile("drafts.json"));
  ASSERT_FALSE(loaded.error) << loaded.error->Text();
  ASSERT_EQ(loaded.library.Clips.size(), 3u);

  ui::Application application;
  fernquill::app a;
  bool emptyZone = false;
  application.OnReady([&] {
    ASSERT_TRUE(a.newShell());
    a.window = a.shell->window();
    a.signIn.session = std::make_shared<portal::Session>();  // signed in
    a.signIn.authed = true;
    a.syncShell();
    application.Post([&] {
      auto w = a.shell->window();
      // First the empty library with its drop zone, then the drafts.
      for (int i = 0; i < 4; ++i) w->Frame();
      apptest::saveShot(*w, "drafts-empty.png");
      emptyZone = ui::Find(*w, "Choose footage to import").has_value();
      a.library = loaded.library;
      a.libraryEdited();
      for (int i = 0; i < 4; ++i) w->Frame();
      apptest::saveShot(*w, "drafts.png");
      a.confirmRemove = true;
      for (int i = 0; i < 4; ++i) w->Frame();
      apptest::saveShot(*w, "remove-dialog.png");
      a.confirmRemove = false;
      for (int i = 0; i < 2; ++i) w->Frame();
      application.Quit();
    });
  });
  auto st = application.Run();
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(a.shell->window()->Width(), 1240);
  EXPECT_TRUE(emptyZone) << "the empty library shows the drop zone";
  EXPECT_TRUE(ui::Find(*a.shell->window(), "Filter drafts"));
  EXPECT_TRUE(ui::Find(*a.shell->window(), "Sunset over the harbour"));
  EXPECT_TRUE(ui::Find(*a.shell->window(), "Remove golden hour")) << "the selected draft's keyword chips";
}

}  // namespace

