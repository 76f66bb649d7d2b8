/*
 * Builds JSONDecodingError, whose what() text is the base DecodingError's message, then ": " and
 * the description.
 */
#include "mobrix/backend/json_decoding_error.hpp"

#include <utility>

namespace mobrix {

JSONDecodingError::JSONDecodingError(Kind kind, std::string codingPath, std::string description)
    : DecodingError(kind, std::move(codingPath)), description_(std::move(description)) {
  text_ = std::string(DecodingError::what()) + ": " + description_;
}

}  // namespace mobrix
