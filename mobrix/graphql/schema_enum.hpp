// Shared helpers of the generated schema enums (each enum is a small class with its cases scoped
// inside it and an unknown_ case that carries any other raw string).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace mobrix::graphql::detail {

// The index of the case whose schema spelling equals raw exactly (case-sensitive, whole string),
// or rawValues.size() when none does.
inline std::size_t findEnumCase(std::span<const std::string_view> rawValues, std::string_view raw) noexcept {
  for (std::size_t i = 0; i < rawValues.size(); ++i)
    if (rawValues[i] == raw) return i;
  return rawValues.size();
}

// The text an enum is read from: a JSON string as it stands, a JSON integer (64-bit signed) as its
// decimal text (no schema spelling is numeric, so it reads as unknown_); nothing else.
std::optional<std::string> enumTextFromJSON(const nlohmann::json& json);

// The JSON form of an enum value: its raw string.
void enumToJSON(nlohmann::json& json, std::string_view rawValue);

inline std::size_t hashRawValue(std::string_view raw) noexcept { return std::hash<std::string_view>{}(raw); }

}  // namespace mobrix::graphql::detail
