// The application's replaceable operations, with their real defaults.
#include "app/app.hpp"
#include "library/folders.hpp"
#include "platform/dialogs.hpp"
#include "platform/openurl.hpp"

namespace fernquill {

namespace {

platform::DialogOptions toPlatform(const fileDialog& d) {
  platform::DialogOptions o;
  o.title = d.title;
  o.folder = d.folder;
  o.defaultName = d.defaultName;
  for (const auto& f : d.filters) o.filters.push_back({f.name, f.patterns});
  return o;
}

}  // namespace

std::function<void(const std::string&)> openURL = [](const std::string& url) { (void)platform::OpenURL(url); };

std::function<base::Status(std::string_view)> removeWorkFolder = [](std::string_view id) {
  return library::RemoveWorkDir(id);
};

std::function<base::Result<std::vector<std::string>>(const fileDialog&)> openFilesDialog =
    [](const fileDialog& d) { return platform::OpenFiles(toPlatform(d)); };

std::function<base::Result<std::string>(const fileDialog&)> saveFileDialog = [](const fileDialog& d) {
  return platform::SaveFile(toPlatform(d));
};

}  // namespace fernquill
