/*
 * Implements the out-of-line JSON work behind generated result types: building and updating result
 * maps, the copy-on-write storage of ResultObject, the lenient reads and writes that the accessor
 * templates call, and the completeness check of an answer. A ResultObject holds a shared pointer
 * to a const JSON value. A nested object aliases its owner's pointer at the address of the nested
 * value, so reads share one document, and ResultAccess::slot copies before any write while the
 * pointer is shared. findMissingNonNullField walks the field descriptions and the answer together,
 * keeping a path that is joined into text only when a field is missing.
 */
#include "mobrix/graphql/result_map.hpp"

#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "mobrix/graphql/schema_enum.hpp"

namespace mobrix::graphql {

// Expands the scalar accessor list here so that these copies match the extern template
// declarations every generated unit sees.
MOBRIX_GRAPHQL_RESULT_SCALAR_ACCESSORS(template)

nlohmann::json makeResultMap(std::span<ResultPair> pairs) {
  nlohmann::json map = nlohmann::json::object();
  auto& object = map.get_ref<nlohmann::json::object_t&>();
  // Values are moved out of the caller's span, leaving them moved-from. insert_or_assign makes a
  // repeated key keep the later value.
  for (ResultPair& pair : pairs) object.insert_or_assign(std::string(pair.key), std::move(pair.value));
  return map;
}

std::optional<nlohmann::json> resultMapUpdateValue(nlohmann::json& map, nlohmann::json value, std::string_view key) {
  // A map that is not an object is replaced by an empty one, dropping what it held, so that the
  // key can always be inserted.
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

// ---- result objects ----

ResultObject::ResultObject(nlohmann::json&& map) : map_(std::make_shared<nlohmann::json>(std::move(map))) {}
// Aliasing constructor: the object points at the nested value but shares the owner's control
// block. The whole owner map therefore lives as long as this object, and use_count counts both,
// which is what makes slot copy before a write.
ResultObject::ResultObject(detail::NestedResultMap map) noexcept : map_(map.owner.map_, &map.value) {}
ResultObject::ResultObject(const ResultObject& other) noexcept = default;
// Copies the pointer instead of moving it, so the source keeps its map and the count rises by one.
ResultObject::ResultObject(ResultObject&& other) noexcept : map_(other.map_) {}
ResultObject& ResultObject::operator=(const ResultObject& other) noexcept = default;
ResultObject& ResultObject::operator=(ResultObject&& other) noexcept {
  map_ = other.map_;
  return *this;
}
ResultObject::~ResultObject() = default;

ResultObject::ResultObject(detail::TypedResultMap map)
    : map_(std::make_shared<nlohmann::json>(nlohmann::json::object_t{{"__typename", std::string(map.typeName)}})) {}

namespace detail {

nlohmann::json& ResultAccess::slot(ResultObject& object, std::string_view key) {
  // Shared with a copy or with a nested value read from it: copy before writing. The map was made
  // without const (here or by the constructors), so writing to an unshared one is sound.
  if (object.map_.use_count() > 1) object.map_ = std::make_shared<nlohmann::json>(*object.map_);
  auto& map = const_cast<nlohmann::json&>(*object.map_);
  if (!map.is_object()) map = nlohmann::json::object();
  auto& members = map.get_ref<nlohmann::json::object_t&>();
  auto it = members.find(key);
  // A missing key is inserted as null; every encoder then overwrites the slot with the value.
  if (it == members.end()) it = members.emplace(std::string(key), nullptr).first;
  return it->second;
}

const nlohmann::json* resultMember(const nlohmann::json& map, std::string_view key) noexcept {
  if (!map.is_object()) return nullptr;
  const auto& members = map.get_ref<const nlohmann::json::object_t&>();
  auto it = members.find(key);
  // An explicit null counts as absent, so getResultField gives std::nullopt for null and for a
  // missing key alike.
  if (it == members.end() || it->second.is_null()) return nullptr;
  return &it->second;
}

bool resultIsNull(const nlohmann::json& value) noexcept { return value.is_null(); }
bool resultIsObject(const nlohmann::json& value) noexcept { return value.is_object(); }

std::optional<std::string> resultText(const nlohmann::json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>();
  return std::nullopt;
}

std::optional<std::int64_t> resultInteger(const nlohmann::json& value) noexcept {
  // is_number_integer is also true for unsigned values, so they are excluded here. An unsigned
  // value above the int64 maximum, such as 9223372036854775808, gives std::nullopt instead of
  // wrapping.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  return std::nullopt;
}

std::optional<double> resultFloat(const nlohmann::json& value) noexcept {
  // is_number includes integers, so 3 reads as 3.0.
  if (value.is_number()) return value.get<double>();
  return std::nullopt;
}

std::optional<bool> resultBool(const nlohmann::json& value) noexcept {
  if (value.is_boolean()) return value.get<bool>();
  return std::nullopt;
}

std::optional<std::size_t> resultArraySize(const nlohmann::json& value) noexcept {
  if (!value.is_array()) return std::nullopt;
  return value.size();
}

// The index is not checked: callers take it from resultArraySize on the same value.
const nlohmann::json& resultArrayElement(const nlohmann::json& array, std::size_t index) noexcept {
  return array.get_ref<const nlohmann::json::array_t&>()[index];
}

void writeResultNull(nlohmann::json& out) noexcept { out = nullptr; }
void writeResultText(nlohmann::json& out, std::string_view text) { out = text; }
void writeResultInteger(nlohmann::json& out, std::int64_t value) noexcept { out = value; }
void writeResultFloat(nlohmann::json& out, double value) noexcept { out = value; }
void writeResultBool(nlohmann::json& out, bool value) noexcept { out = value; }
// Fills the array with size nulls; encodeResult then writes each element through
// resultArrayElement.
void writeResultArray(nlohmann::json& out, std::size_t size) { out = nlohmann::json::array_t(size); }

nlohmann::json& resultArrayElement(nlohmann::json& array, std::size_t index) noexcept {
  return array.get_ref<nlohmann::json::array_t&>()[index];
}

void writeResultCopy(nlohmann::json& out, const nlohmann::json& value) { out = value; }

void throwRequiredResultMisuse(std::string_view key) {
  throw ValueMapMisuse("required GraphQL result field \"" + std::string(key) +
                       "\" holds no value of its type: its result map was put together by hand");
}

}  // namespace detail

namespace {

bool holdsKind(const nlohmann::json& j, ResultValueKind kind) {
  switch (kind) {
    case ResultValueKind::string: return j.is_string();
    // Whatever an enum getter reads (a string, or an integer as its decimal text) is present.
    case ResultValueKind::enumeration: return detail::enumTextFromJSON(j).has_value();
    case ResultValueKind::integer: return detail::resultInteger(j).has_value();
    case ResultValueKind::floating: return j.is_number();
    case ResultValueKind::boolean: return j.is_boolean();
    case ResultValueKind::object: return j.is_object();
  }
  // Reached only for a value outside the enumerators.
  return false;
}

// The path to the value being checked, kept as segments and joined only when something is missing.
struct PathSegment {
  std::string_view name;  // empty for a list index
  std::size_t index = 0;
};
using Path = std::vector<PathSegment>;

// Index segments get no dot, so the segments passbook, index 0 and createdAt give
// "passbook[0].createdAt".
std::string joinPath(const Path& path) {
  std::string out;
  for (const PathSegment& segment : path) {
    if (segment.name.empty()) {
      // Appended piece by piece: "[" + to_string(...) trips g++ 12's -Wrestrict at -O3.
      out += '[';
      out += std::to_string(segment.index);
      out += ']';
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
  // For "[PassbookTx!]!" nonNull is true and type becomes "[PassbookTx!]".
  bool nonNull = !type.empty() && type.back() == '!';
  if (nonNull) type.remove_suffix(1);
  // A missing or null value passes only where the type allows null.
  if (value == nullptr || value->is_null()) return !nonNull;
  if (!type.empty() && type.front() == '[') {
    // Strips the brackets, so "[PassbookTx!]" gives "PassbookTx!". The size guard keeps a lone "["
    // from underflowing.
    std::string_view element = type.substr(1, type.size() >= 2 ? type.size() - 2 : 0);
    if (!value->is_array()) return !nonNull;  // a nullable list of another kind reads as absent
    std::size_t index = 0;
    for (const auto& item : *value) {
      path.push_back({std::string_view(), index});
      // On failure this returns without popping, so the path still ends at the failing element for
      // joinPath.
      if (!checkValue(field, element, &item, path)) return false;
      path.pop_back();
      ++index;
    }
    return true;
  }
  // A value of the wrong kind is treated like a missing one: it fails only when non-null.
  if (!holdsKind(*value, field.kind)) return !nonNull;
  // Without nested descriptions, any object is accepted.
  if (field.kind == ResultValueKind::object && field.nested != nullptr) return checkObject(field.nested(), *value, path);
  return true;
}

bool checkObject(FieldDescriptions fields, const nlohmann::json& object, Path& path) {
  for (const FieldDescription& field : fields) {
    auto it = object.find(field.name);
    const nlohmann::json* value = it == object.end() ? nullptr : &*it;
    path.push_back({field.name, 0});
    // Returns early with the field's segment still on the path.
    if (!checkValue(field, field.type, value, path)) return false;
    path.pop_back();
  }
  return true;
}

}  // namespace

std::optional<std::string> findMissingNonNullField(FieldDescriptions fields, const nlohmann::json& object) {
  // Only an object can be checked, so any other answer reports the whole "data" as missing.
  if (!object.is_object()) return std::string("data");
  Path path;
  // Reserving room avoids reallocation for common depths; a deeper path still grows as needed.
  path.reserve(16);
  if (checkObject(fields, object, path)) return std::nullopt;
  return joinPath(path);
}

}  // namespace mobrix::graphql
