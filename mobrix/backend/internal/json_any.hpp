// JSONAny: a free-form JSON value kept as a tree of plain values (booleans, 64-bit integers,
// doubles, strings, JSONNull, lists and maps of them), for record fields whose shape the backend
// does not fix. Made only by decoding; encodes back to the same JSON. JSONNull stands for the
// JSON null; JSONCodingKey is a key made from any string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "mobrix/backend/internal/json_coding.hpp"
#include "mobrix/backend/json_decoding_error.hpp"

namespace mobrix {

struct JSONNull {
  friend bool operator==(const JSONNull&, const JSONNull&) { return true; }
};

// Throws JSONDecodingError (typeMismatch, "Wrong type for JSONNull") unless the value is null.
void from_json(const nlohmann::json& json, JSONNull& value);
void to_json(nlohmann::json& json, const JSONNull& value);

class JSONCodingKey {
 public:
  explicit JSONCodingKey(std::string key) : key(std::move(key)) {}
  // Always succeeds.
  static std::optional<JSONCodingKey> fromString(std::string key) { return JSONCodingKey(std::move(key)); }
  // Always yields nothing: these keys are never integers.
  static std::optional<JSONCodingKey> fromInt(int) { return std::nullopt; }
  const std::string& stringValue() const { return key; }
  std::optional<int> intValue() const { return std::nullopt; }

  std::string key;
};

class JSONAny {
 public:
  struct Value;
  using List = std::vector<Value>;
  using Map = std::map<std::string, Value>;
  struct Value : std::variant<bool, std::int64_t, double, std::string, JSONNull, List, Map> {
    using variant::variant;
  };

  const Value& value() const { return value_; }

  // Decoding: an array becomes a List, an object a Map (a later member of the same name replaces
  // an earlier one), true/false a bool, a number that is exactly a 64-bit signed integer an
  // int64_t, any other number a double, a string a string, null a JSONNull. Throws
  // JSONDecodingError (typeMismatch, "Cannot decode JSONAny") for anything else (a binary or
  // discarded value, or nesting deeper than 256 levels).
  static JSONAny decode(const nlohmann::json& json);
  // Throws EncodingError for a NaN or infinite double or a text (value or key) that is not valid
  // UTF-8: JSON cannot hold them.
  nlohmann::json encode() const;

 private:
  friend struct jsoncoding::Coder<JSONAny>;
  explicit JSONAny(Value value) : value_(std::move(value)) {}
  Value value_;
};

// A record field of free-form JSON. Errors name the path down into the value.
template <>
struct jsoncoding::Coder<JSONAny> {
  static constexpr bool takesNull = true;
  static JSONAny decode(const nlohmann::json& value, const Path& path);
  static nlohmann::json encode(const JSONAny& value, const Path& path);
};

}  // namespace mobrix

template <>
struct std::hash<mobrix::JSONNull> {
  std::size_t operator()(const mobrix::JSONNull&) const noexcept { return 0; }
};

// JSONAny has no empty state, so nlohmann constructs it through this serializer:
// json.get<JSONAny>(), json.get<std::vector<JSONAny>>() and json = any all work.
template <>
struct nlohmann::adl_serializer<mobrix::JSONAny> {
  static mobrix::JSONAny from_json(const nlohmann::json& json) { return mobrix::JSONAny::decode(json); }
  static void to_json(nlohmann::json& json, const mobrix::JSONAny& any) { json = any.encode(); }
};
