// What every generated GraphQL operation offers the client, as a concept.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mobrix/response.hpp"

namespace mobrix::graphql {

enum class OperationType { query, mutation, subscription };

template <class Op>
concept GraphQLOperation = requires(const Op& op, const nlohmann::json& json) {
  { Op::operationType } -> std::convertible_to<OperationType>;
  { Op::operationName } -> std::convertible_to<std::string_view>;
  { Op::operationDocument } -> std::convertible_to<std::string_view>;
  // The variables object; std::nullopt for an operation without variables. An error when a value
  // cannot be written as JSON (non-finite float, invalid UTF-8): nothing may be sent then.
  { op.variablesJSON() } -> std::same_as<Response<std::optional<nlohmann::json>>>;
  typename Op::Data;
  // The "data" object of an answer becomes Data through this constructor.
  requires std::constructible_from<typename Op::Data, nlohmann::json>;
  // std::nullopt when the "data" object holds every field the selection marks non-null, else the
  // path of the first one missing (e.g. "vehicle.model.id").
  { Op::Data::missingNonNullField(json) } -> std::same_as<std::optional<std::string>>;
};

}  // namespace mobrix::graphql
