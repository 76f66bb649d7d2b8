#include "mobrix/graphql/result_map.hpp"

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
    case ResultValueKind::string:
    case ResultValueKind::enumeration: return j.is_string();
    case ResultValueKind::integer: return detail::decodeResult<std::int64_t>(j).has_value();
    case ResultValueKind::floating: return j.is_number();
    case ResultValueKind::boolean: return j.is_boolean();
    case ResultValueKind::object: return j.is_object();
  }
  return false;
}

std::optional<std::string> checkObject(FieldDescriptions fields, const nlohmann::json& object, const std::string& path);

// type is the rest of the GraphQL type notation at this level ("[PassbookTx!]", "String!").
std::optional<std::string> checkValue(const FieldDescription& field, std::string_view type, const nlohmann::json* value,
                                      const std::string& path) {
  bool nonNull = !type.empty() && type.back() == '!';
  if (nonNull) type.remove_suffix(1);
  if (value == nullptr || value->is_null()) {
    if (nonNull) return path;
    return std::nullopt;
  }
  if (!type.empty() && type.front() == '[') {
    std::string_view element = type.substr(1, type.size() >= 2 ? type.size() - 2 : 0);
    if (!value->is_array()) {
      if (nonNull) return path;
      return std::nullopt;  // reads as absent
    }
    std::size_t index = 0;
    for (const auto& item : *value) {
      if (auto missing = checkValue(field, element, &item, path + "[" + std::to_string(index) + "]")) return missing;
      ++index;
    }
    return std::nullopt;
  }
  if (!holdsKind(*value, field.kind)) {
    if (nonNull) return path;
    return std::nullopt;
  }
  if (field.kind == ResultValueKind::object && field.nested != nullptr) return checkObject(field.nested(), *value, path);
  return std::nullopt;
}

std::optional<std::string> checkObject(FieldDescriptions fields, const nlohmann::json& object, const std::string& path) {
  for (const FieldDescription& field : fields) {
    auto it = object.find(field.name);
    const nlohmann::json* value = it == object.end() ? nullptr : &*it;
    std::string fieldPath = path.empty() ? std::string(field.name) : path + "." + std::string(field.name);
    if (auto missing = checkValue(field, field.type, value, fieldPath)) return missing;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> findMissingNonNullField(FieldDescriptions fields, const nlohmann::json& object) {
  if (!object.is_object()) return std::string("data");
  return checkObject(fields, object, std::string());
}

}  // namespace mobrix::graphql
