// Revenue sharing with other members: the pending sharer edits of portal
// clips, the member picker and the curator assignment (sharing.cpp,
// memberpicker.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "portal/collaborator.hpp"
#include "portal/footage.hpp"
#include "ui/widgets.hpp"

namespace fernquill {

// The default shares of a member picked as sharer and as curator, and the
// curator share RuvirIve recommends.
inline constexpr int64_t kSharerShare = 15;
inline constexpr int64_t kCuratorShare = 20;

// shareEdit is the pending sharer list of one portal clip.
struct shareEdit {
  std::vector<portal::Collaborator> list;  // the edited sharers, in display order
  bool saving = false;                     // a save to the portal runs
};

// memberPicker is the open member picker: a search of the portal's members
// of one role whose pick goes to pick.
struct memberPicker {
  bool open = false;
  std::string role;    // "sharer" or "curator"
  std::string title;
  std::string hint;    // may be empty
  std::string search;  // the text box
  std::string attr = "fullName";  // "fullName" or "email"
  std::vector<portal::Collaborator> items;  // of the last reply
  int64_t total = 0;   // matches the portal reported
  bool loading = false;
  bool loaded = false;  // a reply has arrived
  std::string err;
  uint64_t gen = 0;     // the latest search
  std::set<std::string> taken;  // member ids the caller already lists
  int64_t share = kSharerShare;  // for a member picked without a usable share
  std::function<void(const portal::Collaborator&)> pick;
};

// curatorAssign is a curator assignment being confirmed.
struct curatorAssign {
  bool open = false;
  portal::Collaborator curator;
  double share = kCuratorShare;  // the slider
  std::vector<portal::Footage> clips;  // the targets
  bool agreed = false;
  bool saveDefault = false;
  bool busy = false;

  // problem is the first target whose shares the curator would break, in
  // words; empty when every target takes the curator.
  std::string problem() const;
};

// collabUI is the sharing state of the window; it belongs to the account.
struct collabUI {
  std::map<std::string, std::shared_ptr<shareEdit>> edits;  // by footage id
  std::shared_ptr<memberPicker> picker;
  std::shared_ptr<curatorAssign> assign;
  bool copyOpen = false;  // the copy dialog is shown
  bool copying = false;   // a copy to other clips runs
};

// roundShare rounds a slider value to a whole percent, halves away from zero.
int64_t roundShare(double value);
// sameShares: the same members at the same shares in the same order.
bool sameShares(const std::vector<portal::Collaborator>& a, const std::vector<portal::Collaborator>& b);
// shareNames is "curator Ann 20%, Bo 15%": curators first, then sharers.
std::string shareNames(const std::vector<portal::Collaborator>& sharers,
                       const std::vector<portal::Collaborator>& curators);
// shareSummary is the submit dialog's line; empty when nobody shares.
std::string shareSummary(const std::vector<portal::Collaborator>& sharers,
                         const std::vector<portal::Collaborator>& curators);
// rememberedList is the remembered collaborators after sharing with given:
// given whole and first, then earlier entries not in it while under 12.
std::vector<portal::Collaborator> rememberedList(const std::vector<portal::Collaborator>& given,
                                                 const std::vector<portal::Collaborator>& earlier);
// withDefaultShare is the member with share in place of a share outside 1–99.
portal::Collaborator withDefaultShare(portal::Collaborator member, int64_t share);

// curationBadge is the curator badge of a clip that has a curator.
void curationBadge(ui::Ctx& c, const portal::Footage& f);

}  // namespace fernquill
