// The exception of the JSON encoders of records: a value JSON cannot hold (a NaN or infinite
// number, a text that is not valid UTF-8) never becomes JSON that something might send or store.
#pragma once

#include <stdexcept>
#include <string>

#include "mobrix/error.hpp"

namespace mobrix {

// Domain and code of the error for a value that JSON cannot represent; the code is the one the
// platform's encoder reports for an invalid value. The request layer reports a body it cannot
// send with them, and EncodingError::toError() gives them too.
inline constexpr const char* kJSONEncodingErrorDomain = "NSCocoaErrorDomain";
inline constexpr long long kJSONEncodingErrorCode = 4866;

class EncodingError : public std::runtime_error {
 public:
  // `codingPath` names keys only ("location.gpsSpeed"), never the value.
  explicit EncodingError(std::string codingPath);

  const std::string& codingPath() const noexcept { return codingPath_; }

  // Domain kJSONEncodingErrorDomain, code kJSONEncodingErrorCode and the platform's generic text.
  Error toError() const;

 private:
  std::string codingPath_;
};

}  // namespace mobrix
