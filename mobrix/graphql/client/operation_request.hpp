// The type-erased form of one operation that the client's transport, interceptors and store work
// on, and the front end that builds it from a generated operation.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "mobrix/response.hpp"
#include "mobrix/graphql/operation.hpp"

namespace mobrix::graphql {

struct OperationRequest {
  OperationType operationType = OperationType::query;
  std::string operationName;
  std::string document;
  // Absent for an operation without variables: the body then carries no "variables" member.
  std::optional<nlohmann::json> variables;
  // The path of the first non-null field missing from a "data" object, or nullopt when complete.
  std::function<std::optional<std::string>(const nlohmann::json&)> missingNonNullField;
};

// The request of operation Op carrying variables exactly as given (absent: no "variables"
// member), for callers that write the variables JSON themselves.
template <GraphQLOperation Op>
std::shared_ptr<OperationRequest> makeOperationRequestWithVariables(std::optional<nlohmann::json> variables) {
  auto request = std::make_shared<OperationRequest>();
  request->operationType = static_cast<OperationType>(Op::operationType);
  request->operationName = std::string(std::string_view(Op::operationName));
  request->document = std::string(std::string_view(Op::operationDocument));
  request->variables = std::move(variables);
  request->missingNonNullField = [](const nlohmann::json& data) -> std::optional<std::string> {
    return Op::Data::missingNonNullField(data);
  };
  return request;
}

// Builds the request of an operation. Fails, before anything is sent, with the operation's own
// error when its variables cannot be written as JSON.
template <GraphQLOperation Op>
Response<std::shared_ptr<const OperationRequest>> makeOperationRequest(const Op& operation) {
  using Result = Response<std::shared_ptr<const OperationRequest>>;
  Response<std::optional<nlohmann::json>> variables = operation.variablesJSON();
  if (const Error* error = variables.error()) return Result::error(*error);
  return Result::object(makeOperationRequestWithVariables<Op>(std::move(*variables.value())));
}

// The POST body {"query", "operationName", "variables"} ("variables" left out when absent). Fails
// with a generic text (never the values) when the variables hold something JSON cannot carry.
Response<std::string> makeRequestBody(const OperationRequest& operation);

}  // namespace mobrix::graphql
