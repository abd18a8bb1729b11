// Revenue shares among a clip's owner, its sharers and its curators, and
// the member search that fills them. The portal operations themselves are
// methods of Session (session.hpp); their wire is in collaborators.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "portal/collaborator.hpp"

namespace portal {

// The range a sharer's or curator's share must lie in, in percent.
inline constexpr int64_t kMinShare = 1;
inline constexpr int64_t kMaxShare = 99;

// ShareProblem is empty when the shares are acceptable, else the first
// problem: a sharer's share outside 1 to 99, a sharer whose id is a
// curator's or an earlier sharer's, or shares that leave the owner less
// than 1 %. Curators' shares count in the total but are not range-checked.
// It is cheap enough to run on every frame.
std::string ShareProblem(const std::vector<Collaborator>& sharers, const std::vector<Collaborator>& curators);

// OwnerShare is what the owner keeps: 100 less every sharer's and
// curator's share, in whole percent.
int64_t OwnerShare(const std::vector<Collaborator>& sharers, const std::vector<Collaborator>& curators);

// MemberPage is one page of a member search: the members in reply order
// and the portal's total of matches, which can exceed the items.
struct MemberPage {
  std::vector<Collaborator> Items;
  int64_t Total = 0;
};

}  // namespace portal
