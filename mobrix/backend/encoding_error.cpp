#include "mobrix/backend/encoding_error.hpp"

namespace mobrix {

EncodingError::EncodingError(std::string codingPath)
    : std::runtime_error(codingPath.empty() ? std::string("value JSON cannot hold")
                                            : "value JSON cannot hold at " + codingPath),
      codingPath_(std::move(codingPath)) {}

Error EncodingError::toError() const {
  return Error(kJSONEncodingErrorDomain, kJSONEncodingErrorCode,
               "The data couldn\xE2\x80\x99t be written because it isn\xE2\x80\x99t in the correct format.");
}

}  // namespace mobrix
