// Reopening the standard user defaults. Not installed: the test build's hooks
// (tests/support/hooks) use it to start each test on a fresh store, as a new process would.
#pragma once

#include <filesystem>
#include <optional>

namespace mobrix::platform::internal {

// Forgets everything the standard store loaded or has not written yet, closes its directory and
// resets the application name, so that the next use resolves the configuration directory again
// and re-reads the file. With configHome, that directory is used in place of
// $XDG_CONFIG_HOME/$HOME until the next reopen; an empty configHome keeps values in memory only.
void reopenUserDefaults(std::optional<std::filesystem::path> configHome);

}  // namespace mobrix::platform::internal
