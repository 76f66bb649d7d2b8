/*
 * Builds the message and the delegate-facing Error of a DecodingError. The message names only the
 * kind and the key path, and toError sorts the four kinds into a missing-data case and a
 * wrong-format case.
 */
#include "mobrix/backend/decoding_error.hpp"

namespace mobrix {

namespace {
// With an empty path the text is the kind alone, e.g. "type mismatch"; with the path "data.user"
// it becomes "type mismatch at data.user".
std::string describe(DecodingError::Kind kind, const std::string& path) {
  const char* what = "";
  switch (kind) {
    case DecodingError::Kind::keyNotFound: what = "key not found"; break;
    case DecodingError::Kind::valueNotFound: what = "value not found"; break;
    case DecodingError::Kind::typeMismatch: what = "type mismatch"; break;
    case DecodingError::Kind::dataCorrupted: what = "data corrupted"; break;
  }
  return path.empty() ? std::string(what) : std::string(what) + " at " + path;
}
}  // namespace

DecodingError::DecodingError(Kind kind, std::string codingPath)
    : std::runtime_error(describe(kind, codingPath)), kind_(kind), codingPath_(std::move(codingPath)) {}

Error DecodingError::toError() const {
  // keyNotFound and valueNotFound both give the missing-data error; typeMismatch and dataCorrupted
  // fall through to the format error.
  if (kind_ == Kind::keyNotFound || kind_ == Kind::valueNotFound)
    return Error("NSCocoaErrorDomain", 4865, "The data couldn\xE2\x80\x99t be read because it is missing.");
  return Error("NSCocoaErrorDomain", 4864,
               "The data couldn\xE2\x80\x99t be read because it isn\xE2\x80\x99t in the correct format.");
}

}  // namespace mobrix
