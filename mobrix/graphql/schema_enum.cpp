#include "mobrix/graphql/schema_enum.hpp"

#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

namespace mobrix::graphql::detail {

std::optional<std::string> enumTextFromJSON(const nlohmann::json& json) {
  if (json.is_string()) return json.get_ref<const std::string&>();
  if (json.is_number_integer() && !json.is_number_unsigned()) return std::to_string(json.get<std::int64_t>());
  if (json.is_number_unsigned() &&
      json.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::to_string(json.get<std::uint64_t>());
  return std::nullopt;
}

void enumToJSON(nlohmann::json& json, std::string_view rawValue) { json = std::string(rawValue); }

}  // namespace mobrix::graphql::detail
