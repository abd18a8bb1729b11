// The Account page's part of the application state: the support panel,
// the statistics and the member pictures.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "app/account/stats.hpp"
#include "app/account/support.hpp"
#include "ui/bitmap.hpp"

namespace fernquill {

// accountState is the Account page's part of app.
struct accountState {
  supportState supportUI;     // the support panel (support.cpp)
  bool summaryTried = false;    // the Account page asked once for a refresh (once per process)
  statsState stats;             // earnings and portfolio
  // Member pictures by member id, and the ids asked for; both dropped at sign-out.
  std::map<std::string, std::shared_ptr<ui::Bitmap>> avatars;
  std::set<std::string> avatarsRequested;
};

}  // namespace fernquill
