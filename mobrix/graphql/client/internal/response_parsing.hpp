// Reading a GraphQL answer: the pure half of the client's failure contract. Not installed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "mobrix/error.hpp"
#include "mobrix/graphql/client/graphql_result.hpp"
#include "mobrix/graphql/client/operation_request.hpp"

namespace mobrix::graphql::internal {

// Deeper nesting than this in an answer is refused before it is parsed (parsing, normalising and
// freeing nested JSON all recurse).
inline constexpr std::size_t kMaxResponseDepth = 256;

// Parses a body as JSON; nullopt when it is not JSON or nests deeper than kMaxResponseDepth.
std::optional<nlohmann::json> parseJSONBody(std::string_view body);

// The entries of a response's "errors" list; empty when it has none or it is not a list.
std::vector<GraphQLError> graphQLErrorsOf(const nlohmann::json& response);

// The failure for an HTTP status outside 2xx, carrying the status: the first GraphQL error's
// message and extension code when the body carries errors (as servers of
// application/graphql-response+json answer request errors), else a text naming the status.
Error httpStatusError(long status, const std::optional<std::string>& body);

// Reads the body of a 2xx answer into a result: a success with data (possibly absent) and
// errors, or a failure when the body is not a GraphQL response, carries errors and no data, or
// lacks a non-null field (checked with the operation's own check). The answer's httpStatus goes
// with the success and with every failure, beside the first error's extension code.
RawResult parseResponseBody(const std::optional<std::string>& body, const OperationRequest& operation,
                            std::optional<long> httpStatus = std::nullopt);

}  // namespace mobrix::graphql::internal
