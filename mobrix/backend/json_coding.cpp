/*
 * Holds the low-level pieces of the record JSON codec: a parse that refuses malformed or overly
 * deep text, strict UTF-8 checking, a scan for what JSON text cannot carry, float-to-number
 * conversion, coding-path text, and the leaf coders. Decoders throw DecodingError, with
 * typeMismatch for a wrong kind or an out-of-range number and dataCorrupted for bad text. Encoders
 * throw EncodingError. Both carry Path::text() of the failing value.
 */
#include "mobrix/backend/internal/json_coding.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace mobrix::jsoncoding {

namespace {
using Kind = DecodingError::Kind;
constexpr std::size_t kMaxDepth = 256;

// Refuses nesting deeper than kMaxDepth before the recursive parser sees it.
bool depthWithinBound(std::string_view text) {
  // Counts '[' and '{' outside string literals; the escaped flag keeps \" inside a string from
  // ending it. For example "[[1]]" peaks at depth 2.
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') {
      // The 257th nested opener makes the text fail before any recursion starts.
      if (++depth > kMaxDepth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}
}  // namespace

Json parse(std::string_view bytes) {
  // Both the depth refusal and malformed text are reported as dataCorrupted at the root path.
  if (!depthWithinBound(bytes)) failDecoding(Kind::dataCorrupted, Path());
  // With exceptions off, malformed text yields a discarded value rather than a thrown parse_error,
  // so one error kind covers both cases.
  Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) failDecoding(Kind::dataCorrupted, Path());
  return value;
}

// Strict UTF-8: it rejects stray continuation bytes, truncated sequences, overlong forms,
// surrogates and code points above U+10FFFF.
bool isValidUTF8(std::string_view s) noexcept {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    // Leads 0xC0 and 0xC1 would only start overlong two-byte forms, and 0xF5 and above would
    // exceed U+10FFFF, so they fall to the else branch.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Examples: E0 80 80 decodes to 0, below 0x800, so it is overlong; ED A0 80 gives 0xD800, a
    // surrogate; F4 90 80 80 gives 0x110000, out of range.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// Returns the first reason found in a depth-first walk, or nullptr when the whole tree can be
// written.
const char* unencodable(const Json& value) noexcept {
  switch (value.type()) {
    case Json::value_t::number_float:
      return std::isfinite(value.get_ref<const double&>()) ? nullptr : "a number is not finite";
    case Json::value_t::string:
      return isValidUTF8(value.get_ref<const std::string&>()) ? nullptr : "a string is not valid UTF-8";
    case Json::value_t::object:
      for (const auto& [key, member] : value.items()) {
        if (!isValidUTF8(key)) return "a key is not valid UTF-8";
        if (const char* why = unencodable(member)) return why;
      }
      return nullptr;
    case Json::value_t::array:
      for (const auto& element : value)
        if (const char* why = unencodable(element)) return why;
      return nullptr;
    case Json::value_t::discarded:
      return "a value is missing";
    default:
      return nullptr;
  }
}

// Example: 0.1f widens to 0.100000001490116..., but to_chars gives "0.1" and reading that as a
// double gives 0.1, so the JSON reads 0.1. If to_chars fails, d keeps the widened value.
Json floatNumber(float value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  double d = static_cast<double>(value);
  // to_chars gives the shortest text that reads back as the same float; reading that text as a
  // double gives the double nearest to it, which the JSON writer prints as that same short text.
  if (res.ec == std::errc()) std::from_chars(buf, res.ptr, d);
  // Integral values below 2^53 in magnitude convert exactly and are written as integers, so 3.0f
  // becomes 3.
  if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) return Json(static_cast<std::int64_t>(d));
  return Json(d);
}

// ---------------- path ----------------

std::string Path::text() const {
  // The parent chain is collected leaf first and then read root first. A key, items, index 2 and
  // key id give "items[2].id"; empty keys, such as the root's, add nothing.
  std::vector<const Path*> chain;
  for (const Path* p = this; p; p = p->parent_) chain.push_back(p);
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Path& p = **it;
    if (p.isIndex_) {
      out += '[' + std::to_string(p.index_) + ']';
    } else if (!p.key_.empty()) {
      if (!out.empty()) out += '.';
      out += p.key_;
    }
  }
  return out;
}

void failDecoding(DecodingError::Kind kind, const Path& path) { throw DecodingError(kind, path.text()); }

void failEncoding(const Path& path) { throw EncodingError(path.text()); }

// ---------------- value coders ----------------

std::string Coder<std::string>::decode(const Json& value, const Path& path) {
  // A non-string is a typeMismatch, while a string whose bytes are not valid UTF-8 is
  // dataCorrupted.
  if (!value.is_string()) failDecoding(Kind::typeMismatch, path);
  const auto& text = value.get_ref<const std::string&>();
  if (!isValidUTF8(text)) failDecoding(Kind::dataCorrupted, path);
  return text;
}

Json Coder<std::string>::encode(const std::string& value, const Path& path) {
  if (!isValidUTF8(value)) failEncoding(path);
  return Json(value);
}

bool Coder<bool>::decode(const Json& value, const Path& path) {
  if (!value.is_boolean()) failDecoding(Kind::typeMismatch, path);
  return value.get<bool>();
}

// Examples: 7 and 7.0 give 7, 7.5 gives nothing, and an unsigned 2^63 gives nothing because it
// exceeds the int64 maximum.
std::optional<std::int64_t> exactInt64(const Json& number) noexcept {
  switch (number.type()) {
    case Json::value_t::number_integer:
      return number.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      const auto u = number.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return static_cast<std::int64_t>(u);
    }
    case Json::value_t::number_float: {
      const double d = number.get<double>();
      // Integral values written with a point or exponent count; [-2^63, 2^63) are exact doubles.
      if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
      return static_cast<std::int64_t>(d);
    }
    default:
      return std::nullopt;
  }
}

std::int64_t decodeInt64(const Json& value, const Path& path) {
  if (auto n = exactInt64(value)) return *n;
  // failDecoding always throws, so control never reaches the end without a value.
  failDecoding(Kind::typeMismatch, path);
}

double Coder<double>::decode(const Json& value, const Path& path) {
  if (!value.is_number()) failDecoding(Kind::typeMismatch, path);
  // is_number also accepts integers, which convert to the nearest double.
  const double d = value.get<double>();
  if (!std::isfinite(d)) failDecoding(Kind::typeMismatch, path);
  return d;
}

Json Coder<double>::encode(double value, const Path& path) {
  if (!std::isfinite(value)) failEncoding(path);
  return Json(value);
}

float Coder<float>::decode(const Json& value, const Path& path) {
  const double d = Coder<double>::decode(value, path);
  // A magnitude above the float maximum, such as 1e39, would become infinity when narrowed, so it
  // is refused.
  if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) failDecoding(Kind::typeMismatch, path);
  return static_cast<float>(d);
}

Json Coder<float>::encode(float value, const Path& path) {
  if (!std::isfinite(value)) failEncoding(path);
  return floatNumber(value);
}

}  // namespace mobrix::jsoncoding
