// Result maps: the JSON object every generated result type keeps, the builders, the lenient read
// rules and the field descriptions that let the client check an answer before it is read.
//
// Only <nlohmann/json_fwd.hpp> is included: every JSON operation of the accessors is out of line.
// A host that builds or inspects result maps includes <nlohmann/json.hpp> itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "mobrix/graphql/field.hpp"

namespace mobrix::graphql {

using ResultMap = nlohmann::json;

// A template only so that this header needs no complete nlohmann::json; use ResultPair.
template <class Json = nlohmann::json>
struct BasicResultPair {
  std::string_view key;
  Json value;  // null for an absent value
};
using ResultPair = BasicResultPair<>;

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

class ResultObject;

namespace detail {
// The map of a nested object: the value inside its owner's map, shared with the owner rather
// than copied.
struct NestedResultMap {
  const ResultObject& owner;
  const nlohmann::json& value;
};
// The map a memberwise initialiser starts from: {"__typename": typeName}.
struct TypedResultMap {
  std::string_view typeName;
};
struct ResultAccess;
}  // namespace detail

// What every generated result type is: one result map and nothing else. Copies share the map; a
// write (a setter) copies it first when it is shared, so copies never see each other's changes.
class ResultObject {
 public:
  const nlohmann::json& resultMap() const noexcept { return *map_; }

  // A moved-from value keeps the map (copying the pointer is cheap), so it stays readable. Out of
  // line, so that the many result types share one copy of the reference counting.
  ResultObject(const ResultObject& other) noexcept;
  ResultObject(ResultObject&& other) noexcept;
  ResultObject& operator=(const ResultObject& other) noexcept;
  ResultObject& operator=(ResultObject&& other) noexcept;
  ~ResultObject();

 protected:
  explicit ResultObject(nlohmann::json&& map);  // takes the map as it is
  explicit ResultObject(detail::NestedResultMap map) noexcept;
  explicit ResultObject(detail::TypedResultMap map);

 private:
  friend struct detail::ResultAccess;
  std::shared_ptr<const nlohmann::json> map_;
};

// ---- reading and writing the maps (out of line: one copy of the JSON work for every type) ----

namespace detail {
struct ResultAccess {
  // The map to write into (copied first when shared, made an object when it is none); the member
  // under key, inserted as null when missing.
  static nlohmann::json& slot(ResultObject& object, std::string_view key);
};

// The value under key; nullptr when the map is no object, the key is missing or the value null.
const nlohmann::json* resultMember(const nlohmann::json& map, std::string_view key) noexcept;
bool resultIsNull(const nlohmann::json& value) noexcept;
bool resultIsObject(const nlohmann::json& value) noexcept;
std::optional<std::string> resultText(const nlohmann::json& value);
std::optional<std::int64_t> resultInteger(const nlohmann::json& value) noexcept;
std::optional<double> resultFloat(const nlohmann::json& value) noexcept;  // integers read as floats too
std::optional<bool> resultBool(const nlohmann::json& value) noexcept;
std::optional<std::size_t> resultArraySize(const nlohmann::json& value) noexcept;  // nullopt for no array
const nlohmann::json& resultArrayElement(const nlohmann::json& array, std::size_t index) noexcept;

void writeResultNull(nlohmann::json& out) noexcept;
void writeResultText(nlohmann::json& out, std::string_view text);
void writeResultInteger(nlohmann::json& out, std::int64_t value) noexcept;
void writeResultFloat(nlohmann::json& out, double value) noexcept;
void writeResultBool(nlohmann::json& out, bool value) noexcept;
void writeResultArray(nlohmann::json& out, std::size_t size);  // size nulls
nlohmann::json& resultArrayElement(nlohmann::json& array, std::size_t index) noexcept;
void writeResultCopy(nlohmann::json& out, const nlohmann::json& value);

[[noreturn]] void throwRequiredResultMisuse(std::string_view key);

// The lenient read of one JSON value as T; std::nullopt when the value is of another kind. A
// nested object shares owner's map.
template <class T>
std::optional<T> decodeResult(const ResultObject& owner, const nlohmann::json& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return resultText(value);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return resultInteger(value);
  } else if constexpr (std::is_same_v<T, double>) {
    return resultFloat(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return resultBool(value);
  } else if constexpr (IsOptional<T>::value) {
    // An element of a list whose elements may be null.
    if (resultIsNull(value)) return std::optional<T>(std::in_place);
    if (auto v = decodeResult<typename T::value_type>(owner, value)) return std::optional<T>(std::in_place, std::move(*v));
    return std::nullopt;
  } else if constexpr (IsVector<T>::value) {
    std::optional<std::size_t> size = resultArraySize(value);
    if (!size) return std::nullopt;
    T out;
    out.reserve(*size);
    for (std::size_t i = 0; i < *size; ++i) {
      auto v = decodeResult<typename T::value_type>(owner, resultArrayElement(value, i));
      if (!v) return std::nullopt;
      out.push_back(std::move(*v));
    }
    return out;
  } else if constexpr (std::is_base_of_v<ResultObject, T>) {
    if (!resultIsObject(value)) return std::nullopt;
    return T(NestedResultMap{owner, value});
  } else {
    static_assert(requires { T::fromJSON(value); }, "not a GraphQL result value");
    return T::fromJSON(value);
  }
}

template <class T>
void encodeResult(nlohmann::json& out, const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    writeResultText(out, value);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    writeResultInteger(out, value);
  } else if constexpr (std::is_same_v<T, double>) {
    writeResultFloat(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    writeResultBool(out, value);
  } else if constexpr (IsOptional<T>::value) {
    if (value) encodeResult(out, *value);
    else writeResultNull(out);
  } else if constexpr (IsVector<T>::value) {
    writeResultArray(out, value.size());
    std::size_t i = 0;
    for (const auto& element : value) encodeResult<typename T::value_type>(resultArrayElement(out, i++), element);
  } else if constexpr (std::is_base_of_v<ResultObject, T>) {
    writeResultCopy(out, value.resultMap());
  } else {
    writeResultText(out, value.rawValue());
  }
}
}  // namespace detail

// ---- accessor templates (every generated result field calls these) ----

// Absent when the key is missing, the value null, or of another kind.
template <class T>
std::optional<T> getResultField(const ResultObject& object, std::string_view key) {
  const nlohmann::json* value = detail::resultMember(object.resultMap(), key);
  if (value == nullptr) return std::nullopt;
  return detail::decodeResult<T>(object, *value);
}

// A non-null field: the client checks answers (findMissingNonNullField) and the memberwise
// initialiser writes every field, so only a map the caller put together by hand can lack it.
template <class T>
T getRequiredResultField(const ResultObject& object, std::string_view key) {
  if (auto v = getResultField<T>(object, key)) return std::move(*v);
  detail::throwRequiredResultMisuse(key);
}

template <class T>
void setResultField(ResultObject& object, std::string_view key, const T& value) {
  detail::encodeResult(detail::ResultAccess::slot(object, key), value);
}

// Reads the property (T is its type: std::optional for a nullable field), lets f change it, and
// writes it back however f ends (also by throwing).
template <class T>
void modifyResultField(ResultObject& object, std::string_view key, ValueModifier<T> f) {
  struct WriteBack {
    ResultObject& object;
    std::string_view key;
    T value;
    ~WriteBack() { setResultField<T>(object, key, value); }
  } back{object, key, [&]() -> T {
           if constexpr (detail::IsOptional<T>::value) return getResultField<typename T::value_type>(object, key);
           else return getRequiredResultField<T>(object, key);
         }()};
  f(back.value);
}

// The accessors of texts, numbers and flags (and lists of them) are compiled once, in the runtime
// (which expands this list with X = template); every generated result type calls those copies.
#define MOBRIX_GRAPHQL_RESULT_ACCESSORS_OF(X, T)                                                       \
  X std::optional<T> getResultField<T>(const ResultObject&, std::string_view);                         \
  X T getRequiredResultField<T>(const ResultObject&, std::string_view);                                \
  X void setResultField<T>(ResultObject&, std::string_view, const T&);                                 \
  X void setResultField<std::optional<T>>(ResultObject&, std::string_view, const std::optional<T>&);   \
  X void modifyResultField<T>(ResultObject&, std::string_view, ValueModifier<T>);                       \
  X void modifyResultField<std::optional<T>>(ResultObject&, std::string_view, ValueModifier<std::optional<T>>);
#define MOBRIX_GRAPHQL_RESULT_SCALAR_ACCESSORS_OF(X, T) \
  MOBRIX_GRAPHQL_RESULT_ACCESSORS_OF(X, T)              \
  MOBRIX_GRAPHQL_RESULT_ACCESSORS_OF(X, std::vector<T>) \
  MOBRIX_GRAPHQL_RESULT_ACCESSORS_OF(X, std::vector<std::optional<T>>)
#define MOBRIX_GRAPHQL_RESULT_SCALAR_ACCESSORS(X)              \
  MOBRIX_GRAPHQL_RESULT_SCALAR_ACCESSORS_OF(X, std::string)  \
  MOBRIX_GRAPHQL_RESULT_SCALAR_ACCESSORS_OF(X, std::int64_t) \
  MOBRIX_GRAPHQL_RESULT_SCALAR_ACCESSORS_OF(X, double)       \
  MOBRIX_GRAPHQL_RESULT_SCALAR_ACCESSORS_OF(X, bool)
MOBRIX_GRAPHQL_RESULT_SCALAR_ACCESSORS(extern template)

}  // namespace mobrix::graphql
