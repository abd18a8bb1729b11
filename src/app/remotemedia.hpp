// Portal lists (uploading and the portal workspace).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "portal/footage.hpp"
#include "portal/session.hpp"

namespace fernquill {

// remote is one paged portal list; app holds one each for the Workspace,
// the Submitted list and the Curation list.
struct remote {
  std::string status;
  std::string field;
  std::string search;
  std::string searchInput;
  int64_t offset = 0;
  int64_t total = 0;
  std::vector<portal::Footage> items;
  std::string selected;
  bool loading = false;
  bool loaded = false;
  std::string err;
  bool denied = false;
  int64_t gen = 0;
};

// fetchPage fetches one page for a list into a copy of it (its query given).
using fetchPage = std::function<base::Status(const base::Context&, portal::Session&, remote&)>;

// fetchWorkspace and fetchSubmitted fetch the Workspace and Submitted lists.
base::Status fetchWorkspace(const base::Context& ctx, portal::Session& session, remote& page);
base::Status fetchSubmitted(const base::Context& ctx, portal::Session& session, remote& page);

}  // namespace fernquill
