// Helpers of the sign-in tests: a credential store in memory that stands in
// for the system's, installed for the life of the object.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/shell/signin.hpp"
#include "base/task.hpp"

namespace apptest {

class memoryKeeper final : public platform::secretKeeper {
 public:
  memoryKeeper() {
    old_ = fernquill::secretStore;
    fernquill::secretStore = [this]() -> platform::secretKeeper& { return *this; };
  }
  // The tasks that may still use the store (a sign-out's, a switch's) end
  // before the system's store comes back.
  ~memoryKeeper() override {
    base::WaitForTasks(std::chrono::seconds(20));
    fernquill::secretStore = old_;
  }
  memoryKeeper(const memoryKeeper&) = delete;
  memoryKeeper& operator=(const memoryKeeper&) = delete;

  base::Status Delete(std::string_view key) override {
    std::lock_guard lock(mu_);
    ++deletes[std::string(key)];
    entries.erase(std::string(key));
    return {};
  }
  base::Result<std::string> Get(std::string_view key) override {
    std::lock_guard lock(mu_);
    ++gets;
    auto it = entries.find(std::string(key));
    if (it == entries.end()) return base::Fail(base::Error("no such secret", &platform::kSecretNotFound));
    return it->second;
  }
  base::Status Set(std::string_view key, std::string_view secret) override {
    std::lock_guard lock(mu_);
    if (failSets) return base::Fail(base::Error("the keyring is read-only"));
    entries[std::string(key)] = std::string(secret);
    return {};
  }

  // has and value read an entry under the lock.
  bool has(std::string_view key) {
    std::lock_guard lock(mu_);
    return entries.contains(std::string(key));
  }
  std::string value(std::string_view key) {
    std::lock_guard lock(mu_);
    auto it = entries.find(std::string(key));
    return it == entries.end() ? std::string() : it->second;
  }
  int deleted(std::string_view key) {
    std::lock_guard lock(mu_);
    auto it = deletes.find(std::string(key));
    return it == deletes.end() ? 0 : it->second;
  }
  int reads() {
    std::lock_guard lock(mu_);
    return gets;
  }
  void put(std::string_view key, std::string_view secret) {
    std::lock_guard lock(mu_);
    entries[std::string(key)] = std::string(secret);
  }
  void failWrites() {
    std::lock_guard lock(mu_);
    failSets = true;
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::string> entries;
  std::map<std::string, int> deletes;
  int gets = 0;
  bool failSets = false;
  std::function<platform::secretKeeper&()> old_;
};

// openSignedIn makes the program's main window signed in with session,
// at the size given, and gives the window.
inline std::shared_ptr<ui::Window> openSignedIn(fernquill::app& a, std::shared_ptr<portal::Session> session,
                                                int width, int height) {
  if (!a.newShell()) return nullptr;
  auto w = a.shell->window();
  a.window = w;
  a.signIn.session = std::move(session);
  a.signIn.authed = true;
  a.syncShell();
  w->Resize(width, height);
  return w;
}

}  // namespace apptest
