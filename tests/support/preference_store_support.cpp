/*
 * Points the preference store at a fresh per-test temporary directory on construction; on
 * destruction the store goes back to memory only before the directory member is removed.
 */
#include "tests/support/preference_store_support.hpp"

#include "mobrix/backend/internal/preference_store_testing.hpp"

namespace mobrix::testsupport {

ScopedPreferenceStore::ScopedPreferenceStore(const std::string& prefix) : dir_(prefix) {
  testing::resetPreferenceStore(dir_.path());
}

ScopedPreferenceStore::~ScopedPreferenceStore() {
  testing::resetPreferenceStore(std::filesystem::path());  // memory only: never the real ~/.config
}

}  // namespace mobrix::testsupport
