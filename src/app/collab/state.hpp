// Collaboration's part of the application state: the release lists and
// the sharing, member picker and curator assignment state.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "app/collab/releases.hpp"
#include "app/collab/sharing.hpp"

namespace fernquill {

// collabState is collaboration's part of app.
struct collabState {
  // Release lists and operations by footage id (releases.cpp); dropped at sign-out.
  std::map<std::string, std::shared_ptr<releaseState>> releases;
  collabUI collab;                    // sharer edits, the member picker and curator assignment
};

}  // namespace fernquill
