#include "mobrix/graphql/result_map.hpp"

#include "mobrix/graphql/schema_enum.hpp"

#include <vector>

namespace mobrix::graphql {

nlohmann::json makeResultMap(std::span<ResultPair> pairs) {
  nlohmann::json map = nlohmann::json::object();
  auto& object = map.get_ref<nlohmann::json::object_t&>();
  for (ResultPair& pair : pairs) object.insert_or_assign(std::string(pair.key), std::move(pair.value));
  return map;
}

std::optional<nlohmann::json> resultMapUpdateValue(nlohmann::json& map, nlohmann::json value, std::string_view key) {
  if (!map.is_object()) map = nlohmann::json::object();
  auto& object = map.get_ref<nlohmann::json::object_t&>();
  auto it = object.find(key);
  if (it == object.end()) {
    object.emplace(std::string(key), std::move(value));
    return std::nullopt;
  }
  std::optional<nlohmann::json> previous(std::move(it->second));
  it->second = std::move(value);
  return previous;
}

void throwRequiredResultMisuse(std::string_view key) {
  throw ValueMapMisuse("required GraphQL result field \"" + std::string(key) +
                       "\" holds no value of its type: its result map was put together by hand");
}

namespace {

bool holdsKind(const nlohmann::json& j, ResultValueKind kind) {
  switch (kind) {
    case ResultValueKind::string: return j.is_string();
    // Whatever an enum getter reads (a string, or an integer as its decimal text) is present.
    case ResultValueKind::enumeration: return detail::enumTextFromJSON(j).has_value();
    case ResultValueKind::integer: return detail::decodeResult<std::int64_t>(j).has_value();
    case ResultValueKind::floating: return j.is_number();
    case ResultValueKind::boolean: return j.is_boolean();
    case ResultValueKind::object: return j.is_object();
  }
  return false;
}

// The path to the value being checked, kept as segments and joined only when something is missing.
struct PathSegment {
  std::string_view name;  // empty for a list index
  std::size_t index = 0;
};
using Path = std::vector<PathSegment>;

std::string joinPath(const Path& path) {
  std::string out;
  for (const PathSegment& segment : path) {
    if (segment.name.empty()) {
      out += "[" + std::to_string(segment.index) + "]";
    } else {
      if (!out.empty()) out += '.';
      out += segment.name;
    }
  }
  return out;
}

bool checkObject(FieldDescriptions fields, const nlohmann::json& object, Path& path);

// type is the rest of the GraphQL type notation at this level ("[PassbookTx!]", "String!"). False
// when a non-null value is missing (path then names it).
bool checkValue(const FieldDescription& field, std::string_view type, const nlohmann::json* value, Path& path) {
  bool nonNull = !type.empty() && type.back() == '!';
  if (nonNull) type.remove_suffix(1);
  if (value == nullptr || value->is_null()) return !nonNull;
  if (!type.empty() && type.front() == '[') {
    std::string_view element = type.substr(1, type.size() >= 2 ? type.size() - 2 : 0);
    if (!value->is_array()) return !nonNull;  // a nullable list of another kind reads as absent
    std::size_t index = 0;
    for (const auto& item : *value) {
      path.push_back({std::string_view(), index});
      if (!checkValue(field, element, &item, path)) return false;
      path.pop_back();
      ++index;
    }
    return true;
  }
  if (!holdsKind(*value, field.kind)) return !nonNull;
  if (field.kind == ResultValueKind::object && field.nested != nullptr) return checkObject(field.nested(), *value, path);
  return true;
}

bool checkObject(FieldDescriptions fields, const nlohmann::json& object, Path& path) {
  for (const FieldDescription& field : fields) {
    auto it = object.find(field.name);
    const nlohmann::json* value = it == object.end() ? nullptr : &*it;
    path.push_back({field.name, 0});
    if (!checkValue(field, field.type, value, path)) return false;
    path.pop_back();
  }
  return true;
}

}  // namespace

std::optional<std::string> findMissingNonNullField(FieldDescriptions fields, const nlohmann::json& object) {
  if (!object.is_object()) return std::string("data");
  Path path;
  path.reserve(16);
  if (checkObject(fields, object, path)) return std::nullopt;
  return joinPath(path);
}

}  // namespace mobrix::graphql
