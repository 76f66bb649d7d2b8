// Test hooks of the URL loading, so tests reach real TLS servers on 127.0.0.1 while the
// framework's URLs stay exactly as configured. Not installed; defined in the test build only
// (tests/support/hooks, library mobrix_test_hooks), never in libmobrix.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace mobrix::platform::testing {

// Trusts the CA in this PEM file the way a host would, through SSL_CERT_FILE (empty: the
// variable's value before the first call again).
void setCaBundle(const std::string& pemPath);
// Connect to 127.0.0.1:port whenever a URL names host:443 (like curl's CONNECT_TO); the TLS
// name check still uses host.
void mapHostToLoopback(const std::string& host, int port);
void clearHostMappings();
// Overrides every request's timeout (nullopt: each request's own).
void setTimeoutOverride(std::optional<std::chrono::milliseconds> timeout);
void setBodyCap(std::size_t bytes);

}  // namespace mobrix::platform::testing
