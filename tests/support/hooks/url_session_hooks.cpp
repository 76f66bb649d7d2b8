#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "mobrix/platform/internal/url_session_overrides.hpp"
#include "mobrix/platform/internal/url_session_testing.hpp"

namespace mobrix::platform::testing {

namespace {

// Every hook changes one part of the overrides; the lock keeps two hooks from losing each
// other's change.
std::mutex& hookMutex() {
  static auto* m = new std::mutex;
  return *m;
}

template <class Change>
void change(Change&& apply) {
  std::lock_guard lock(hookMutex());
  internal::TransferOverrides o = internal::transferOverrides();
  apply(o);
  internal::setTransferOverrides(std::move(o));
}

}  // namespace

void setCaBundle(const std::string& pemPath) {
  std::lock_guard lock(hookMutex());
  // What the variable held before the tests touched it comes back when they are done.
  static const std::optional<std::string> original = [] {
    const char* value = std::getenv("SSL_CERT_FILE");
    return value ? std::optional<std::string>(value) : std::nullopt;
  }();
  if (!pemPath.empty()) {
    ::setenv("SSL_CERT_FILE", pemPath.c_str(), 1);
  } else if (original) {
    ::setenv("SSL_CERT_FILE", original->c_str(), 1);
  } else {
    ::unsetenv("SSL_CERT_FILE");
  }
}

void mapHostToLoopback(const std::string& host, int port) {
  std::string lower = host;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  change([&](internal::TransferOverrides& o) { o.loopbackPorts[lower] = port; });
}

void clearHostMappings() {
  change([](internal::TransferOverrides& o) { o.loopbackPorts.clear(); });
}

void setTimeoutOverride(std::optional<std::chrono::milliseconds> timeout) {
  change([&](internal::TransferOverrides& o) { o.timeout = timeout; });
}

void setBodyCap(std::size_t bytes) {
  change([&](internal::TransferOverrides& o) { o.bodyCap = bytes; });
}

}  // namespace mobrix::platform::testing
