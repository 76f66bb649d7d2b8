#include "mobrix/backend/internal/shared_preference_manager.hpp"
#include "mobrix/platform/internal/user_defaults_seam.hpp"

namespace mobrix::testing {

void resetPreferenceStore(std::optional<std::filesystem::path> configHome) {
  platform::internal::reopenUserDefaults(std::move(configHome));
}

}  // namespace mobrix::testing
