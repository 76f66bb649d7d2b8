/*
 * Implements the Unicode slow paths of the enum helpers: a text that is not ASCII is put in NFC
 * with utf8proc before it is compared with the schema's raw values or with another text, or
 * hashed. ComparedText normalizes once and exposes either the normal form or the input bytes, so
 * finding, comparing and hashing all work on the same view.
 */
#include "mobrix/graphql/schema_enum.hpp"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

#include <nlohmann/json.hpp>
#include <utf8proc.h>

namespace mobrix::graphql::detail {

namespace {

// The text an enum compares and hashes by: the NFC form of a valid UTF-8 text, the bytes of any
// other (also when memory for the normal form runs out).
class ComparedText {
 public:
  // The view starts as the input, so the object must not outlive the text it was given; empty and
  // ASCII texts return here unchanged, with no allocation.
  explicit ComparedText(std::string_view text) noexcept : text_(text) {
    if (text.empty() || isAsciiText(text)) return;
    utf8proc_uint8_t* normal = nullptr;
    const utf8proc_ssize_t size =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                     &normal, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (size < 0) return;  // not valid UTF-8 (normal is left unset)
    // The buffer utf8proc allocated is owned by normal_ before text_ views it, so the normal form
    // lives exactly as long as this object and is released with std::free.
    normal_.reset(normal);
    text_ = std::string_view(reinterpret_cast<const char*>(normal), static_cast<std::size_t>(size));
  }

  std::string_view text() const noexcept { return text_; }

 private:
  struct Free {
    void operator()(utf8proc_uint8_t* p) const noexcept { std::free(p); }
  };
  std::unique_ptr<utf8proc_uint8_t, Free> normal_;
  std::string_view text_;
};

}  // namespace

std::size_t findEnumCaseCanonically(std::span<const std::string_view> rawValues, std::string_view raw) noexcept {
  const ComparedText compared(raw);
  for (std::size_t i = 0; i < rawValues.size(); ++i)
    if (rawValues[i] == compared.text()) return i;
  return rawValues.size();
}

bool canonicallyEquivalentTexts(std::string_view a, std::string_view b) noexcept {
  return ComparedText(a).text() == ComparedText(b).text();
}

std::size_t hashCanonicalText(std::string_view text) noexcept { return hashRawValue(ComparedText(text).text()); }

std::optional<std::string> enumTextFromJSON(const nlohmann::json& json) {
  if (json.is_string()) return json.get_ref<const std::string&>();
  // nlohmann counts unsigned numbers as integers too, so they are kept out here and handled below;
  // a float, bool, null, array or object gives nothing.
  if (json.is_number_integer() && !json.is_number_unsigned()) return std::to_string(json.get<std::int64_t>());
  // An unsigned number above the int64 maximum, e.g. 9223372036854775808, gives nothing, keeping
  // the accepted range that of a 64-bit signed integer.
  if (json.is_number_unsigned() &&
      json.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::to_string(json.get<std::uint64_t>());
  return std::nullopt;
}

void enumToJSON(nlohmann::json& json, std::string_view rawValue) { json = std::string(rawValue); }

}  // namespace mobrix::graphql::detail
