// What a GraphQL operation hands back: a success carrying the answer's data (possibly absent) and
// its GraphQL errors, or a failure carrying an Error.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mobrix/response.hpp"
#include "mobrix/error.hpp"

namespace mobrix::graphql {

// Domain of the failures the client itself reports. Transport failures keep the URL loading's own
// domain and text; a failure of an operation's variables keeps the operation's error.
inline constexpr const char* kGraphQLClientErrorDomain = "mobrix.graphql.client";

enum class GraphQLClientErrorCode : long long {
  variablesNotEncodable = 1,  // the variables could not be written as JSON; nothing was sent
  httpStatus = 2,             // the server answered with a status outside 2xx
  graphQLErrors = 3,          // the answer carried errors and no data
  missingNonNullField = 4,    // the answer lacks a field the schema marks non-null
  invalidResponse = 5,        // the body is not a GraphQL response
  sessionInvalidated = 6,     // the URL session client was invalidated before sending
  noResult = 7,               // the interceptor chain ended without producing a result
};

// One entry of an answer's "errors" list.
struct GraphQLError {
  // The entry's "message"; empty when it has none.
  std::string message;
  // The whole entry as the server sent it (locations, path, extensions...).
  nlohmann::json object;
};

enum class ResultSource { server, cache };

template <class Data>
struct GraphQLResult {
  std::optional<Data> data;
  std::vector<GraphQLError> errors;
  ResultSource source = ResultSource::server;
};

// The value every result handler receives.
template <class Data>
using OperationResult = Response<GraphQLResult<Data>>;

// The type-erased form the client's core works with: "data" left as JSON.
using RawResult = OperationResult<nlohmann::json>;

enum class CachePolicy {
  // Always asks the server; the answer is still written to the store.
  fetchIgnoringCacheData,
  // Answers from the store when it holds a complete answer for the same operation and variables,
  // else asks the server.
  returnCacheDataElseFetch,
};

inline Error makeClientError(GraphQLClientErrorCode code, std::string description) {
  return Error(kGraphQLClientErrorDomain, static_cast<long long>(code), std::move(description));
}

}  // namespace mobrix::graphql
