#include "mobrix/backend/internal/json_coding.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace mobrix {

namespace {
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
  if (kind_ == Kind::keyNotFound || kind_ == Kind::valueNotFound)
    return Error("NSCocoaErrorDomain", 4865, "The data couldn\xE2\x80\x99t be read because it is missing.");
  return Error("NSCocoaErrorDomain", 4864,
               "The data couldn\xE2\x80\x99t be read because it isn\xE2\x80\x99t in the correct format.");
}

}  // namespace mobrix

namespace mobrix::jsoncoding {

namespace {
using Kind = DecodingError::Kind;
constexpr std::size_t kMaxDepth = 256;

[[noreturn]] void fail(Kind kind, const std::string& path) { throw DecodingError(kind, path); }

// Refuses nesting deeper than kMaxDepth before the recursive parser sees it.
bool depthWithinBound(std::string_view text) {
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
      if (++depth > kMaxDepth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}
}  // namespace

Json parse(std::string_view bytes) {
  if (!depthWithinBound(bytes)) fail(Kind::dataCorrupted, "");
  Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) fail(Kind::dataCorrupted, "");
  return value;
}

std::string asString(const Json& v, const std::string& path) {
  if (!v.is_string()) fail(Kind::typeMismatch, path);
  return v.get_ref<const std::string&>();
}

std::int64_t asInt(const Json& v, const std::string& path) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) fail(Kind::typeMismatch, path);
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Integral values written with a point or exponent are taken; fractions never are.
    if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
      return static_cast<std::int64_t>(d);
  }
  fail(Kind::typeMismatch, path);
}

bool asBool(const Json& v, const std::string& path) {
  if (!v.is_boolean()) fail(Kind::typeMismatch, path);
  return v.get<bool>();
}

double asDouble(const Json& v, const std::string& path) {
  if (!v.is_number()) fail(Kind::typeMismatch, path);
  return v.get<double>();
}

ObjectReader::ObjectReader(const Json& value, std::string path) : object_(&value), path_(std::move(path)) {
  if (!value.is_object()) fail(Kind::typeMismatch, path_);
}

std::string ObjectReader::pathOf(std::string_view key) const {
  return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

const Json* ObjectReader::find(std::string_view key) const {
  auto it = object_->find(key);
  if (it == object_->end() || it->is_null()) return nullptr;
  return &*it;
}

const Json& ObjectReader::required(std::string_view key) const {
  auto it = object_->find(key);
  if (it == object_->end()) fail(Kind::keyNotFound, pathOf(key));
  if (it->is_null()) fail(Kind::valueNotFound, pathOf(key));
  return *it;
}

std::string ObjectReader::requiredString(std::string_view key) const { return asString(required(key), pathOf(key)); }
std::optional<std::string> ObjectReader::optionalString(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return std::nullopt;
  return asString(*v, pathOf(key));
}
std::int64_t ObjectReader::requiredInt(std::string_view key) const { return asInt(required(key), pathOf(key)); }
std::optional<std::int64_t> ObjectReader::optionalInt(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return std::nullopt;
  return asInt(*v, pathOf(key));
}
bool ObjectReader::requiredBool(std::string_view key) const { return asBool(required(key), pathOf(key)); }
std::optional<bool> ObjectReader::optionalBool(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return std::nullopt;
  return asBool(*v, pathOf(key));
}
double ObjectReader::requiredDouble(std::string_view key) const { return asDouble(required(key), pathOf(key)); }
std::optional<double> ObjectReader::optionalDouble(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return std::nullopt;
  return asDouble(*v, pathOf(key));
}
std::optional<float> ObjectReader::optionalFloat(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return std::nullopt;
  const double d = asDouble(*v, pathOf(key));
  if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) fail(Kind::typeMismatch, pathOf(key));
  return static_cast<float>(d);
}

ObjectReader ObjectReader::requiredObject(std::string_view key) const {
  return ObjectReader(required(key), pathOf(key));
}
std::optional<ObjectReader> ObjectReader::optionalObject(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return std::nullopt;
  return ObjectReader(*v, pathOf(key));
}

Json floatNumber(float value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  double d = static_cast<double>(value);
  // to_chars gives the shortest text that reads back as the same float; reading that text as a
  // double gives the double nearest to it, which the JSON writer prints as that same short text.
  if (res.ec == std::errc()) std::from_chars(buf, res.ptr, d);
  if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) return Json(static_cast<std::int64_t>(d));
  return Json(d);
}

}  // namespace mobrix::jsoncoding
