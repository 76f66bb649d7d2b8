// Strict JSON coding of records. A record declares its JSON form once, as a field table; one codec
// reads that table to decode and to encode:
//
//   struct PricingInfo {
//     std::string id;                             // required
//     std::optional<std::int64_t> amountPayable;  // optional: std::optional makes it so
//     std::vector<Tier> tiers;                    // a list of another record (with its own table)
//   };
//   template <>
//   struct jsoncoding::Record<PricingInfo> {  // in the record's namespace, after the record
//     static constexpr auto fields = fieldTable(field("id", &PricingInfo::id),
//                                               field("amountPayable", &PricingInfo::amountPayable),
//                                               field("tiers", &PricingInfo::tiers));
//   };
//   auto p = jsoncoding::decode<PricingInfo>(json);   // throws DecodingError
//   nlohmann::json j = jsoncoding::encode(p);        // throws EncodingError
//
// Decoding reads the fields in table order, so the first fault in that order names the error. A
// required key missing fails (keyNotFound), null fails (valueNotFound); an optional key missing
// or null is absent; a value of the wrong JSON type fails (typeMismatch); unknown keys are
// ignored. Integer fields take integral numbers only (12 and 12.0, never 12.5) within the field's
// range; floating fields take integers too. A non-finite number (typeMismatch) or a text that is
// not valid UTF-8 (dataCorrupted) fails as well: parsed bytes cannot hold them, a JSON value built
// in memory can. Errors name the coding path ("data.vehicles[0].vin"), never a value.
//
// Encoding writes every required field and every present optional one (absent ones are left
// out); a NaN or infinite number or a text that is not valid UTF-8 throws EncodingError, so such
// a value never reaches the wire or the preference store.
//
// Value types a field may hold (alone, in std::optional, in std::vector, nested at will): text,
// bool, any integer type, double, float (written as its shortest decimal), another record, JSONAny
// (json_any.hpp), a schema enum (any type with rawValue() and a constructor from the raw text; its
// JSON form is the raw string), jsoncoding::Unexamined. Other types get a Coder<T> specialisation,
// or one field gets its own coder: jsoncoding::field<MyCoder>("key", &T::member).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "mobrix/backend/decoding_error.hpp"
#include "mobrix/backend/encoding_error.hpp"
#include "mobrix/response.hpp"

namespace mobrix::jsoncoding {

using Json = nlohmann::json;

// Parses outside bytes; throws DecodingError(dataCorrupted) for anything that is not JSON
// (invalid UTF-8 included) or nests deeper than a fixed bound.
Json parse(std::string_view bytes);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view text) noexcept;

// Why JSON text cannot represent `value` (a non-finite number, a text or key that is not valid
// UTF-8, a discarded value), or nullptr when it can. For JSON built by hand before it is sent or
// stored; records refuse such values as they encode.
const char* unencodable(const Json& value) noexcept;

// A 32-bit float as the JSON number of its shortest round-trip decimal (199.99f gives 199.99,
// not 199.99000549316406). Precondition: finite.
Json floatNumber(float value);

// ---------------------------------------------------------------------------------------------
// The coding path: the keys and indexes from a record's root to the value being coded. The nodes
// live on the stack of the codec's calls; the text is made only when coding fails.

class Path {
 public:
  // A root; `prefix` names it in error texts (empty for a whole answer).
  explicit Path(std::string_view prefix = {}) noexcept : key_(prefix) {}
  Path(const Path& parent, std::string_view key) noexcept : parent_(&parent), key_(key) {}
  Path(const Path& parent, std::size_t index) noexcept : parent_(&parent), index_(index), isIndex_(true) {}
  Path& operator=(const Path&) = delete;

  // "key.key[index].key"
  std::string text() const;

 private:
  const Path* parent_ = nullptr;
  std::string_view key_;
  std::size_t index_ = 0;
  bool isIndex_ = false;
};

[[noreturn]] void failDecoding(DecodingError::Kind kind, const Path& path);
[[noreturn]] void failEncoding(const Path& path);

// ---------------------------------------------------------------------------------------------
// Value coders: Coder<T>::decode(const Json&, const Path&) -> T and
// Coder<T>::encode(const T&, const Path&) -> Json. A coder whose `takesNull` is true also decodes
// a required key that holds null.

template <class T>
struct Coder;

// Declares a record's fields: specialise with `static constexpr auto fields = fieldTable(...)`. A
// record is made with T{} before its fields are decoded; a record without an accessible default
// constructor adds `static T make()` to its specialisation (and befriends Record).
template <class T>
struct Record {};

template <class T>
concept CodedRecord = requires { Record<T>::fields; };

namespace detail {
template <class T>
inline constexpr bool isOptional = false;
template <class T>
inline constexpr bool isOptional<std::optional<T>> = true;

template <class M>
struct ValueOf {
  using type = M;
};
template <class V>
struct ValueOf<std::optional<V>> {
  using type = V;
};
}  // namespace detail

// One entry of a field table: the JSON key, the member, and the coder of the member's value
// (Coder<V> for a member of type V or std::optional<V>, unless the entry names its own).
template <class T, class M, class C>
struct Field {
  using RecordType = T;
  using MemberType = M;
  using ValueCoder = std::conditional_t<std::is_void_v<C>, Coder<typename detail::ValueOf<M>::type>, C>;

  std::string_view key;
  M T::*member;
};

template <class C = void, class T, class M>
constexpr Field<T, M, C> field(std::string_view key, M T::*member) {
  return Field<T, M, C>{key, member};
}

template <class... Fs>
constexpr std::tuple<Fs...> fieldTable(Fs... entries) {
  return std::tuple<Fs...>(entries...);
}

namespace detail {

template <class C>
constexpr bool takesNull() {
  if constexpr (requires { C::takesNull; })
    return C::takesNull;
  else
    return false;
}

template <class Table>
constexpr bool keysAreUnique(const Table& table) {
  return std::apply(
      [](const auto&... entries) {
        const std::string_view keys[] = {std::string_view(entries.key)..., std::string_view()};
        constexpr std::size_t n = sizeof...(entries);
        for (std::size_t i = 0; i < n; ++i)
          for (std::size_t j = i + 1; j < n; ++j)
            if (keys[i] == keys[j]) return false;
        return true;
      },
      table);
}

template <class F, class T>
void decodeField(const F& entry, const Json& object, T& out, const Path& path) {
  using M = typename F::MemberType;
  using C = typename F::ValueCoder;
  const auto found = object.find(entry.key);
  if constexpr (isOptional<M>) {
    if (found == object.end() || found->is_null()) {
      out.*entry.member = std::nullopt;
      return;
    }
    const Path at(path, entry.key);
    (out.*entry.member).emplace(C::decode(*found, at));
  } else {
    const Path at(path, entry.key);
    if (found == object.end()) failDecoding(DecodingError::Kind::keyNotFound, at);
    if (!takesNull<C>() && found->is_null()) failDecoding(DecodingError::Kind::valueNotFound, at);
    out.*entry.member = C::decode(*found, at);
  }
}

template <class F, class T>
void encodeField(const F& entry, const T& record, Json::object_t& out, const Path& path) {
  using M = typename F::MemberType;
  using C = typename F::ValueCoder;
  const M& member = record.*entry.member;
  if constexpr (isOptional<M>) {
    if (!member) return;
    out.emplace(std::string(entry.key), C::encode(*member, Path(path, entry.key)));
  } else {
    out.emplace(std::string(entry.key), C::encode(member, Path(path, entry.key)));
  }
}

template <class T>
T makeRecord() {
  if constexpr (requires { Record<T>::make(); })
    return Record<T>::make();
  else
    return T{};
}

}  // namespace detail

template <CodedRecord T>
struct Coder<T> {
  static_assert(detail::keysAreUnique(Record<T>::fields), "a key stands twice in the record's field table");

  static T decode(const Json& value, const Path& path) {
    if (!value.is_object()) failDecoding(DecodingError::Kind::typeMismatch, path);
    T out = detail::makeRecord<T>();
    std::apply([&](const auto&... entry) { (detail::decodeField(entry, value, out, path), ...); },
               Record<T>::fields);
    return out;
  }

  static Json encode(const T& record, const Path& path) {
    Json out(Json::value_t::object);
    auto& object = out.get_ref<Json::object_t&>();
    std::apply([&](const auto&... entry) { (detail::encodeField(entry, record, object, path), ...); },
               Record<T>::fields);
    return out;
  }
};

template <>
struct Coder<std::string> {
  static std::string decode(const Json& value, const Path& path);
  static Json encode(const std::string& value, const Path& path);
};

template <>
struct Coder<bool> {
  static bool decode(const Json& value, const Path& path);
  static Json encode(bool value, const Path&) { return Json(value); }
};

// The integer a JSON number stands for exactly, if any (7 and 7.0 alike; not 7.5, not 2^63).
std::optional<std::int64_t> exactInt64(const Json& number) noexcept;

// exactInt64, or typeMismatch.
std::int64_t decodeInt64(const Json& value, const Path& path);

template <std::integral I>
  requires(!std::same_as<I, bool>)
struct Coder<I> {
  static I decode(const Json& value, const Path& path) {
    const std::int64_t n = decodeInt64(value, path);
    if constexpr (!std::same_as<I, std::int64_t>)
      if (!std::in_range<I>(n)) failDecoding(DecodingError::Kind::typeMismatch, path);
    return static_cast<I>(n);
  }
  static Json encode(I value, const Path&) { return Json(value); }
};

template <>
struct Coder<double> {
  static double decode(const Json& value, const Path& path);
  static Json encode(double value, const Path& path);
};

// Takes any number a float can hold (beyond its largest finite value fails); written as its
// shortest decimal.
template <>
struct Coder<float> {
  static float decode(const Json& value, const Path& path);
  static Json encode(float value, const Path& path);
};

template <class E>
struct Coder<std::vector<E>> {
  static std::vector<E> decode(const Json& value, const Path& path) {
    if (!value.is_array()) failDecoding(DecodingError::Kind::typeMismatch, path);
    std::vector<E> out;
    out.reserve(value.size());
    std::size_t index = 0;
    for (const Json& element : value) out.push_back(Coder<E>::decode(element, Path(path, index++)));
    return out;
  }
  static Json encode(const std::vector<E>& values, const Path& path) {
    Json out(Json::value_t::array);
    auto& array = out.get_ref<Json::array_t&>();
    array.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) array.push_back(Coder<E>::encode(values[i], Path(path, i)));
    return out;
  }
};

// A generated schema enum kept as its raw string: any text decodes (an unknown one as the enum's
// unknown case), and the raw string is written back unchanged.
template <class E>
concept RawStringEnum = requires(const E& e) {
  { e.rawValue() } -> std::convertible_to<std::string_view>;
} && std::constructible_from<E, std::string_view> && !std::convertible_to<E, std::string_view>;

template <class E>
  requires(RawStringEnum<E> && !CodedRecord<E>)
struct Coder<E> {
  static E decode(const Json& value, const Path& path) {
    return E(std::string_view(Coder<std::string>::decode(value, path)));
  }
  static Json encode(const E& value, const Path& path) {
    return Coder<std::string>::encode(std::string(value.rawValue()), path);
  }
};

// A required key whose value, null included, is not looked at; encodes as {}.
struct Unexamined {
  friend bool operator==(const Unexamined&, const Unexamined&) = default;
};

template <>
struct Coder<Unexamined> {
  static constexpr bool takesNull = true;
  static Unexamined decode(const Json&, const Path&) { return {}; }
  static Json encode(const Unexamined&, const Path&) { return Json(Json::value_t::object); }
};

// ---------------------------------------------------------------------------------------------
// Entry points.

// Throws DecodingError. `path` names the record's place in a larger answer, for error texts.
template <CodedRecord T>
T decode(const Json& json, std::string_view path = {}) {
  return Coder<T>::decode(json, Path(path));
}

// Throws EncodingError.
template <CodedRecord T>
Json encode(const T& record) {
  return Coder<T>::encode(record, Path());
}

// Decodes a REST answer with `decode`; a DecodingError (or any other failure of the decoder)
// becomes the error value the caller reports. Never throws.
template <class T, class F>
Response<T> decodeBody(std::string_view bytes, F&& decode) {
  try {
    return Response<T>::object(decode(parse(bytes)));
  } catch (const DecodingError& e) {
    return Response<T>::error(e.toError());
  } catch (const std::exception&) {
    return Response<T>::error(DecodingError(DecodingError::Kind::dataCorrupted, "").toError());
  }
}

template <CodedRecord T>
Response<T> decodeBody(std::string_view bytes) {
  return decodeBody<T>(bytes, [](const Json& json) { return jsoncoding::decode<T>(json); });
}

}  // namespace mobrix::jsoncoding
