// Input value maps: what every generated GraphQL input type stores (graphQLMap), the typed entries
// they hold, the builders, and the accessors that every generated input field calls.
//
// Only <nlohmann/json_fwd.hpp> is included: the JSON form of a map is built out of line, and a host
// that reads a Response<nlohmann::json> includes <nlohmann/json.hpp> itself.
#pragma once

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

#include <nlohmann/json_fwd.hpp>

#include "mobrix/error.hpp"
#include "mobrix/graphql/field.hpp"
#include "mobrix/response.hpp"

namespace mobrix::graphql {

// Errors of building the JSON form of input values (nothing is sent after one of them).
inline constexpr const char* kInputEncodingErrorDomain = "mobrix.graphql.input";
enum InputEncodingErrorCode : long long {
  nonFiniteNumber = 1,  // NaN or an infinity
  invalidUtf8 = 2,      // a text (value or key) that is not valid UTF-8
};

class InputEntry;
namespace detail {
struct EncodeFailure {
  long long code = 0;
  std::string key;  // the innermost key under which the bad value sat
};
}  // namespace detail

struct StringKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using InputMap = std::unordered_map<std::string, InputEntry, StringKeyHash, std::equal_to<>>;

enum class ValueKind : std::uint8_t { text, integer, floating, boolean, enumeration, list, object };

// The descriptor of one C++ value type an input map can hold: a text, number or flag, a schema
// enum, a std::vector of values (elements std::optional or not), or an input type. Its address is
// the type's tag in the map, so that a getter returns only values of its own field type; its data
// lets one routine write any value as JSON. There is one per type in the whole program:
// valueTypeInfo<T>() is instantiated where the type is generated (the scalars and their lists in the
// runtime), nowhere else.
struct ValueTypeInfo {
  ValueKind kind;
  // list: the element type, and whether elements are std::optional (absent ones are written null)
  const ValueTypeInfo& (*element)() = nullptr;
  bool optionalElements = false;
  std::size_t (*size)(const void* list) = nullptr;
  // Calls visit with each element in order (nullptr for an absent one) while it returns true;
  // false when a visit did.
  bool (*forEach)(const void* list, void* context, bool (*visit)(void* context, const void* element)) = nullptr;
  // enumeration: the raw text; object: the input map
  std::string_view (*rawValue)(const void* value) = nullptr;
  const InputMap& (*inputMap)(const void* value) = nullptr;
  // A new box holding the value moved out of the given one; for the kinds held in place (texts,
  // numbers, flags), also one holding a copy.
  std::shared_ptr<void> (*moveIntoBox)(void* value) = nullptr;
  std::shared_ptr<void> (*copyIntoBox)(const void* value) = nullptr;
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
      const ValueTypeInfo& type = valueTypeInfo<T>();
      e.value_ = Boxed{&type, type.moveIntoBox(&v)};
    }
    return e;
  }
  static InputEntry value(const char* text) { return value(std::string(text)); }
  // The entry a field in the given state is stored as.
  template <class T>
  static InputEntry fromField(Field<T> field) {
    return fromBox(valueTypeInfo<T>(), field.erased());
  }

  bool hasValue() const noexcept { return value_.index() != 0; }
  bool isNull() const noexcept { return std::holds_alternative<std::nullptr_t>(value_); }

  // The held value when it is exactly of type T, else nullptr.
  template <class T>
  const T* get() const noexcept {
    if constexpr (isInPlace<T>) {
      return std::get_if<T>(&value_);
    } else {
      return static_cast<const T*>(heldValue(valueTypeInfo<T>()));
    }
  }
  // The field state this entry reads as for a field of type T (another type reads as not given).
  template <class T>
  Field<T> toField() const {
    Field<T> field;
    toBox(valueTypeInfo<T>(), field.erased());
    return field;
  }

  // The runtime's type-erased side of the templates above: the entry of a field (its box is moved
  // from), and the field an entry reads as.
  static InputEntry fromBox(const ValueTypeInfo& type, detail::FieldBox& field);
  void toBox(const ValueTypeInfo& type, detail::FieldBox& field) const;
  // The held value when it is of the given type (in place or boxed), else nullptr.
  const void* heldValue(const ValueTypeInfo& type) const noexcept;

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

// What every generated input type is: its one stored member, the map, and its JSON form.
class InputObject {
 public:
  InputMap graphQLMap;

  // The JSON object sent for this input: entries without value are left out. Fails on a
  // non-finite number or text that is not valid UTF-8.
  Response<nlohmann::json> toJSON() const;

  // Out of line, so that the many input types share one copy of the map's copying and destruction.
  InputObject(const InputObject& other);
  InputObject(InputObject&& other) noexcept;
  InputObject& operator=(const InputObject& other);
  InputObject& operator=(InputObject&& other) noexcept;
  ~InputObject();

 protected:
  InputObject();
  explicit InputObject(std::size_t keys);  // sized for the type's keys
};

// ---- accessors (every generated field calls these; one type-erased core serves every type) ----

namespace detail {
// A box owning value, which destroy deletes.
std::shared_ptr<void> makeBox(void* value, void (*destroy)(void*));
void readInputField(const InputMap& map, std::string_view key, const ValueTypeInfo& type, FieldBox& field);
void writeInputField(InputMap& map, std::string_view key, const ValueTypeInfo& type, FieldBox& field);
void writeInputField(InputMap& map, std::string_view key, const ValueTypeInfo& type, ValueBox& value);
// The held value of a required field; throws ValueMapMisuse when the map holds no value of the type.
const void* getRequiredInputField(const InputMap& map, std::string_view key, const ValueTypeInfo& type);
void setRequiredInputField(InputMap& map, std::string_view key, const ValueTypeInfo& type, void* value);
[[noreturn]] void throwRequiredFieldMisuse(std::string_view key);
Response<nlohmann::json> inputValueToJSON(const ValueTypeInfo& type, const void* value);

// Reads a field for an in-place change and writes it back when the change ends, also by an
// exception.
class InputFieldWriteBack {
 public:
  InputFieldWriteBack(InputMap& map, std::string_view key, const ValueTypeInfo& type, FieldBox& field);
  InputFieldWriteBack(const InputFieldWriteBack&) = delete;
  InputFieldWriteBack& operator=(const InputFieldWriteBack&) = delete;
  ~InputFieldWriteBack();

 private:
  InputMap& map_;
  std::string_view key_;
  const ValueTypeInfo& type_;
  FieldBox& field_;
};

// A type that equals U but depends on T, so that a template body returning Response<nlohmann::json>
// is only checked where it is used (with nlohmann::json complete there).
template <class T, class U>
struct Dependent {
  using type = U;
};
}  // namespace detail

template <class T>
Field<T> getInputField(const InputMap& map, std::string_view key) {
  Field<T> field;
  detail::readInputField(map, key, valueTypeInfo<T>(), field.erased());
  return field;
}

template <class T>
void setInputField(InputMap& map, std::string_view key, Field<T>&& value) {
  detail::writeInputField(map, key, valueTypeInfo<T>(), value.erased());
}

// Reads the field, lets f change it, and writes the state back however f ends (also by throwing).
template <class T>
void modifyInputField(InputMap& map, std::string_view key, FieldModifier<T> f) {
  Field<T> field;
  detail::InputFieldWriteBack back(map, key, valueTypeInfo<T>(), field.erased());
  f(field);
}

template <class T>
T getRequiredInputField(const InputMap& map, std::string_view key) {
  return *static_cast<const T*>(detail::getRequiredInputField(map, key, valueTypeInfo<T>()));
}

template <class T>
void setRequiredInputField(InputMap& map, std::string_view key, T&& value) {
  detail::setRequiredInputField(map, key, valueTypeInfo<T>(), &value);
}

// The required member of an Args aggregate, stored without copying its box.
template <class T>
void setRequiredInputField(InputMap& map, std::string_view key, Required<T>&& value) {
  detail::writeInputField(map, key, valueTypeInfo<T>(), value.erased());
}

template <class T>
void modifyRequiredInputField(InputMap& map, std::string_view key, ValueModifier<T> f) {
  struct WriteBack {
    InputMap& map;
    std::string_view key;
    T value;
    ~WriteBack() { setRequiredInputField<T>(map, key, std::move(value)); }
  } back{map, key, getRequiredInputField<T>(map, key)};
  f(back.value);
}

// The JSON form of one input value (an input object, a list, an enum, a scalar).
template <class T>
typename detail::Dependent<T, Response<nlohmann::json>>::type inputValueToJSON(const T& value) {
  return detail::inputValueToJSON(valueTypeInfo<T>(), &value);
}

}  // namespace mobrix::graphql
