// A private configuration directory per test for the preference store, so that tests never read
// or write the real ~/.config.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/temporary_directory.hpp"

namespace mobrix::testsupport {

// Makes a fresh temporary directory <temp>/<prefix>-XXXXXX and reopens the preference store on
// it; on destruction leaves the store in memory only and removes the directory.
class ScopedPreferenceStore {
 public:
  explicit ScopedPreferenceStore(const std::string& prefix);
  ~ScopedPreferenceStore();
  ScopedPreferenceStore(const ScopedPreferenceStore&) = delete;
  ScopedPreferenceStore& operator=(const ScopedPreferenceStore&) = delete;

  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TemporaryDirectory dir_;
};

}  // namespace mobrix::testsupport
