// A private configuration directory per test: the user defaults (and so the preference store)
// read and write there, never the real ~/.config.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temporary_directory.hpp"

namespace mobrix::testsupport {

// Makes a fresh temporary directory, points $XDG_CONFIG_HOME at it and reopens the standard user
// defaults on it; on destruction restores $XDG_CONFIG_HOME, resets the store and removes the
// directory.
class ScopedUserDefaults {
 public:
  ScopedUserDefaults();
  ~ScopedUserDefaults();
  ScopedUserDefaults(const ScopedUserDefaults&) = delete;
  ScopedUserDefaults& operator=(const ScopedUserDefaults&) = delete;

  const std::filesystem::path& configHome() const { return dir_.path(); }
  // Forgets what the store loaded, so the next use reads the file again, as a new process would.
  void reopen();

 private:
  TemporaryDirectory dir_{"mobrix-config"};
  std::optional<std::string> savedXdg_;
};

}  // namespace mobrix::testsupport
