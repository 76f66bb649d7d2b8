// What every generated GraphQL operation offers the client, as a concept.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "mobrix/graphql/input_map.hpp"
#include "mobrix/response.hpp"

namespace mobrix::graphql {

enum class OperationType { query, mutation, subscription };

namespace detail {
// The variables object of a variables map (std::nullopt for none), or the error that stops the
// request before anything is sent.
Response<std::optional<nlohmann::json>> variablesToJSON(const std::optional<InputMap>& variables);

// Gives an operation its variablesJSON(). A base template, so that the JSON value is only built
// (and nlohmann::json only needed complete) where the caller asks for it.
template <class Op>
class OperationVariables {
 public:
  typename Dependent<Op, Response<std::optional<nlohmann::json>>>::type variablesJSON() const {
    return variablesToJSON(static_cast<const Op&>(*this).variables());
  }
};
}  // namespace detail

// Checked where it is used, with nlohmann::json complete there (the client includes it).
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
