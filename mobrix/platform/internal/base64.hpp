// Base64 (RFC 4648 alphabet, padded), as the preference file keeps bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mobrix::platform::internal {

std::string base64Encode(const std::vector<std::uint8_t>& bytes);
// Strict: the length is a multiple of four, padding only at the end, nothing outside the
// alphabet. nullopt otherwise.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace mobrix::platform::internal
