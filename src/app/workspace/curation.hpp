// The Curation page's dialog state and the pieces other pages share: its
// list reader, status badges, edit comparison and export name.
#pragma once

#include <string>
#include <string_view>

#include "app/workspace/editing.hpp"
#include "app/workspace/remotemedia.hpp"
#include "base/error.hpp"
#include "base/time.hpp"
#include "portal/session.hpp"
#include "ui/widgets.hpp"

namespace fernquill {

// fetchCuration is one page of 100 curation clips by the copy's status and search.
base::Result<portal::FootagePage> fetchCuration(const base::Context& ctx, portal::Session& session, const remote& q);
// curationStatusText is the badge text of a portal curation status: "Done",
// "Partly done" or "To do"; curationStatusBadge draws it in its tone.
std::string curationStatusText(std::string_view status);
void curationStatusBadge(ui::Ctx& c, std::string_view status);
// curationEditDirty compares a curation edit with the footage as listed.
bool curationEditDirty(const wsEdit& e, const portal::Footage& f);
// curationExportName is the export's default file name on that day.
std::string curationExportName(base::Time now);
// invitationText is the collaboration card's invitation line.
std::string invitationText(double count);

}  // namespace fernquill
