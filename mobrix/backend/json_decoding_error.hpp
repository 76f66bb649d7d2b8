// The DecodingError of the free-form JSON types (JSONValue, and JSONAny in records).
#pragma once

#include <string>

#include "mobrix/backend/decoding_error.hpp"

namespace mobrix {

// Besides the kind and the coding path it says what did not fit ("Could not find reasonable type
// to map to JSONValue", "Cannot decode JSONAny", "Wrong type for JSONNull"). Never contains a
// value.
class JSONDecodingError : public DecodingError {
 public:
  JSONDecodingError(Kind kind, std::string codingPath, std::string description);
  const std::string& description() const noexcept { return description_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string description_;
  std::string text_;
};

}  // namespace mobrix
