/*
 * Turns a dialog request into a zenity command line, runs it and reads the chosen paths back from
 * its output. OpenFiles and SaveFile both go through runDialog, which gets its arguments from
 * dialogArgs and folds the outcome into an error, a cancel (nullopt) or the output text. OpenFiles
 * then splits that text at newlines, the separator dialogArgs asks for, while SaveFile takes it
 * whole.
 */
#include "platform/dialogs.hpp"

#include <filesystem>

#include "base/process.hpp"

namespace platform {

namespace {

// runDialog runs zenity and gives its output; nullopt when the user cancelled.
base::Result<std::optional<std::string>> runDialog(const DialogOptions& opts, bool save) {
  base::ProcessOptions p;
  p.argv = dialogArgs(opts, save);
  base::RunOptions run;
  run.stdoutCap = 1 << 20;
  run.stderrTail = 4096;
  auto r = base::Run(base::Context(), std::move(p), std::move(run));
  if (!r) return base::Fail(base::Error::Wrap("could not open the file dialog", r.error()));
  // Exit code 1 without a signal is zenity's cancel, so it is tested before the general failure
  // check below.
  if (r->status.code == 1 && r->status.signal == 0) return std::optional<std::string>();
  if (!r->status.Success()) {
    return base::Failf("could not open the file dialog: {}", r->status.String());
  }
  std::string out = r->out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return std::optional<std::string>(out);
}

}  // namespace

std::vector<std::string> dialogArgs(const DialogOptions& opts, bool save) {
  std::vector<std::string> args = {"zenity", "--file-selection"};
  if (save) {
    args.push_back("--save");
    args.push_back("--confirm-overwrite");
  } else if (!opts.single) {
    args.push_back("--multiple");
    args.push_back("--separator=\n");
  }
  if (!opts.title.empty()) args.push_back("--title=" + opts.title);
  std::filesystem::path start = opts.folder;
  if (!opts.defaultName.empty()) start /= opts.defaultName;
  if (!start.empty()) {
    std::string s = start.string();
    // The trailing slash makes the folder itself open: "/home/u" would mean the entry "u" inside
    // "/home".
    if (opts.defaultName.empty() && s.back() != '/') s += "/";
    args.push_back("--filename=" + s);
  }
  for (const auto& f : opts.filters) {
    // Name "Video" with patterns "*.mp4" and "*.mkv" gives "Video | *.mp4 *.mkv".
    std::string filter = f.name + " |";
    for (const auto& p : f.patterns) filter += " " + p;
    args.push_back("--file-filter=" + filter);
  }
  return args;
}

base::Result<std::vector<std::string>> OpenFiles(const DialogOptions& opts) {
  auto out = runDialog(opts, false);
  if (!out) return base::Fail(out.error());
  std::vector<std::string> paths;
  if (!*out) return paths;
  size_t start = 0;
  const std::string& text = **out;
  // "a\nb" gives "a", then "b" with nl at npos, which ends the loop; empty pieces are dropped.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty()) paths.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return paths;
}

base::Result<std::string> SaveFile(const DialogOptions& opts) {
  auto out = runDialog(opts, true);
  if (!out) return base::Fail(out.error());
  return out->value_or("");
}

}  // namespace platform
