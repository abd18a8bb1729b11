// Import queue records (clip import, playback and editing).
#pragma once

#include <chrono>
#include <string>

#include "base/context.hpp"

namespace fernquill {

// importJob is one entry of the import queue, from the moment a file is
// queued until the import ends or is dismissed.
struct importJob {
  std::string id;       // the draft id the import creates or upgrades
  std::string source;   // the file being imported
  bool migrate = false; // the job moves an existing draft into its work folder
  bool copied = false;  // the copy phase is done; the picture check waits or runs
  std::string phase;
  double progress = 0;
  std::string err;      // the copy failure; empty unless the job failed
  bool running = false; // a background task works on the job
  base::CancelFunc cancel;
  std::chrono::steady_clock::time_point started{};
  std::chrono::nanoseconds copyTime{};
};

}  // namespace fernquill
