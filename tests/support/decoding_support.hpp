// Tables of strict-decoding cases for the JSON records and answer models.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "mobrix/backend/decoding_error.hpp"

namespace mobrix::testsupport {

// Decodes `text` with `decode`; true when it succeeds. Any other exception than DecodingError
// fails the test (decoders must not leak nlohmann's own).
template <class F>
bool decodes(const std::string& text, F decode) {
  try {
    decode(nlohmann::json::parse(text));
    return true;
  } catch (const DecodingError&) {
    return false;
  }
}

struct DecodingCase {
  const char* name;
  std::string json;
  bool ok;
};

}  // namespace mobrix::testsupport
