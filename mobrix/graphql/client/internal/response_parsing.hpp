// Reading a GraphQL answer: the pure half of the client's failure contract. Not installed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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

// The "message" of the first entry of an "errors" list, when there is a non-empty one.
std::optional<std::string> firstErrorMessage(const nlohmann::json& response);

// The failure for an HTTP status outside 2xx: the first GraphQL error's message when the body
// carries one, else a text naming the status.
Error httpStatusError(long status, const std::optional<std::string>& body);

// Reads the body of a 2xx answer into a result: a success with data (possibly absent) and
// errors, or a failure when the body is not a GraphQL response, carries errors and no data, or
// lacks a non-null field (checked with the operation's own check).
RawResult parseResponseBody(const std::optional<std::string>& body, const OperationRequest& operation);

}  // namespace mobrix::graphql::internal
