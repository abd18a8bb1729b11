// Upload jobs (uploading and the portal workspace).
#pragma once

#include <cstdint>
#include <string>

#include "base/context.hpp"

namespace fernquill {

// uploadJob is the running upload of one draft, kept under its working-copy path.
struct uploadJob {
  int64_t sent = 0;
  int64_t total = 0;  // 0 while unknown
  std::string phase;
  base::CancelFunc cancel;

  double percent() const { return total == 0 ? 0 : static_cast<double>(sent) / static_cast<double>(total); }
};

}  // namespace fernquill
