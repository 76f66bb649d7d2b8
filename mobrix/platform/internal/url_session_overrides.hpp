// Overrides of the URL loading's transfer settings. Not installed: the test build's hooks
// (tests/support/hooks) set them so that tests reach TLS listeners on 127.0.0.1 while the
// framework's URLs stay exactly as configured, and cut long timeouts and caps short. Nothing in
// the library sets them.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "mobrix/platform/url_session.hpp"

namespace mobrix::platform::internal {

struct TransferOverrides {
  // host (lower case) -> loopback port: a URL naming host:443 connects to 127.0.0.1:port
  // (curl's CONNECT_TO); the TLS name check still uses host.
  std::map<std::string, int> loopbackPorts;
  // Replaces every request's own timeout.
  std::optional<std::chrono::milliseconds> timeout;
  std::size_t bodyCap = UrlSession::kDefaultBodyCap;
};

// Read when a request is submitted; a transfer keeps what it read.
void setTransferOverrides(TransferOverrides overrides);
TransferOverrides transferOverrides();

}  // namespace mobrix::platform::internal
