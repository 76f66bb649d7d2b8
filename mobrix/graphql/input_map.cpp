/*
 * Encodes input value maps as JSON and implements the type-erased accessors that generated input
 * fields call. Entries hold texts, integers, floats and flags in place, and every other kind as a
 * shared box tagged with its ValueTypeInfo. encodeValue follows a descriptor recursively through
 * lists and nested maps. It stops at the first non-finite number or invalid UTF-8 and records the
 * innermost key. Reads put an entry's value into a field's box, and writes move a field's box into
 * an entry, so a field and its map can share one boxed value.
 */
#include "mobrix/graphql/input_map.hpp"

#include <cmath>
#include <exception>

#include <nlohmann/json.hpp>

#include "mobrix/graphql/internal/value_type_info.hpp"
#include "mobrix/graphql/operation.hpp"

namespace mobrix::graphql {

MOBRIX_GRAPHQL_SCALAR_VALUE_TYPES(template)

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    // Lead bytes 0xC0 and 0xC1 could only begin overlong two-byte forms, so they are excluded. A
    // continuation byte (0x80 to 0xBF) used as a lead falls to the final else.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      // After 0xE0 the second byte must be at least 0xA0, which rules out overlong forms. After
      // 0xED it must be at most 0x9F, which rules out the surrogates U+D800 to U+DFFF.
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      // A 0xF0 lead needs a second byte of at least 0x90, ruling out overlong forms. A 0xF4 lead
      // allows at most 0x8F, which keeps the code point at or below U+10FFFF.
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // The lead byte is followed by n continuation bytes, so n+1 bytes must remain. A lone 0xC3 as
    // the last byte leaves 1 remaining against n=1 and fails.
    if (static_cast<std::size_t>(end - p) <= n) return false;
    // Only the first continuation byte has the narrowed range. The loop checks the rest against
    // plain 0x80 to 0xBF.
    if (p[1] < lo || p[1] > hi) return false;
    for (std::size_t i = 2; i <= n; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    p += n + 1;
  }
  return true;
}

// On failure out is left untouched and only the code is set. The enclosing map fills in the key.
bool encodeText(std::string_view text, nlohmann::json& out, detail::EncodeFailure& failure) {
  if (!isValidUtf8(text)) {
    failure.code = invalidUtf8;
    return false;
  }
  out = text;
  return true;
}

bool encodeNumber(double value, nlohmann::json& out, detail::EncodeFailure& failure) {
  if (!std::isfinite(value)) {
    failure.code = nonFiniteNumber;
    return false;
  }
  out = value;
  return true;
}

// Declared ahead because encodeValue and encodeInputMapInto call each other for nested input
// objects.
bool encodeInputMapInto(const InputMap& map, nlohmann::json& out, detail::EncodeFailure& failure);

// The JSON form of a value of the described type (one routine for every type).
bool encodeValue(const ValueTypeInfo& type, const void* value, nlohmann::json& out, detail::EncodeFailure& failure) {
  // Scalars, enums and objects return from inside the switch, so only a list reaches the code
  // after it.
  switch (type.kind) {
    case ValueKind::text: return encodeText(*static_cast<const std::string*>(value), out, failure);
    case ValueKind::integer: out = *static_cast<const std::int64_t*>(value); return true;
    case ValueKind::floating: return encodeNumber(*static_cast<const double*>(value), out, failure);
    case ValueKind::boolean: out = *static_cast<const bool*>(value); return true;
    case ValueKind::enumeration: return encodeText(type.rawValue(value), out, failure);
    case ValueKind::object: return encodeInputMapInto(type.inputMap(value), out, failure);
    case ValueKind::list: break;
  }
  // Context carries the array through forEach's plain function-pointer visitor, which cannot
  // capture. Each element gets a new slot and is encoded straight into it.
  out = nlohmann::json::array();
  struct Context {
    nlohmann::json::array_t& array;
    const ValueTypeInfo& element;
    detail::EncodeFailure& failure;
  } context{out.get_ref<nlohmann::json::array_t&>(), type.element(), failure};
  context.array.reserve(type.size(value));
  // forEach stops at the first element that fails, leaving out partly filled. An absent optional
  // element keeps the null that emplace_back made, so {1, nullopt} becomes [1, null].
  return type.forEach(value, &context, [](void* c, const void* element) {
    auto& ctx = *static_cast<Context*>(c);
    ctx.array.emplace_back();
    return element == nullptr || encodeValue(ctx.element, element, ctx.array.back(), ctx.failure);
  });
}

bool encodeInputMapInto(const InputMap& map, nlohmann::json& out, detail::EncodeFailure& failure) {
  out = nlohmann::json::object();
  auto& object = out.get_ref<nlohmann::json::object_t&>();
  for (const auto& [key, entry] : map) {
    // An entry with no value adds no member, while an explicit null is written as null.
    if (!entry.hasValue()) continue;
    if (!isValidUtf8(key)) {
      failure.code = invalidUtf8;
      failure.key.clear();  // the key itself is the bad text; it is not repeated in the message
      return false;
    }
    nlohmann::json value;
    if (!entry.encode(value, failure)) {
      // Only the innermost map sets the key; outer maps find it already set and keep it. A NaN in
      // {"a": {"b": NaN}} reports "b", while a NaN inside a list under "a" reports "a".
      if (failure.key.empty()) failure.key = key;
      return false;
    }
    object.emplace(key, std::move(value));
  }
  return true;
}

Error encodeError(const detail::EncodeFailure& failure) {
  // Every code other than nonFiniteNumber is described as invalid UTF-8. With an empty key, for
  // example a bad key, the "under" part is left out.
  std::string what = failure.code == nonFiniteNumber ? "a number that is not finite" : "text that is not valid UTF-8";
  std::string where = failure.key.empty() ? std::string() : " under \"" + failure.key + "\"";
  return Error(kInputEncodingErrorDomain, failure.code,
               "The GraphQL input cannot be sent: it holds " + what + where + ".");
}

// Runs encode into a fresh JSON value; any failure becomes the error, nothing escapes.
template <class Encode>
Response<nlohmann::json> encodeToResponse(Encode encode) {
  // Any std::exception thrown while encoding, such as a failed allocation, becomes an error with
  // code 0 in the input domain.
  try {
    nlohmann::json out;
    detail::EncodeFailure failure;
    if (!encode(out, failure)) return Response<nlohmann::json>::error(encodeError(failure));
    return Response<nlohmann::json>::object(std::move(out));
  } catch (const std::exception&) {
    return Response<nlohmann::json>::error(
        Error(kInputEncodingErrorDomain, 0, "The GraphQL input could not be encoded."));
  }
}

// These are the four kinds InputEntry keeps directly in its variant. Enums, lists and objects stay
// boxed.
bool isInPlaceKind(ValueKind kind) {
  return kind == ValueKind::text || kind == ValueKind::integer || kind == ValueKind::floating ||
         kind == ValueKind::boolean;
}

}  // namespace

// ---- entries ----

InputEntry InputEntry::fromBox(const ValueTypeInfo& type, detail::FieldBox& field) {
  if (field.state == FieldState::null) return null();
  // A value state whose box is empty reads as no value, the same as notGiven.
  if (field.state != FieldState::value || !field.box) return none();
  InputEntry e;
  if (!isInPlaceKind(type.kind)) {
    // For a boxed kind the field's box pointer itself moves into the entry. Nothing is copied, and
    // copies of the field may keep sharing the value.
    e.value_ = Boxed{&type, std::move(field.box).release()};
    return e;
  }
  // The box is the field's own unless a copy of the field still shares it.
  const bool own = !field.box.isShared();
  void* value = field.box.get();
  switch (type.kind) {
    case ValueKind::text: {
      auto& text = *static_cast<std::string*>(value);
      // Moving out of a shared box would empty the string for the other holders, so the text is
      // copied in that case. When the box is the field's own, the field keeps a moved-from string.
      e.value_ = own ? std::move(text) : text;
      break;
    }
    case ValueKind::integer: e.value_ = *static_cast<const std::int64_t*>(value); break;
    case ValueKind::floating: e.value_ = *static_cast<const double*>(value); break;
    // Only boolean can reach default, because isInPlaceKind admitted just the four kinds.
    default: e.value_ = *static_cast<const bool*>(value); break;
  }
  return e;
}

const void* InputEntry::heldValue(const ValueTypeInfo& type) const noexcept {
  switch (type.kind) {
    // In-place kinds match by variant alternative, so an int64 entry asked for as text yields
    // nullptr.
    case ValueKind::text: return std::get_if<std::string>(&value_);
    case ValueKind::integer: return std::get_if<std::int64_t>(&value_);
    case ValueKind::floating: return std::get_if<double>(&value_);
    case ValueKind::boolean: return std::get_if<bool>(&value_);
    default: break;
  }
  const Boxed* b = std::get_if<Boxed>(&value_);
  // A boxed value matches only through the very same descriptor address, so one type never reads
  // another's value.
  return b && b->type == &type ? b->value.get() : nullptr;
}

void InputEntry::toBox(const ValueTypeInfo& type, detail::FieldBox& field) const {
  // The field is reset first, so an entry with no value, or one of another type, reads as
  // notGiven.
  field = {};
  if (isNull()) {
    field.state = FieldState::null;
    return;
  }
  if (!isInPlaceKind(type.kind)) {
    const Boxed* b = std::get_if<Boxed>(&value_);
    // The field gets the same pointer the entry holds, so a write through Field::value() copies
    // first and the map's entry stays unchanged.
    if (b && b->type == &type) field = {FieldState::value, detail::ValueBox(std::const_pointer_cast<void>(b->value))};
    return;
  }
  // In-place values are copied into a fresh box owned by the field alone.
  if (const void* held = heldValue(type)) field = {FieldState::value, detail::ValueBox(type.copyIntoBox(held))};
}

bool InputEntry::encode(nlohmann::json& out, detail::EncodeFailure& failure) const {
  // The indices follow the variant's declaration order: 0 monostate, 1 nullptr, 2 text, 3 int64, 4
  // double, 5 bool. Boxed, the last, is encoded through its descriptor.
  switch (value_.index()) {
    case 0: return true;
    case 1: out = nullptr; return true;
    case 2: return encodeText(std::get<2>(value_), out, failure);
    case 3: out = std::get<3>(value_); return true;
    case 4: return encodeNumber(std::get<4>(value_), out, failure);
    case 5: out = std::get<5>(value_); return true;
    default: {
      const Boxed& b = std::get<Boxed>(value_);
      return encodeValue(*b.type, b.value.get(), out, failure);
    }
  }
}

// ---- maps ----

InputMap makeInputMap(std::span<InputPair> pairs) {
  InputMap map;
  map.reserve(pairs.size());
  // Entries are moved out of pairs. insert_or_assign lets a repeated key's later entry replace the
  // earlier one.
  for (InputPair& pair : pairs) map.insert_or_assign(std::string(pair.key), std::move(pair.entry));
  return map;
}

InputMap makeInputMap(std::initializer_list<InputPair> pairs) {
  InputMap map;
  map.reserve(pairs.size());
  // Initializer-list elements are const, so entries are copied. A boxed value's pointer is shared,
  // while texts are duplicated.
  for (const InputPair& pair : pairs) map.insert_or_assign(std::string(pair.key), pair.entry);
  return map;
}

std::optional<InputEntry> inputMapUpdateValue(InputMap& map, InputEntry entry, std::string_view key) {
  // The transparent hash and equal_to<> let find take the string_view without building a string.
  // Only a new key is copied into the map.
  auto it = map.find(key);
  if (it == map.end()) {
    map.emplace(std::string(key), std::move(entry));
    return std::nullopt;
  }
  // The old entry is moved out before being overwritten, so the caller receives it intact.
  std::optional<InputEntry> previous(std::move(it->second));
  it->second = std::move(entry);
  return previous;
}

Response<nlohmann::json> inputMapToJSON(const InputMap& map) {
  return encodeToResponse([&](nlohmann::json& out, detail::EncodeFailure& failure) {
    return encodeInputMapInto(map, out, failure);
  });
}

InputObject::InputObject() = default;
InputObject::InputObject(std::size_t keys) { graphQLMap.reserve(keys); }
InputObject::InputObject(const InputObject& other) = default;
InputObject::InputObject(InputObject&& other) noexcept = default;
InputObject& InputObject::operator=(const InputObject& other) = default;
InputObject& InputObject::operator=(InputObject&& other) noexcept = default;
InputObject::~InputObject() = default;

Response<nlohmann::json> InputObject::toJSON() const { return inputMapToJSON(graphQLMap); }

// ---- accessor cores ----

namespace detail {

std::shared_ptr<void> makeBox(void* value, void (*destroy)(void*)) {
  return std::shared_ptr<void>(value, destroy);  // should this throw, destroy has run
}

void readInputField(const InputMap& map, std::string_view key, const ValueTypeInfo& type, FieldBox& field) {
  auto it = map.find(key);
  if (it == map.end()) {
    // A missing key reads as notGiven, just as a present entry of another type does through toBox.
    field = {};
    return;
  }
  it->second.toBox(type, field);
}

void writeInputField(InputMap& map, std::string_view key, const ValueTypeInfo& type, FieldBox& field) {
  // The field's box is consumed, and the replaced entry is dropped.
  inputMapUpdateValue(map, InputEntry::fromBox(type, field), key);
}

void writeInputField(InputMap& map, std::string_view key, const ValueTypeInfo& type, ValueBox& value) {
  FieldBox field{FieldState::value, std::move(value)};
  writeInputField(map, key, type, field);
}

InputFieldWriteBack::InputFieldWriteBack(InputMap& map, std::string_view key, const ValueTypeInfo& type,
                                         FieldBox& field)
    : map_(map), key_(key), type_(type), field_(field) {
  // The current state is read into field before the modifier runs. The destructor writes back
  // whatever field then holds, even during unwinding. The map, the text behind key and the field
  // must outlive this object.
  readInputField(map, key, type, field);
}

InputFieldWriteBack::~InputFieldWriteBack() { writeInputField(map_, key_, type_, field_); }

void throwRequiredFieldMisuse(std::string_view key) {
  throw ValueMapMisuse("required GraphQL input field \"" + std::string(key) +
                       "\" holds no value of its type: its graphQLMap was replaced by hand");
}

const void* getRequiredInputField(const InputMap& map, std::string_view key, const ValueTypeInfo& type) {
  auto it = map.find(key);
  // A missing key, an entry that is null or holds no value, or one of another type all throw.
  const void* held = it == map.end() ? nullptr : it->second.heldValue(type);
  if (held == nullptr) throwRequiredFieldMisuse(key);
  return held;
}

void setRequiredInputField(InputMap& map, std::string_view key, const ValueTypeInfo& type, void* value) {
  InputEntry entry;
  switch (type.kind) {
    // value is moved from. Texts move into the entry, numbers and flags are copied, and other
    // kinds move into a fresh box through the descriptor before being stored like a field.
    case ValueKind::text: entry = InputEntry::value(std::move(*static_cast<std::string*>(value))); break;
    case ValueKind::integer: entry = InputEntry::value(*static_cast<const std::int64_t*>(value)); break;
    case ValueKind::floating: entry = InputEntry::value(*static_cast<const double*>(value)); break;
    case ValueKind::boolean: entry = InputEntry::value(*static_cast<const bool*>(value)); break;
    default: {
      FieldBox field{FieldState::value, ValueBox(type.moveIntoBox(value))};
      entry = InputEntry::fromBox(type, field);
      break;
    }
  }
  inputMapUpdateValue(map, std::move(entry), key);
}

Response<std::optional<nlohmann::json>> variablesToJSON(const std::optional<InputMap>& variables) {
  using Result = Response<std::optional<nlohmann::json>>;
  // Absent variables stay nullopt, which is distinct from an empty map encoding to {}.
  if (!variables) return Result::object(std::nullopt);
  Response<nlohmann::json> json = inputMapToJSON(*variables);
  // Encoding errors pass through unchanged.
  if (const Error* error = json.error()) return Result::error(*error);
  return Result::object(std::move(*json.value()));
}

Response<nlohmann::json> inputValueToJSON(const ValueTypeInfo& type, const void* value) {
  return encodeToResponse([&](nlohmann::json& out, EncodeFailure& failure) {
    return encodeValue(type, value, out, failure);
  });
}

}  // namespace detail

}  // namespace mobrix::graphql
