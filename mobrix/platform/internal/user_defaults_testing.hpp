// Test hook of the user defaults. Not installed; defined in the test build only
// (tests/support/hooks, library mobrix_test_hooks), never in libmobrix.
#pragma once

#include <filesystem>
#include <optional>

#include "mobrix/platform/internal/preferences_file.hpp"

namespace mobrix::platform::testing {

// Forgets everything the standard store loaded, closes its directory and resets the application
// name, so that the next use resolves the configuration directory again and re-reads the file
// (a "reopen" of the store). With configHome, that directory is used in place of
// $XDG_CONFIG_HOME/$HOME until the next reset; an empty configHome keeps values in memory only
// (nothing on disk is touched). Only for tests, with no other thread using the store.
void resetUserDefaults(std::optional<std::filesystem::path> configHome = std::nullopt);

// Puts probes into the store's file work (temporary names, the lock's wait, moments while the
// lock is held and around the rename); a default-made UserDefaultsProbes takes them out.
void setUserDefaultsProbes(internal::UserDefaultsProbes probes);

}  // namespace mobrix::platform::testing
