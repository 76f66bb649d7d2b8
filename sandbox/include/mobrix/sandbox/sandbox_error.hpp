// The one exception the sandbox throws: it could not set itself up (a port is taken, a file cannot
// be written, OpenSSL failed). The text says what and where.
#pragma once

#include <stdexcept>

namespace mobrix::sandbox {

class SandboxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace mobrix::sandbox
