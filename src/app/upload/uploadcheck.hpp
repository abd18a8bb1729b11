// Upload readiness: the render plan and technical check of a draft, the
// file that goes to the portal and the name it goes under.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "library/library.hpp"
#include "media/hash.hpp"
#include "media/plan.hpp"
#include "spec/check.hpp"
#include "spec/filename.hpp"
#include "ui/widgets.hpp"

namespace fernquill {

// uploadPlanned is the plan of a draft's upload file with the findings of
// the technical check; valid is false for a draft that is not managed.
struct uploadPlanned {
  media::Output plan;
  std::vector<spec::Issue> issues;
  bool valid = false;
};

// Upload counts are asked for at most this often unless forced, each
// request under its own time limit.
inline constexpr std::chrono::seconds kUploadCountEvery{60};
inline constexpr std::chrono::seconds kUploadCountLimit{20};

// renderFile is the path of the upload file a render of the plan produces:
// "render-", 12 hex digits of a hash of the edit's key and the plan (without
// its reasons and size estimate), and the plan's extension, in the draft's
// work folder. Empty when the draft id names no work folder.
std::string renderFile(const library::Clip& draft, const media::Output& plan);

// sameShot is true when at least half of one side's stills have a still of
// the other side within 10 bits (one way is enough: a short clip cut
// from a longer one is the same shot).
bool sameShot(const std::vector<media::Hash>& a, const std::vector<media::Hash>& b);

// quotaTone is the quota meter's tone: the danger colour at either limit,
// the warning colour from 80 % of the weekly limit, else the accent.
enum class quotaLevel { normal, warning, danger };
quotaLevel quotaTone(int64_t week, int64_t month, int64_t weeklyLimit, int64_t monthlyLimit);

// issueRow is one row of the upload check: the level's icon and the text.
void issueRow(ui::Ctx& c, spec::Level level, std::string_view key, std::string_view text);

}  // namespace fernquill
