/*
 * Converts JSONAny values to and from nlohmann JSON. Decoding hands the shared decodeTree walker a
 * JSONAnyTree, which gives one builder per JSON kind and the error for a value that fits none.
 * Encoding walks the variant recursively, building arrays and objects and passing leaves to the
 * record codec's coders. It extends a Path per index or key, so an error names where it arose. The
 * public decode and encode and the Coder<JSONAny> specialisation differ only in the path they
 * start from.
 */
#include "mobrix/backend/internal/json_any.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "mobrix/backend/internal/json_tree.hpp"
#include "mobrix/backend/json_decoding_error.hpp"

namespace mobrix {

namespace {

using Json = nlohmann::json;
using jsoncoding::Path;

// The builders decodeTree calls, one per JSON kind, each wrapping its payload as a JSONAny::Value
// alternative.
struct JSONAnyTree {
  using Node = JSONAny::Value;
  using List = JSONAny::List;
  using Map = JSONAny::Map;
  static Node integer(std::int64_t v) { return v; }
  static Node floating(double v) { return v; }
  static Node boolean(bool v) { return v; }
  static Node string(std::string v) { return v; }
  static Node null() { return JSONNull{}; }
  static Node list(List v) { return v; }
  static Node map(Map v) { return v; }
  // Called for a value no builder fits; it reports typeMismatch at that value's path.
  [[noreturn]] static void unfit(const Path& path) {
    throw JSONDecodingError(DecodingError::Kind::typeMismatch, path.text(), "Cannot decode JSONAny");
  }
};

// Leaves go through the record codec's own coders, which refuse what JSON cannot hold.
Json encodeAny(const JSONAny::Value& value, const Path& path) {
  // The cast views the value as its std::variant base so std::visit can dispatch on the
  // alternative held.
  return std::visit(
      [&](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, JSONNull>) {
          return Json(nullptr);
        } else if constexpr (std::is_same_v<T, JSONAny::List>) {
          Json out = Json::array();
          // Each element's path gains its index, so a fault in the third element is reported at
          // "[2]" below the parent.
          for (std::size_t i = 0; i < v.size(); ++i) out.push_back(encodeAny(v[i], Path(path, i)));
          return out;
        } else if constexpr (std::is_same_v<T, JSONAny::Map>) {
          Json out = Json::object();
          for (const auto& [key, member] : v) {
            const Path at(path, key);
            // The key is checked before it is inserted; a key that is not valid UTF-8 throws
            // EncodingError at the path ending in that key.
            if (!jsoncoding::isValidUTF8(key)) jsoncoding::failEncoding(at);
            out[key] = encodeAny(member, at);
          }
          return out;
        } else {
          // The remaining scalar alternatives use the record codec's coders, so a non-finite
          // double or invalid UTF-8 string fails here with this path.
          return jsoncoding::Coder<T>::encode(v, path);
        }
      },
      static_cast<const JSONAny::Value::variant&>(value));
}

}  // namespace

void from_json(const nlohmann::json& json, JSONNull&) {
  // from_json has no path to give, so the error's coding path is empty.
  if (!json.is_null()) throw JSONDecodingError(DecodingError::Kind::typeMismatch, "", "Wrong type for JSONNull");
}

void to_json(nlohmann::json& json, const JSONNull&) { json = nullptr; }

JSONAny JSONAny::decode(const nlohmann::json& json) {
  return JSONAny(jsoncoding::decodeTree<JSONAnyTree>(json, Path(), 0));
}

nlohmann::json JSONAny::encode() const { return encodeAny(value_, Path()); }

JSONAny jsoncoding::Coder<JSONAny>::decode(const nlohmann::json& value, const Path& path) {
  return JSONAny(jsoncoding::decodeTree<JSONAnyTree>(value, path, 0));
}

nlohmann::json jsoncoding::Coder<JSONAny>::encode(const JSONAny& value, const Path& path) {
  return encodeAny(value.value(), path);
}

}  // namespace mobrix
