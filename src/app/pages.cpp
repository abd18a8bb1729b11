// The pages and sign-in steps of the subsystems that have not landed yet,
// in the form the window shell needs now: titles and subtitles from the
// state that exists, honest empty states for the pages themselves. Each
// function moves to its subsystem's own file when that subsystem is built.
#include <fmt/format.h>

#include "app/app.hpp"
#include "base/task.hpp"
#include "base/unicode.hpp"

namespace fernquill {

// ---------------------------------------------------------------------------
// Portal lists


// ---------------------------------------------------------------------------
// Services the Drafts page calls. The cards, panels and polls of uploading,
// collaboration and captioning draw and start nothing until those
// subsystems are built; the small decisions they make are kept here in the
// form their subsystems define them.

void app::batchToolbar(ui::Ctx&) {}
void app::applyToBatchButton(ui::Ctx&, library::Clip&) {}

void app::batchNameField(ui::Ctx& c, const std::string& formID, std::string& name, bool) {
  ImGui::PushID(formID.c_str());
  ui::TextBox(c, "Batch name", name, {.placeholder = "e.g. a shoot or trip"});
  ImGui::PopID();
}

int app::batchSize(const library::Clip& d) const {
  if (d.Details.BatchName.empty()) return 0;
  int n = 0;
  for (const auto& other : library.Clips) {
    if (other.ID != d.ID && other.RemoteID.empty() && other.Details.BatchName == d.Details.BatchName) ++n;
  }
  return n;
}

std::vector<const library::Clip*> app::checkedClips() const {
  std::vector<const library::Clip*> out;
  for (const auto& d : library.Clips) {
    if (auto it = batch.checked.find(d.ID); it != batch.checked.end() && it->second) out.push_back(&d);
  }
  return out;
}

}  // namespace fernquill
