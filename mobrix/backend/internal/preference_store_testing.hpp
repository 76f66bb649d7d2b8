// The test hook of the preference store. Declared here, defined only in the test build
// (tests/support/hooks), never in libmobrix.
#pragma once

#include <filesystem>
#include <optional>

namespace mobrix::testing {

// Empties the preference store's memory and makes the next use reopen it (from configHome when
// given, else from $XDG_CONFIG_HOME / $HOME).
void resetPreferenceStore(std::optional<std::filesystem::path> configHome = std::nullopt);

}  // namespace mobrix::testing
