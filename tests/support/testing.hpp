// Helpers shared by every test program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

// TempDir is a fresh folder removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& Path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// ScopedEnv sets (or, with nullopt, unsets) a variable and restores it.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// ScopedHome points HOME and the XDG folders into a temporary folder.
class ScopedHome {
 public:
  ScopedHome();
  const fs::path& Path() const { return dir_.Path(); }

 private:
  TempDir dir_;
  ScopedEnv home_, config_, cache_, data_;
};

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& data, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write);

// SourceDir and BinaryDir are the project's folders (from the test environment).
fs::path SourceDir();
fs::path BinaryDir();

// RunTool runs a command (argument vector, no shell) and returns its exit
// code, with standard output in out when given.
int RunTool(const std::vector<std::string>& argv, std::string* out = nullptr);

}  // namespace testing_support
