// A private configuration directory per test for the preference store, so that tests never read
// or write the real ~/.config.
#pragma once

#include <filesystem>
#include <string>

namespace mobrix::testsupport {

// Makes a fresh temporary directory /tmp/<prefix>-XXXXXX and reopens the preference store on it;
// on destruction leaves the store in memory only and removes the directory.
class ScopedPreferenceStore {
 public:
  explicit ScopedPreferenceStore(const std::string& prefix);
  ~ScopedPreferenceStore();
  ScopedPreferenceStore(const ScopedPreferenceStore&) = delete;
  ScopedPreferenceStore& operator=(const ScopedPreferenceStore&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace mobrix::testsupport
