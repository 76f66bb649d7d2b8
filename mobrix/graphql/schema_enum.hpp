// Shared helpers of the generated schema enums (each enum is a small class with its cases scoped
// inside it and an unknown_ case that carries any other raw string).
//
// Enum texts compare by Unicode canonical equivalence (their NFC forms), not byte by byte: "e\u0301"
// and "\u00e9" are one text, and "\u212AEY" (KELVIN SIGN) is the raw value "KEY". The raw values of
// the schema are ASCII, which is its own NFC form, so an ASCII text is compared and hashed as its
// bytes; only a text with another byte goes through normalization. A text that is not valid UTF-8
// has no normal form and is compared and hashed as its bytes (it then equals only the same bytes).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace mobrix::graphql::detail {

inline bool isAsciiText(std::string_view text) noexcept {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The slow paths, for texts that are not ASCII.
std::size_t findEnumCaseCanonically(std::span<const std::string_view> rawValues, std::string_view raw) noexcept;
bool canonicallyEquivalentTexts(std::string_view a, std::string_view b) noexcept;
std::size_t hashCanonicalText(std::string_view text) noexcept;

// The index of the case whose schema spelling equals raw (case-sensitive, whole string, canonically
// equivalent), or rawValues.size() when none does.
inline std::size_t findEnumCase(std::span<const std::string_view> rawValues, std::string_view raw) noexcept {
  for (std::size_t i = 0; i < rawValues.size(); ++i)
    if (rawValues[i] == raw) return i;
  return isAsciiText(raw) ? rawValues.size() : findEnumCaseCanonically(rawValues, raw);
}

// Whether two unknown_ texts are one text.
inline bool enumTextsEqual(std::string_view a, std::string_view b) noexcept {
  return a == b || ((!isAsciiText(a) || !isAsciiText(b)) && canonicallyEquivalentTexts(a, b));
}

// The text an enum is read from: a JSON string as it stands, a JSON integer (64-bit signed) as its
// decimal text (no schema spelling is numeric, so it reads as unknown_); nothing else.
std::optional<std::string> enumTextFromJSON(const nlohmann::json& json);

// The JSON form of an enum value: its raw string.
void enumToJSON(nlohmann::json& json, std::string_view rawValue);

// The hash of a known case's raw value (ASCII, so its own normal form).
inline std::size_t hashRawValue(std::string_view raw) noexcept { return std::hash<std::string_view>{}(raw); }
// The hash of an unknown_ text: that of its normal form, so canonically equivalent texts hash alike.
inline std::size_t hashEnumText(std::string_view text) noexcept {
  return isAsciiText(text) ? hashRawValue(text) : hashCanonicalText(text);
}

}  // namespace mobrix::graphql::detail
