// Input value maps: what every generated GraphQL input type stores (graphQLMap), the typed entries
// they hold, the builders, and the one accessor template per value kind that every generated
// input field calls.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "mobrix/response.hpp"
#include "mobrix/error.hpp"
#include "mobrix/graphql/field.hpp"

namespace mobrix::graphql {

// Errors of building the JSON form of input values (nothing is sent after one of them).
inline constexpr const char* kInputEncodingErrorDomain = "mobrix.graphql.input";
enum InputEncodingErrorCode : long long {
  nonFiniteNumber = 1,  // NaN or an infinity
  invalidUtf8 = 2,      // a text (value or key) that is not valid UTF-8
};

namespace detail {
struct EncodeFailure {
  long long code = 0;
  std::string key;  // the innermost key under which the bad value sat
};
}  // namespace detail

// Identifies the C++ type of a boxed value (an enum, a list of some element type, an input type)
// and knows how to write it as JSON.
struct ValueTypeInfo {
  bool (*encode)(const void* value, nlohmann::json& out, detail::EncodeFailure& failure);
};

template <class T>
const ValueTypeInfo& valueTypeInfo();

// One entry of an input value map: no value, explicit null, or one typed value. Texts, integers,
// floats and booleans are held in place; enums, lists and input objects in shared immutable boxes
// tagged with their exact type.
class InputEntry {
 public:
  InputEntry() noexcept = default;  // no value
  static InputEntry none() noexcept { return InputEntry(); }
  static InputEntry null() noexcept {
    InputEntry e;
    e.value_ = nullptr;
    return e;
  }
  // A value of type T: std::string, std::int64_t, double, bool, a schema enum, a std::vector of
  // values, or an input type.
  template <class T>
  static InputEntry value(T v) {
    InputEntry e;
    if constexpr (isInPlace<T>) {
      e.value_ = std::move(v);
    } else {
      e.value_ = Boxed{&valueTypeInfo<T>(), std::make_shared<const T>(std::move(v))};
    }
    return e;
  }
  static InputEntry value(const char* text) { return value(std::string(text)); }
  // The entry a field in the given state is stored as.
  template <class T>
  static InputEntry fromField(Field<T> field) {
    switch (field.state()) {
      case FieldState::notGiven: return none();
      case FieldState::null: return null();
      case FieldState::value: break;
    }
    InputEntry e;
    std::shared_ptr<T> box = std::move(field).takeBox();
    if constexpr (isInPlace<T>) {
      if (box.use_count() == 1) e.value_ = std::move(*box);
      else e.value_ = *box;
    } else {
      e.value_ = Boxed{&valueTypeInfo<T>(), std::shared_ptr<const void>(std::move(box))};
    }
    return e;
  }

  bool hasValue() const noexcept { return value_.index() != 0; }
  bool isNull() const noexcept { return std::holds_alternative<std::nullptr_t>(value_); }

  // The held value when it is exactly of type T, else nullptr.
  template <class T>
  const T* get() const noexcept {
    if constexpr (isInPlace<T>) {
      return std::get_if<T>(&value_);
    } else {
      const Boxed* b = std::get_if<Boxed>(&value_);
      return b && b->type == &valueTypeInfo<T>() ? static_cast<const T*>(b->value.get()) : nullptr;
    }
  }
  // The field state this entry reads as for a field of type T (another type reads as not given).
  template <class T>
  Field<T> toField() const {
    if (isNull()) return Field<T>::null();
    if constexpr (isInPlace<T>) {
      if (const T* v = std::get_if<T>(&value_)) return Field<T>(*v);
    } else {
      const Boxed* b = std::get_if<Boxed>(&value_);
      if (b && b->type == &valueTypeInfo<T>())
        return Field<T>::shared(std::const_pointer_cast<T>(std::static_pointer_cast<const T>(b->value)));
    }
    return Field<T>::notGiven();
  }

  // Low-level access for the accessor cores: a boxed value with its type tag.
  static InputEntry boxed(const ValueTypeInfo* type, std::shared_ptr<const void> value) {
    InputEntry e;
    e.value_ = Boxed{type, std::move(value)};
    return e;
  }
  const ValueTypeInfo* boxType() const noexcept {
    const Boxed* b = std::get_if<Boxed>(&value_);
    return b ? b->type : nullptr;
  }
  const std::shared_ptr<const void>* box() const noexcept {
    const Boxed* b = std::get_if<Boxed>(&value_);
    return b ? &b->value : nullptr;
  }

  // Writes the JSON form; false (with the reason) for a non-finite number or invalid UTF-8.
  // An entry without value writes nothing and reports true; callers leave such entries out.
  bool encode(nlohmann::json& out, detail::EncodeFailure& failure) const;

 template <class T>
  static constexpr bool isInPlace = std::is_same_v<T, std::string> || std::is_same_v<T, std::int64_t> ||
                                    std::is_same_v<T, double> || std::is_same_v<T, bool>;

 private:
  struct Boxed {
    const ValueTypeInfo* type;
    std::shared_ptr<const void> value;
  };
  std::variant<std::monostate, std::nullptr_t, std::string, std::int64_t, double, bool, Boxed> value_;
};

struct StringKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using InputMap = std::unordered_map<std::string, InputEntry, StringKeyHash, std::equal_to<>>;

struct InputPair {
  std::string_view key;
  InputEntry entry;
};

// Builds a map holding exactly the given entries, sized once. The generator guarantees distinct
// keys; should one repeat, the later entry wins (this never aborts).
InputMap makeInputMap(std::span<InputPair> pairs);
InputMap makeInputMap(std::initializer_list<InputPair> pairs);

// Inserts or replaces the entry under key; returns the entry that was there, if any.
std::optional<InputEntry> inputMapUpdateValue(InputMap& map, InputEntry entry, std::string_view key);

// The JSON object of a map: one member per entry that holds something. Fails on a non-finite
// number or invalid UTF-8 anywhere inside.
Response<nlohmann::json> inputMapToJSON(const InputMap& map);

// ---- accessor templates (one per value kind; every generated field calls these) ----
// Texts, integers, floats and booleans have out-of-line specialisations; enums, lists and input
// objects go through a small type-erased core, so that each generated accessor stays one call.

namespace detail {
std::shared_ptr<const void> getBoxed(const InputMap& map, std::string_view key, const ValueTypeInfo* type,
                                     FieldState& state);
void setBoxed(InputMap& map, std::string_view key, FieldState state, const ValueTypeInfo* type,
              std::shared_ptr<const void> box);
// Reads the state and box under key (another type reads as not given), lets change alter them, and
// stores the result back however change ends.
void modifyBoxed(InputMap& map, std::string_view key, const ValueTypeInfo* type,
                 FunctionRef<void(FieldState&, std::shared_ptr<const void>&)> change);
const void* getRequiredBoxed(const InputMap& map, std::string_view key, const ValueTypeInfo* type);
}  // namespace detail

// Kept out of line (one copy per value type), so that each generated accessor is a plain call.
#define MOBRIX_GRAPHQL_ACCESSOR [[gnu::noinline]]

template <class T>
MOBRIX_GRAPHQL_ACCESSOR Field<T> getInputField(const InputMap& map, std::string_view key) {
  FieldState state = FieldState::notGiven;
  std::shared_ptr<const void> box = detail::getBoxed(map, key, &valueTypeInfo<T>(), state);
  return Field<T>::fromState(state, std::const_pointer_cast<T>(std::static_pointer_cast<const T>(std::move(box))));
}

template <class T>
MOBRIX_GRAPHQL_ACCESSOR void setInputField(InputMap& map, std::string_view key, Field<T>&& value) {
  FieldState state = value.state();
  detail::setBoxed(map, key, state, &valueTypeInfo<T>(), std::move(value).takeBox());
}

// Reads the field, lets f change it, and writes the state back however f ends (also by throwing).
template <class T>
MOBRIX_GRAPHQL_ACCESSOR void modifyInputField(InputMap& map, std::string_view key, FieldModifier<T> f) {
  detail::modifyBoxed(map, key, &valueTypeInfo<T>(), [f](FieldState& state, std::shared_ptr<const void>& box) {
    struct WriteBack {
      FieldState& state;
      std::shared_ptr<const void>& box;
      Field<T> field;
      ~WriteBack() {
        state = field.state();
        box = std::move(field).takeBox();
      }
    } back{state, box, Field<T>::fromState(state, std::const_pointer_cast<T>(std::static_pointer_cast<const T>(box)))};
    f(back.field);
  });
}

[[noreturn]] void throwRequiredFieldMisuse(std::string_view key);

template <class T>
MOBRIX_GRAPHQL_ACCESSOR T getRequiredInputField(const InputMap& map, std::string_view key) {
  return *static_cast<const T*>(detail::getRequiredBoxed(map, key, &valueTypeInfo<T>()));
}

template <class T>
MOBRIX_GRAPHQL_ACCESSOR void setRequiredInputField(InputMap& map, std::string_view key, T&& value) {
  detail::setBoxed(map, key, FieldState::value, &valueTypeInfo<T>(), std::make_shared<const T>(std::move(value)));
}

template <class T>
MOBRIX_GRAPHQL_ACCESSOR void modifyRequiredInputField(InputMap& map, std::string_view key, ValueModifier<T> f) {
  struct WriteBack {
    InputMap& map;
    std::string_view key;
    T value;
    ~WriteBack() { setRequiredInputField<T>(map, key, std::move(value)); }
  } writeBack{map, key, getRequiredInputField<T>(map, key)};
  f(writeBack.value);
}

#define MOBRIX_GRAPHQL_IN_PLACE_ACCESSORS(T)                                                   \
  template <>                                                                                  \
  Field<T> getInputField<T>(const InputMap& map, std::string_view key);                        \
  template <>                                                                                  \
  void setInputField<T>(InputMap & map, std::string_view key, Field<T> && value);              \
  template <>                                                                                  \
  void modifyInputField<T>(InputMap & map, std::string_view key, FieldModifier<T> f);          \
  template <>                                                                                  \
  T getRequiredInputField<T>(const InputMap& map, std::string_view key);                       \
  template <>                                                                                  \
  void setRequiredInputField<T>(InputMap & map, std::string_view key, T && value);             \
  template <>                                                                                  \
  void modifyRequiredInputField<T>(InputMap & map, std::string_view key, ValueModifier<T> f);
MOBRIX_GRAPHQL_IN_PLACE_ACCESSORS(std::string)
MOBRIX_GRAPHQL_IN_PLACE_ACCESSORS(std::int64_t)
MOBRIX_GRAPHQL_IN_PLACE_ACCESSORS(double)
MOBRIX_GRAPHQL_IN_PLACE_ACCESSORS(bool)
#undef MOBRIX_GRAPHQL_IN_PLACE_ACCESSORS

// ---- JSON form of typed values ----

namespace detail {
bool encodeText(std::string_view text, nlohmann::json& out, EncodeFailure& failure);
bool encodeNumber(double value, nlohmann::json& out, EncodeFailure& failure);
bool encodeInputMapInto(const InputMap& map, nlohmann::json& out, EncodeFailure& failure);
Error encodeError(const EncodeFailure& failure);

template <class T>
struct IsVector : std::false_type {};
template <class U, class A>
struct IsVector<std::vector<U, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class U>
struct IsOptional<std::optional<U>> : std::true_type {};

template <class T>
bool encodeTyped(const T& v, nlohmann::json& out, EncodeFailure& failure) {
  if constexpr (std::is_same_v<T, std::string>) {
    return encodeText(v, out, failure);
  } else if constexpr (std::is_same_v<T, bool>) {
    out = v;
    return true;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    out = v;
    return true;
  } else if constexpr (std::is_same_v<T, double>) {
    return encodeNumber(v, out, failure);
  } else if constexpr (IsVector<T>::value) {
    out = nlohmann::json::array();
    auto& array = out.get_ref<nlohmann::json::array_t&>();
    array.reserve(v.size());
    for (const auto& element : v) {
      array.emplace_back();
      if (!encodeTyped(element, array.back(), failure)) return false;
    }
    return true;
  } else if constexpr (IsOptional<T>::value) {
    if (!v) {
      out = nullptr;
      return true;
    }
    return encodeTyped(*v, out, failure);
  } else if constexpr (requires { v.graphQLMap; }) {
    return encodeInputMapInto(v.graphQLMap, out, failure);
  } else {
    static_assert(requires { v.rawValue(); }, "not a GraphQL input value");
    return encodeText(v.rawValue(), out, failure);
  }
}
}  // namespace detail

template <class T>
const ValueTypeInfo& valueTypeInfo() {
  static const ValueTypeInfo info{[](const void* value, nlohmann::json& out, detail::EncodeFailure& failure) {
    return detail::encodeTyped(*static_cast<const T*>(value), out, failure);
  }};
  return info;
}

// The JSON form of one input value (an input object, a list, an enum, a scalar).
template <class T>
Response<nlohmann::json> inputValueToJSON(const T& value) {
  try {
    nlohmann::json out;
    detail::EncodeFailure failure;
    if (!detail::encodeTyped(value, out, failure)) return Response<nlohmann::json>::error(detail::encodeError(failure));
    return Response<nlohmann::json>::object(std::move(out));
  } catch (const std::exception&) {
    return Response<nlohmann::json>::error(Error(kInputEncodingErrorDomain, 0, "The GraphQL input could not be encoded."));
  }
}

}  // namespace mobrix::graphql
