#include "tests/support/user_defaults_support.hpp"

#include <cstdlib>
#include <string>

#include "mobrix/platform/internal/user_defaults_testing.hpp"

namespace mobrix::testsupport {

ScopedUserDefaults::ScopedUserDefaults() {
  if (const char* old = std::getenv("XDG_CONFIG_HOME")) savedXdg_ = old;
  ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
  platform::testing::setUserDefaultsProbes({});
  platform::testing::resetUserDefaults();
}

ScopedUserDefaults::~ScopedUserDefaults() {
  if (savedXdg_) {
    ::setenv("XDG_CONFIG_HOME", savedXdg_->c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
  // Until the next reset the store keeps values in memory only, so a later test without a
  // private directory cannot reach the real one.
  platform::testing::resetUserDefaults(std::filesystem::path());
  platform::testing::setUserDefaultsProbes({});
}

void ScopedUserDefaults::reopen() { platform::testing::resetUserDefaults(); }

}  // namespace mobrix::testsupport
