#include "mobrix/graphql/input_map.hpp"

#include <cmath>
#include <exception>

namespace mobrix::graphql {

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
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) <= n) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (std::size_t i = 2; i <= n; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    p += n + 1;
  }
  return true;
}

}  // namespace

InputMap makeInputMap(std::span<InputPair> pairs) {
  InputMap map;
  map.reserve(pairs.size());
  for (InputPair& pair : pairs) map.insert_or_assign(std::string(pair.key), std::move(pair.entry));
  return map;
}

InputMap makeInputMap(std::initializer_list<InputPair> pairs) {
  InputMap map;
  map.reserve(pairs.size());
  for (const InputPair& pair : pairs) map.insert_or_assign(std::string(pair.key), pair.entry);
  return map;
}

std::optional<InputEntry> inputMapUpdateValue(InputMap& map, InputEntry entry, std::string_view key) {
  auto it = map.find(key);
  if (it == map.end()) {
    map.emplace(std::string(key), std::move(entry));
    return std::nullopt;
  }
  std::optional<InputEntry> previous(std::move(it->second));
  it->second = std::move(entry);
  return previous;
}

void throwRequiredFieldMisuse(std::string_view key) {
  throw ValueMapMisuse("required GraphQL input field \"" + std::string(key) +
                       "\" holds no value of its type: its graphQLMap was replaced by hand");
}

bool InputEntry::encode(nlohmann::json& out, detail::EncodeFailure& failure) const {
  switch (value_.index()) {
    case 0: return true;
    case 1: out = nullptr; return true;
    case 2: return detail::encodeText(std::get<2>(value_), out, failure);
    case 3: out = std::get<3>(value_); return true;
    case 4: return detail::encodeNumber(std::get<4>(value_), out, failure);
    case 5: out = std::get<5>(value_); return true;
    default: {
      const Boxed& b = std::get<Boxed>(value_);
      return b.type->encode(b.value.get(), out, failure);
    }
  }
}

Response<nlohmann::json> inputMapToJSON(const InputMap& map) {
  try {
    nlohmann::json out;
    detail::EncodeFailure failure;
    if (!detail::encodeInputMapInto(map, out, failure))
      return Response<nlohmann::json>::error(detail::encodeError(failure));
    return Response<nlohmann::json>::object(std::move(out));
  } catch (const std::exception&) {
    return Response<nlohmann::json>::error(
        Error(kInputEncodingErrorDomain, 0, "The GraphQL input could not be encoded."));
  }
}

namespace detail {

bool encodeText(std::string_view text, nlohmann::json& out, EncodeFailure& failure) {
  if (!isValidUtf8(text)) {
    failure.code = invalidUtf8;
    return false;
  }
  out = text;
  return true;
}

bool encodeNumber(double value, nlohmann::json& out, EncodeFailure& failure) {
  if (!std::isfinite(value)) {
    failure.code = nonFiniteNumber;
    return false;
  }
  out = value;
  return true;
}

bool encodeInputMapInto(const InputMap& map, nlohmann::json& out, EncodeFailure& failure) {
  out = nlohmann::json::object();
  auto& object = out.get_ref<nlohmann::json::object_t&>();
  for (const auto& [key, entry] : map) {
    if (!entry.hasValue()) continue;
    if (!isValidUtf8(key)) {
      failure.code = invalidUtf8;
      failure.key.clear();  // the key itself is the bad text; it is not repeated in the message
      return false;
    }
    nlohmann::json value;
    if (!entry.encode(value, failure)) {
      if (failure.key.empty() && isValidUtf8(key)) failure.key = key;
      return false;
    }
    object.emplace(key, std::move(value));
  }
  return true;
}

Error encodeError(const EncodeFailure& failure) {
  std::string what = failure.code == nonFiniteNumber ? "a number that is not finite" : "text that is not valid UTF-8";
  std::string where = failure.key.empty() ? std::string() : " under \"" + failure.key + "\"";
  return Error(kInputEncodingErrorDomain, failure.code,
               "The GraphQL input cannot be sent: it holds " + what + where + ".");
}

}  // namespace detail

}  // namespace mobrix::graphql

// ---- accessor cores ----

namespace mobrix::graphql {

namespace detail {

std::shared_ptr<const void> getBoxed(const InputMap& map, std::string_view key, const ValueTypeInfo* type,
                                     FieldState& state) {
  state = FieldState::notGiven;
  auto it = map.find(key);
  if (it == map.end()) return nullptr;
  const InputEntry& entry = it->second;
  if (entry.isNull()) {
    state = FieldState::null;
    return nullptr;
  }
  if (entry.boxType() != type) return nullptr;
  state = FieldState::value;
  return *entry.box();
}

void setBoxed(InputMap& map, std::string_view key, FieldState state, const ValueTypeInfo* type,
              std::shared_ptr<const void> box) {
  InputEntry entry;
  if (state == FieldState::null) entry = InputEntry::null();
  else if (state == FieldState::value && box) entry = InputEntry::boxed(type, std::move(box));
  inputMapUpdateValue(map, std::move(entry), key);
}

void modifyBoxed(InputMap& map, std::string_view key, const ValueTypeInfo* type,
                 FunctionRef<void(FieldState&, std::shared_ptr<const void>&)> change) {
  struct WriteBack {
    InputMap& map;
    std::string_view key;
    const ValueTypeInfo* type;
    FieldState state = FieldState::notGiven;
    std::shared_ptr<const void> box;
    ~WriteBack() { setBoxed(map, key, state, type, std::move(box)); }
  } back{map, key, type, FieldState::notGiven, nullptr};
  back.box = getBoxed(map, key, type, back.state);
  change(back.state, back.box);
}

const void* getRequiredBoxed(const InputMap& map, std::string_view key, const ValueTypeInfo* type) {
  auto it = map.find(key);
  if (it == map.end() || it->second.boxType() != type) throwRequiredFieldMisuse(key);
  return it->second.box()->get();
}

}  // namespace detail

#define MOBRIX_GRAPHQL_IN_PLACE_ACCESSORS(T)                                                           \
  template <>                                                                                          \
  Field<T> getInputField<T>(const InputMap& map, std::string_view key) {                               \
    auto it = map.find(key);                                                                           \
    if (it == map.end()) return Field<T>();                                                            \
    return it->second.toField<T>();                                                                    \
  }                                                                                                    \
  template <>                                                                                          \
  void setInputField<T>(InputMap & map, std::string_view key, Field<T> && value) {                     \
    inputMapUpdateValue(map, InputEntry::fromField(std::move(value)), key);                            \
  }                                                                                                    \
  template <>                                                                                          \
  void modifyInputField<T>(InputMap & map, std::string_view key, FieldModifier<T> f) {                 \
    struct WriteBack {                                                                                 \
      InputMap& map;                                                                                   \
      std::string_view key;                                                                            \
      Field<T> state;                                                                                  \
      ~WriteBack() { setInputField<T>(map, key, std::move(state)); }                                   \
    } writeBack{map, key, getInputField<T>(map, key)};                                                 \
    f(writeBack.state);                                                                                \
  }                                                                                                    \
  template <>                                                                                          \
  T getRequiredInputField<T>(const InputMap& map, std::string_view key) {                              \
    auto it = map.find(key);                                                                           \
    if (it != map.end())                                                                               \
      if (const T* v = it->second.get<T>()) return *v;                                                 \
    throwRequiredFieldMisuse(key);                                                                     \
  }                                                                                                    \
  template <>                                                                                          \
  void setRequiredInputField<T>(InputMap & map, std::string_view key, T && value) {                    \
    inputMapUpdateValue(map, InputEntry::value<T>(std::move(value)), key);                             \
  }                                                                                                    \
  template <>                                                                                          \
  void modifyRequiredInputField<T>(InputMap & map, std::string_view key, ValueModifier<T> f) {         \
    struct WriteBack {                                                                                 \
      InputMap& map;                                                                                   \
      std::string_view key;                                                                            \
      T value;                                                                                         \
      ~WriteBack() { setRequiredInputField<T>(map, key, std::move(value)); }                           \
    } writeBack{map, key, getRequiredInputField<T>(map, key)};                                         \
    f(writeBack.value);                                                                                \
  }
MOBRIX_GRAPHQL_IN_PLACE_ACCESSORS(std::string)
MOBRIX_GRAPHQL_IN_PLACE_ACCESSORS(std::int64_t)
MOBRIX_GRAPHQL_IN_PLACE_ACCESSORS(double)
MOBRIX_GRAPHQL_IN_PLACE_ACCESSORS(bool)
#undef MOBRIX_GRAPHQL_IN_PLACE_ACCESSORS

}  // namespace mobrix::graphql
