#include "mobrix/platform/internal/user_defaults_seam.hpp"
#include "mobrix/platform/internal/user_defaults_testing.hpp"

namespace mobrix::platform::testing {

void resetUserDefaults(std::optional<std::filesystem::path> configHome) {
  internal::reopenUserDefaults(std::move(configHome));
}

}  // namespace mobrix::platform::testing
