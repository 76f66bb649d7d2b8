/*
 * Test hooks for user defaults: one reopens the storage, optionally under another configuration
 * folder, and one installs the probes it reports to.
 */
#include "mobrix/platform/internal/user_defaults_seam.hpp"
#include "mobrix/platform/internal/user_defaults_testing.hpp"

namespace mobrix::platform::testing {

void resetUserDefaults(std::optional<std::filesystem::path> configHome) {
  internal::reopenUserDefaults(std::move(configHome));
}

void setUserDefaultsProbes(internal::UserDefaultsProbes probes) { internal::userDefaultsProbes() = std::move(probes); }

}  // namespace mobrix::platform::testing
