// JSONValue: any JSON value, decoded into a tagged union and read through typed getters.
//
//   auto v = nlohmann::json::parse(text).get<mobrix::JSONValue>();
//   if (auto n = v.intValue()) ...
//
// Decoding tries, in order: an integer (a number that is exactly a 64-bit signed integer,
// 7 and 7.0 alike), a boolean, a string, a double (any other number), an object, an array, null.
// Getters answer only for their own case; there is no conversion between cases (an integer is not
// a double). A JSONValue can be decoded, not encoded.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "mobrix/backend/json_decoding_error.hpp"

namespace mobrix {

class JSONValue {
 public:
  using Dictionary = std::map<std::string, JSONValue>;
  using Array = std::vector<JSONValue>;
  enum class Case { integer, double_, string, bool_, dictionary, array, nil };

  // The cases. (A keyword case name takes a trailing underscore.)
  static JSONValue integer(std::int64_t value) { return JSONValue(std::in_place_index<0>, value); }
  static JSONValue double_(double value) { return JSONValue(std::in_place_index<1>, value); }
  static JSONValue string(std::string value) { return JSONValue(std::in_place_index<2>, std::move(value)); }
  static JSONValue bool_(bool value) { return JSONValue(std::in_place_index<3>, value); }
  static JSONValue dictionary(Dictionary value) { return JSONValue(std::in_place_index<4>, std::move(value)); }
  static JSONValue array(Array value) { return JSONValue(std::in_place_index<5>, std::move(value)); }
  static JSONValue nil() { return JSONValue(); }

  // nil. Written out rather than defaulted: the Dictionary's std::pair asks whether JSONValue is
  // default-constructible while the class is still being defined, and clang, unlike g++, keeps
  // the "no" it gives for a defaulted constructor whose member initialiser it has not read yet;
  // nlohmann's get<JSONValue>() then finds no way to make one.
  JSONValue() noexcept : value_(std::in_place_index<6>) {}

  Case kind() const { return static_cast<Case>(value_.index()); }

  // Each getter answers its own case's payload, absent for every other case.
  std::optional<std::int64_t> intValue() const { return get<0>(); }
  std::optional<double> double_() const { return get<1>(); }
  std::optional<std::string> string() const { return get<2>(); }
  std::optional<bool> bool_() const { return get<3>(); }
  std::optional<Dictionary> dictionary() const { return get<4>(); }
  std::optional<Array> array() const { return get<5>(); }
  bool isNil() const { return value_.index() == 6; }

  friend bool operator==(const JSONValue&, const JSONValue&) = default;

 private:
  using Storage = std::variant<std::int64_t, double, std::string, bool, Dictionary, Array, std::monostate>;
  // The payload goes straight into its place: no temporary variant to move from and destroy (which
  // also gave g++ -O3 false "may be used uninitialized" warnings about the alternatives such a
  // temporary never held).
  template <std::size_t I, class T>
  JSONValue(std::in_place_index_t<I> index, T&& payload) : value_(index, std::forward<T>(payload)) {}
  template <std::size_t I>
  std::optional<std::variant_alternative_t<I, Storage>> get() const {
    if (auto* p = std::get_if<I>(&value_)) return *p;
    return std::nullopt;
  }
  Storage value_;
};

// Decodes any JSON value (through nlohmann's get<JSONValue>() as well). Throws
// JSONDecodingError (dataCorrupted, "Could not find reasonable type to map to JSONValue") when a
// value fits no case (a binary or discarded value, or nesting deeper than 256 levels).
void from_json(const nlohmann::json& json, JSONValue& value);

}  // namespace mobrix
