#include "mobrix/backend/json_value.hpp"

#include <string_view>
#include <variant>

#include "mobrix/backend/internal/json_any.hpp"

namespace mobrix {

namespace {

using Json = nlohmann::json;
using jsoncoding::Path;

// Deeper trees come only from hostile input; recursion that deep would exhaust the stack.
constexpr std::size_t kMaxDepth = 256;

// The two free-form trees decode alike and differ only in the nodes they build.
struct JSONValueTree {
  using Node = JSONValue;
  using List = JSONValue::Array;
  using Map = JSONValue::Dictionary;
  static Node integer(std::int64_t v) { return JSONValue::integer(v); }
  static Node floating(double v) { return JSONValue::double_(v); }
  static Node boolean(bool v) { return JSONValue::bool_(v); }
  static Node string(std::string v) { return JSONValue::string(std::move(v)); }
  static Node null() { return JSONValue::nil(); }
  static Node list(List v) { return JSONValue::array(std::move(v)); }
  static Node map(Map v) { return JSONValue::dictionary(std::move(v)); }
  [[noreturn]] static void unfit(const Path& path) {
    throw JSONDecodingError(DecodingError::Kind::dataCorrupted, path.text(),
                            "Could not find reasonable type to map to JSONValue");
  }
};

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
  [[noreturn]] static void unfit(const Path& path) {
    throw JSONDecodingError(DecodingError::Kind::typeMismatch, path.text(), "Cannot decode JSONAny");
  }
};

// An object's later member of the same name replaces an earlier one.
template <class Tree>
typename Tree::Node decodeTree(const Json& j, const Path& path, std::size_t depth) {
  if (depth > kMaxDepth) Tree::unfit(path);
  switch (j.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      if (auto exact = jsoncoding::exactInt64(j)) return Tree::integer(*exact);
      return Tree::floating(j.get<double>());
    case Json::value_t::boolean:
      return Tree::boolean(j.get<bool>());
    case Json::value_t::string:
      return Tree::string(j.get<std::string>());
    case Json::value_t::null:
      return Tree::null();
    case Json::value_t::array: {
      typename Tree::List elements;
      elements.reserve(j.size());
      for (std::size_t i = 0; i < j.size(); ++i) elements.push_back(decodeTree<Tree>(j[i], Path(path, i), depth + 1));
      return Tree::list(std::move(elements));
    }
    case Json::value_t::object: {
      typename Tree::Map members;
      for (auto it = j.begin(); it != j.end(); ++it)
        members.insert_or_assign(it.key(), decodeTree<Tree>(it.value(), Path(path, it.key()), depth + 1));
      return Tree::map(std::move(members));
    }
    default:
      Tree::unfit(path);
  }
}

// Leaves go through the record codec's own coders, which refuse what JSON cannot hold.
Json encodeAny(const JSONAny::Value& value, const Path& path) {
  return std::visit(
      [&](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, JSONNull>) {
          return Json(nullptr);
        } else if constexpr (std::is_same_v<T, JSONAny::List>) {
          Json out = Json::array();
          for (std::size_t i = 0; i < v.size(); ++i) out.push_back(encodeAny(v[i], Path(path, i)));
          return out;
        } else if constexpr (std::is_same_v<T, JSONAny::Map>) {
          Json out = Json::object();
          for (const auto& [key, member] : v) {
            const Path at(path, key);
            if (!jsoncoding::isValidUTF8(key)) jsoncoding::failEncoding(at);
            out[key] = encodeAny(member, at);
          }
          return out;
        } else {
          return jsoncoding::Coder<T>::encode(v, path);
        }
      },
      static_cast<const JSONAny::Value::variant&>(value));
}

}  // namespace

JSONDecodingError::JSONDecodingError(Kind kind, std::string codingPath, std::string description)
    : DecodingError(kind, std::move(codingPath)), description_(std::move(description)) {
  text_ = std::string(DecodingError::what()) + ": " + description_;
}

void from_json(const nlohmann::json& json, JSONValue& value) { value = decodeTree<JSONValueTree>(json, Path(), 0); }

void from_json(const nlohmann::json& json, JSONNull&) {
  if (!json.is_null()) throw JSONDecodingError(DecodingError::Kind::typeMismatch, "", "Wrong type for JSONNull");
}

void to_json(nlohmann::json& json, const JSONNull&) { json = nullptr; }

JSONAny JSONAny::decode(const nlohmann::json& json) { return JSONAny(decodeTree<JSONAnyTree>(json, Path(), 0)); }

nlohmann::json JSONAny::encode() const { return encodeAny(value_, Path()); }

JSONAny jsoncoding::Coder<JSONAny>::decode(const nlohmann::json& value, const Path& path) {
  return JSONAny(decodeTree<JSONAnyTree>(value, path, 0));
}

nlohmann::json jsoncoding::Coder<JSONAny>::encode(const JSONAny& value, const Path& path) {
  return encodeAny(value.value(), path);
}

}  // namespace mobrix
