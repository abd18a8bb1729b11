// Large libraries for the page benchmarks: drafts and Workspace clips with
// metadata of a realistic size.
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

#include "base/time.hpp"
#include "library/library.hpp"
#include "portal/footage.hpp"

namespace benchsupport {

// The list is built on the first call and shared by reference afterwards. It holds 28 words, and
// callers wrap their index with its size.
inline const std::vector<std::string>& draftWords() {
  static const std::vector<std::string> words = {
      "harbour", "boats", "sunset", "sea",      "evening", "water", "reflection", "sky",     "clouds", "forest",
      "snow",    "winter", "city",  "street",   "people",  "beach", "waves",      "sand",    "mountain", "lake",
      "aerial",  "drone",  "night", "lights",   "traffic", "river", "bridge",     "autumn"};
  return words;
}

// manyDrafts makes n managed drafts with metadata of a realistic size.
inline library::Library manyDrafts(int n) {
  const auto& words = draftWords();
  library::Library lib;
  // n must not be negative: the cast would turn it into a huge size and reserve would throw.
  lib.Clips.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    media::Details m;
    m.Width = i % 3 == 0 ? 3840 : 1920;
    m.Height = i % 3 == 0 ? 2160 : 1080;
    m.FPS = 25;
    m.FrameRate = "25/1";
    m.Duration = 8 + i % 30;
    m.Codec = "h264";
    // The number i + 1 in 24 hex digits keeps ids unique and never all zeros; i = 9 ends in 0a.
    std::string id = fmt::format("{:024x}", i + 1);
    auto c = library::NewClip(id, fmt::format("/footage/clip-{:05}.mp4", i),
                              fmt::format("/data/clips/{}/master.mp4", id), "fp" + id, false, m, base::Time::Now());
    // The factors 1, 7 and 3 spread the three picks over the list: i = 1 gives "boats sky at sea
    // number 1". The closing number keeps titles distinct even where the words repeat.
    c.Title = fmt::format("{} {} at {} number {}", words[size_t(i) % words.size()], words[size_t(i * 7) % words.size()],
                          words[size_t(i * 3) % words.size()], i);
    c.Description = "A calm " + c.Title + " filmed on a quiet day, seen from the shore with the light changing slowly.";
    // A step of 5 through 28 words doesn't repeat within 25 picks, so a draft's keywords use
    // different words: harbour0, water1, snow2 and so on for i = 0.
    for (int k = 0; k < 25; ++k) c.Keywords.push_back(words[size_t(i + k * 5) % words.size()] + std::to_string(k));
    c.UploadName = fmt::format("clip-{:05}", i);
    c.Details.CategoryID = 1 + i % 20;
    c.Details.BatchName = fmt::format("Batch {}", i / 100);
    lib.Clips.push_back(std::move(c));
  }
  return lib;
}

// workspaceClip is one Workspace clip with metadata of a realistic size.
inline portal::Footage workspaceClip(int i, base::Time now) {
  // There are 17 subjects, a prime number, so the factors 7 and 3 in the title give three
  // different words unless i is a multiple of 17.
  static const std::vector<std::string> subjects = {"fjord",  "ferry",   "gulls",     "pier",   "lighthouse", "fog",
                                                    "rowing", "trawler", "coastline", "island", "rocks",      "tide",
                                                    "dusk",   "harbour", "nets",      "mist",   "cliffs"};
  portal::Footage f;
  f.ID = std::to_string(7400000 + i);
  f.FileName = fmt::format("C{:04}.MP4", i);
  auto word = [](int n) { return subjects[size_t(n) % subjects.size()]; };
  f.Title = fmt::format("{} over the {} at {}", word(i), word(i * 7), word(i * 3));
  f.Description = "A calm " + f.Title + " filmed on a quiet day, seen from the shore with the light changing slowly.";
  for (int k = 0; k < 30; ++k) f.Keywords.push_back(fmt::format("{} {}", word(i + k * 3), k));
  f.BatchName = fmt::format("Batch {}", i / 100);
  // Multiples of five take 0, so the other branch never yields 1, 6, 11 or 16; i = 7 gives 8.
  f.CategoryID = i % 5 == 0 ? 0 : 1 + i % 20;  // every fifth clip lacks its category
  f.Location = "NO";
  // The day stays within 1 to 28, valid in any month.
  f.ShotAt = base::Time::Date(2026, 3, 1 + i % 28);
  // Ages run from 0 to 31 days before now, then start over at i = 32. The caller passes now, so
  // that a whole set can share one reference time.
  f.UploadedAt = now.Add(-std::chrono::hours(24 * (i % 32)));
  f.Status = i % 2 ? "pending" : "ready";
  return f;
}

}  // namespace benchsupport
