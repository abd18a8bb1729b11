// Model and property releases of a Workspace clip: the state behind its
// Releases card, the value tables of the card's dialogs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/time.hpp"
#include "portal/release.hpp"
#include "ui/widgets.hpp"

namespace fernquill {

// modelDetails are the details of one uploaded model release, being entered.
struct modelDetails {
  portal::Release release;  // a copy of the uploaded release
  std::string ethnicity;    // empty until chosen
  std::string age;          // empty until chosen
  std::string gender;       // the value sent; empty until chosen
  base::Time dob;           // zero until entered
};

// releaseState is one clip's releases as the portal lists them, and the
// operation running on them. Only the UI thread touches it.
struct releaseState {
  bool loading = false;  // a load of the lists runs
  bool loaded = false;   // model and property hold a completed load
  std::string busy;      // the running operation's label; empty when none
  std::string err;       // the card's error line
  // opErr: err holds an operation's error, which the reload that follows
  // the operation keeps; only the next operation or "Try again" clears it.
  bool opErr = false;
  std::vector<portal::Release> model;     // kind "M", in the portal's order
  std::vector<portal::Release> property;  // kind "P", in the portal's order
  std::string pickKind;                   // "open" while the earlier releases are listed
  std::optional<modelDetails> details;    // the model details dialog, while set
  std::optional<portal::Release> deleting;  // what the delete dialog asks about
  bool deleteOpen = false;

  // attached are the releases attached to the footage: every model
  // release, then every property release, each in list order.
  std::vector<portal::Release> attached(std::string_view footageID) const;
  // earlier are the others, in the same order.
  std::vector<portal::Release> earlier(std::string_view footageID) const;
};

// releaseAction is one button of a release row.
struct releaseAction {
  std::string label;
  std::function<void()> run;
  bool disabled = false;
};

// releaseForm is one link to a release form on the portal's web origin.
struct releaseForm {
  std::string_view label;
  std::string_view page;
};
inline constexpr releaseForm releaseForms[] = {
    {"Model release (adult)", "/api/templates/4"},
    {"Model release (minor)", "/api/templates/5"},
    {"Property release", "/api/templates/6"},
    {"Release guidelines", "/api/templates/3"},
};
inline constexpr releaseForm legalFormsLink{"Legal forms page", "/legal-forms"};

// The choices of the model details dialog (label and value the same).
inline constexpr std::string_view modelEthnicities[] = {
    "African",     "African American", "Black",          "Brazilian",        "Chinese",         "Caucasian (White)",
    "East Asian",  "European",         "Hispanic (Latin)", "Japanese",       "Middle Eastern",  "Native American",
    "Pacific Islander", "South Asian", "Southeast Asian", "Other",
};
inline constexpr std::string_view modelAges[] = {
    "Infant", "Child", "Teenager", "20-29", "30-39", "40-49", "50-59", "60-69", "70+",
};
// modelGenders: label shown, value sent.
inline constexpr std::pair<std::string_view, std::string_view> modelGenders[] = {
    {"Male", "male"},
    {"Female", "female"},
    {"Other", "other"},
};

// The release file picker's settings.
inline constexpr std::string_view kReleaseDialogTitle = "Choose a signed release";
inline constexpr std::string_view kReleaseFilterName = "Release forms (JPG, PDF)";

// releaseRow is one release of the Releases card with its action buttons.
void releaseRow(ui::Ctx& c, const std::vector<releaseAction>& actions, const portal::Release& r);

}  // namespace fernquill
