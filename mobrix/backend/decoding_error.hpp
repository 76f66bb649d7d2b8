// The exception of the JSON decoders of records: thrown when the input is not the record's JSON
// form. Of the public records' decoders (ZentuUser, CreateBookingBody) it is the documented
// contract; everywhere else it is turned into an Error before it reaches the host.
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
    typeMismatch,   // a value of another JSON type, out of the field's range, or not finite
    dataCorrupted,  // the bytes are not JSON at all, or a text is not valid UTF-8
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
