#include "tests/support/preference_store_support.hpp"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "mobrix/backend/internal/shared_preference_manager.hpp"

namespace mobrix::testsupport {

ScopedPreferenceStore::ScopedPreferenceStore(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  testing::resetPreferenceStore(dir_);
}

ScopedPreferenceStore::~ScopedPreferenceStore() {
  testing::resetPreferenceStore(std::filesystem::path());  // memory only: never the real ~/.config
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

}  // namespace mobrix::testsupport
