// Result maps: the JSON object every generated result type keeps, the builders, the lenient read
// rules and the field descriptions that let the client check an answer before it is read.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "mobrix/graphql/field.hpp"

namespace mobrix::graphql {

using ResultMap = nlohmann::json;

struct ResultPair {
  std::string_view key;
  nlohmann::json value;  // null for an absent value
};

// A JSON object holding exactly the given members, in one step. Distinct keys are guaranteed by
// the generator; a repeated key keeps the later value.
nlohmann::json makeResultMap(std::span<ResultPair> pairs);

// Inserts or replaces the member under key; returns the previous value, if there was one.
std::optional<nlohmann::json> resultMapUpdateValue(nlohmann::json& map, nlohmann::json value, std::string_view key);

// What a selected field's value is, for the completeness check of an answer.
enum class ResultValueKind : std::uint8_t { string, integer, floating, boolean, enumeration, object };

struct FieldDescription;
using FieldDescriptions = std::span<const FieldDescription>;

// One selected field: its name, its arguments as the document writes them ("where: $var"), its
// GraphQL output type in schema notation ("[PassbookTx!]", "String!"), the kind of its innermost
// value, and for objects the nested type's own descriptions.
struct FieldDescription {
  std::string_view name;
  std::string_view arguments;
  std::string_view type;
  ResultValueKind kind;
  FieldDescriptions (*nested)();
};

// The path ("vehicle.model.id", "passbook[0].createdAt") of the first field that the selection
// marks non-null but that is missing, null or of another kind in the given object; std::nullopt
// when there is none. A value that is not an object gives the path "data".
std::optional<std::string> findMissingNonNullField(FieldDescriptions fields, const nlohmann::json& object);

namespace detail {
template <class T>
struct IsResultVector : std::false_type {};
template <class U, class A>
struct IsResultVector<std::vector<U, A>> : std::true_type {};
template <class T>
struct IsResultOptional : std::false_type {};
template <class U>
struct IsResultOptional<std::optional<U>> : std::true_type {};

// The lenient read of one JSON value as T; std::nullopt when the value is of another kind.
template <class T>
std::optional<T> decodeResult(const nlohmann::json& j) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (j.is_string()) return j.get_ref<const std::string&>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (j.is_boolean()) return j.get<bool>();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    if (j.is_number_integer() && !j.is_number_unsigned()) return j.get<std::int64_t>();
    if (j.is_number_unsigned() && j.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(j.get<std::uint64_t>());
  } else if constexpr (std::is_same_v<T, double>) {
    if (j.is_number()) return j.get<double>();  // integers read as floats too
  } else if constexpr (IsResultOptional<T>::value) {
    // An element of a list whose elements may be null.
    if (j.is_null()) return T(std::nullopt);
    if (auto v = decodeResult<typename T::value_type>(j)) return T(std::move(*v));
  } else if constexpr (IsResultVector<T>::value) {
    if (!j.is_array()) return std::nullopt;
    T out;
    out.reserve(j.size());
    for (const auto& element : j) {
      auto v = decodeResult<typename T::value_type>(element);
      if (!v) return std::nullopt;
      out.push_back(std::move(*v));
    }
    return out;
  } else if constexpr (requires { T::possibleTypes(); }) {
    if (j.is_object()) return T(nlohmann::json(j));
  } else {
    static_assert(requires { T::fromJSON(j); }, "not a GraphQL result value");
    return T::fromJSON(j);
  }
  return std::nullopt;
}

template <class T>
nlohmann::json encodeResult(const T& v) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> ||
                std::is_same_v<T, double>) {
    return nlohmann::json(v);
  } else if constexpr (IsResultOptional<T>::value) {
    return v ? encodeResult(*v) : nlohmann::json(nullptr);
  } else if constexpr (IsResultVector<T>::value) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& element : v) out.push_back(encodeResult(element));
    return out;
  } else if constexpr (requires { T::possibleTypes(); }) {
    return v.resultMap();
  } else {
    return nlohmann::json(std::string(v.rawValue()));
  }
}
}  // namespace detail

// ---- accessor templates (one per value kind; every generated result field calls these) ----

// Absent when the key is missing, the value null, or of another kind.
template <class T>
[[gnu::noinline]] std::optional<T> getResultField(const nlohmann::json& map, std::string_view key) {
  if (!map.is_object()) return std::nullopt;
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return std::nullopt;
  return detail::decodeResult<T>(*it);
}

[[noreturn]] void throwRequiredResultMisuse(std::string_view key);

// A non-null field: the client checks answers (findMissingNonNullField) and the memberwise
// initialiser writes every field, so only a map the caller put together by hand can lack it.
template <class T>
[[gnu::noinline]] T getRequiredResultField(const nlohmann::json& map, std::string_view key) {
  if (auto v = getResultField<T>(map, key)) return std::move(*v);
  throwRequiredResultMisuse(key);
}

template <class T>
[[gnu::noinline]] void setResultField(nlohmann::json& map, std::string_view key, const T& value) {
  resultMapUpdateValue(map, detail::encodeResult(value), key);
}

// Reads the field, lets f change it, and writes it back however f ends (also by throwing).
template <class T, class Read>
[[gnu::noinline]] void modifyResultField(nlohmann::json& map, std::string_view key, Read read, ValueModifier<T> f) {
  struct WriteBack {
    nlohmann::json& map;
    std::string_view key;
    T value;
    ~WriteBack() { setResultField<T>(map, key, value); }
  } back{map, key, read(map, key)};
  f(back.value);
}

template <class T>
nlohmann::json resultValue(const T& value) {
  return detail::encodeResult(value);
}

}  // namespace mobrix::graphql
