// The render queue's part of the application state.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/renders/renders.hpp"

namespace fernquill {

// rendersState is the render queue's part of app.
struct rendersState {
  std::map<std::string, std::shared_ptr<renderJob>> renders;  // waiting or rendering, by draft id
  std::vector<std::shared_ptr<renderJob>> renderList;         // the Renders page
};

}  // namespace fernquill
