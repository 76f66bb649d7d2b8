/*
 * Decodes nlohmann JSON into JSONValue by handing decodeTree a JSONValueTree, whose builders map
 * each JSON kind to its JSONValue case; a value fitting none raises dataCorrupted.
 */
#include "mobrix/backend/json_value.hpp"

#include <utility>

#include "mobrix/backend/internal/json_tree.hpp"

namespace mobrix {

namespace {

using jsoncoding::Path;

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

}  // namespace

void from_json(const nlohmann::json& json, JSONValue& value) {
  // Decoding starts at the root path and depth 0, so error paths are relative to this value.
  value = jsoncoding::decodeTree<JSONValueTree>(json, Path(), 0);
}

}  // namespace mobrix
