// The application's replaceable operations, with their real defaults.
#include "app/app.hpp"
#include "library/folders.hpp"
#include "platform/dialogs.hpp"
#include "platform/openurl.hpp"

namespace fernquill {

// The outcome of OpenURL is dropped here, so callers can't tell that a page failed to open.
std::function<void(const std::string&)> openURL = [](const std::string& url) { (void)platform::OpenURL(url); };

// Unlike openURL, this hands the status back, so the caller has to deal with a failed removal.
std::function<base::Status(std::string_view)> removeWorkFolder = [](std::string_view id) {
  return library::RemoveWorkDir(id);
};

std::function<base::Result<std::vector<std::string>>(const fileDialog&)> openFilesDialog =
    [](const fileDialog& d) { return platform::OpenFiles(d); };

std::function<base::Result<std::string>(const fileDialog&)> saveFileDialog = [](const fileDialog& d) {
  return platform::SaveFile(d);
};

}  // namespace fernquill
