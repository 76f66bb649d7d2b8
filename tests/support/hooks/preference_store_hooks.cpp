/*
 * Test hook that resets the preference store by reopening the user-defaults storage, optionally
 * under another configuration folder.
 */
#include "mobrix/backend/internal/preference_store_testing.hpp"
#include "mobrix/platform/internal/user_defaults_seam.hpp"

namespace mobrix::testing {

void resetPreferenceStore(std::optional<std::filesystem::path> configHome) {
  platform::internal::reopenUserDefaults(std::move(configHome));
}

}  // namespace mobrix::testing
