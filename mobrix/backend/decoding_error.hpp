// The one exception type that crosses the public API: thrown by the JSON decoders of the public
// records (ZentuUser, CreateBookingBody) when their input is not the record's JSON form.
#pragma once

#include <stdexcept>
#include <string>

#include "mobrix/error.hpp"

namespace mobrix {

class DecodingError : public std::runtime_error {
 public:
  enum class Kind {
    keyNotFound,    // a required key is missing
    valueNotFound,  // a required key holds null
    typeMismatch,   // a value of another JSON type (or out of the field's range)
    dataCorrupted,  // the bytes are not JSON at all
  };

  // `codingPath` names keys only ("data.user.openId"); values never appear in the text, so a
  // token or PIN in a body cannot leak through an error message.
  DecodingError(Kind kind, std::string codingPath);

  Kind kind() const noexcept { return kind_; }
  const std::string& codingPath() const noexcept { return codingPath_; }

  // The error value reported to delegates: domain "NSCocoaErrorDomain", code 4865 for a missing
  // key or value, 4864 otherwise, and the matching generic description.
  Error toError() const;

 private:
  Kind kind_;
  std::string codingPath_;
};

}  // namespace mobrix
