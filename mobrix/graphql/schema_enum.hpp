// Shared helpers of the generated schema enums (each enum is a small class with its cases scoped
// inside it and an unknown_ case that carries any other raw string).
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

namespace mobrix::graphql::detail {

// The index of the case whose schema spelling equals raw exactly (case-sensitive, whole string),
// or rawValues.size() when none does.
inline std::size_t findEnumCase(std::span<const std::string_view> rawValues, std::string_view raw) noexcept {
  for (std::size_t i = 0; i < rawValues.size(); ++i)
    if (rawValues[i] == raw) return i;
  return rawValues.size();
}

inline std::size_t hashRawValue(std::string_view raw) noexcept { return std::hash<std::string_view>{}(raw); }

}  // namespace mobrix::graphql::detail
