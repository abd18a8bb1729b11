// Auto-captioning's part of the application state: the installation, the
// caption service, the caption jobs and the review.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "app/caption/autocaption.hpp"
#include "caption/service.hpp"

namespace fernquill {

// captionState is auto-captioning's part of app.
struct captionState {
  aiState ai;
  std::shared_ptr<caption::Service> captioner;
  suggestState suggest;
  std::map<std::string, bool> aiExpanded;
  suggestionReview review;

};

}  // namespace fernquill
