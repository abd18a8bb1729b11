// The caption service: runs the caption worker process and hands it jobs.
#pragma once

#include <chrono>
#include <string>

#include "caption/assets.hpp"

namespace caption {

// Options are the worker preferences.
struct Options {
  bool CPU = false;    // run on the processor only
  std::string Device;  // preferred device; empty for the best one
};

// Service owns at most one worker process. Close stops it; without a worker
// it returns at once.
class Service {
 public:
  Service(Paths paths, Options opt, std::chrono::seconds idle) : paths_(std::move(paths)), opt_(std::move(opt)), Idle(idle) {}
  void Close();

  const Paths& paths() const { return paths_; }

 private:
  Paths paths_;
  Options opt_;

 public:
  std::chrono::seconds Idle;
};

}  // namespace caption
