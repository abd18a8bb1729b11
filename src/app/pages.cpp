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

void app::quotaMeter(ui::Ctx&) {}
void app::batchToolbar(ui::Ctx&) {}
void app::uploadActivity(ui::Ctx&) {}
void app::uploadCheckCard(ui::Ctx&, library::Clip&) {}
void app::uploadNameField(ui::Ctx&, library::Clip&) {}
void app::applyToBatchButton(ui::Ctx&, library::Clip&) {}

void app::batchNameField(ui::Ctx& c, const std::string& formID, std::string& name, bool) {
  ImGui::PushID(formID.c_str());
  ui::TextBox(c, "Batch name", name, {.placeholder = "e.g. a shoot or trip"});
  ImGui::PopID();
}

void app::uploadPanel(ui::Ctx& c, library::Clip&, const builder& trailing) {
  // The upload button comes with uploading; the row already holds the
  // inspector's own buttons at its end.
  ui::BeginRow(c, "upload-panel", 6);
  ui::RowSpacer(c);
  trailing(c);
  ui::EndRow(c);
}

std::vector<std::string> app::uploadBlockers(const library::Clip& d) {
  if (!d.Managed()) {
    if (importJobFor(d.ID)) return {"Still importing."};
    return {"Original file missing. Remove the draft and import it again."};
  }
  if (checking(d.ID)) return {"Still checking the picture."};
  if (awaitsListing(d)) return {"Already sent to RuvirIve, which is still processing it."};
  std::vector<std::string> out;
  for (const auto& issue : uploadPlan(d).issues) {
    if (issue.Level == spec::LevelBlocking) out.push_back(issue.Text);
  }
  if (auto problem = spec::FileNameProblem(uploadName(d), nameTaken(d)); !problem.empty()) {
    out.push_back("File name: " + problem);
  }
  if (auto it = renders.find(d.ID); it != renders.end()) {
    out.push_back(it->second->state == 0 ? "Waiting to render\u2026" : "Rendering\u2026");
  }
  return out;
}

int app::batchSize(const library::Clip& d) const {
  if (d.Details.BatchName.empty()) return 0;
  int n = 0;
  for (const auto& other : library.Clips) {
    if (other.ID != d.ID && other.RemoteID.empty() && other.Details.BatchName == d.Details.BatchName) ++n;
  }
  return n;
}

bool app::uploadBusy() const { return !uploads.empty() || !batch.uploadNext.empty() || !batch.renderFor.empty(); }

bool app::awaitsListing(const library::Clip& d) const {
  return !d.SentName.empty() && d.RemoteID.empty() && signIn.session && d.SentBy == signIn.session->MemberID();
}

std::vector<const library::Clip*> app::checkedClips() const {
  std::vector<const library::Clip*> out;
  for (const auto& d : library.Clips) {
    if (auto it = batch.checked.find(d.ID); it != batch.checked.end() && it->second) out.push_back(&d);
  }
  return out;
}

// Drafts sent but not yet linked are linked by the upload road; until it
// is here a list load links none.


}  // namespace fernquill
