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
  graphQLErrors = 3,          // the answer carried errors (and no data, when the client reports it)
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

  // The entry's "extensions"."code" when it is a text.
  std::optional<std::string> extensionCode() const;
};

// The failure that an answer's GraphQL errors stand for: domain kGraphQLClientErrorDomain, code,
// the first error's message (fallbackDescription when it has none), the first error's extension
// code and the answer's HTTP status.
Error makeGraphQLErrorsFailure(GraphQLClientErrorCode code, const std::vector<GraphQLError>& errors,
                               std::optional<long> httpStatus, std::string fallbackDescription);

enum class ResultSource { server, cache };

template <class Data>
struct GraphQLResult {
  // Absent when the server sent "data": null. Beside errors it is partial: the fields whose
  // resolvers failed are null.
  std::optional<Data> data;
  std::vector<GraphQLError> errors;
  ResultSource source = ResultSource::server;
  // The HTTP status of the server's answer; absent for an answer from the store.
  std::optional<long> httpStatus;

  // The failure the GraphQL errors stand for (code graphQLErrors, the first error's message and
  // extension code, httpStatus), or nullopt when there are none. A handler whose field came back
  // null beside errors hands this on instead of treating the answer as a success.
  std::optional<Error> errorsAsFailure() const {
    if (errors.empty()) return std::nullopt;
    return makeGraphQLErrorsFailure(GraphQLClientErrorCode::graphQLErrors, errors, httpStatus,
                                    "The server answered with errors.");
  }
};

// The value every result handler receives.
template <class Data>
using OperationResult = Response<GraphQLResult<Data>>;

// The type-erased form the client's core works with: "data" left as JSON.
using RawResult = OperationResult<nlohmann::json>;

enum class CachePolicy {
  // Always asks the server; the answer is still written to the store (when it carries no errors).
  fetchIgnoringCacheData,
  // Answers from the store when it holds a complete answer for the same operation and variables,
  // else asks the server.
  returnCacheDataElseFetch,
};

inline Error makeClientError(GraphQLClientErrorCode code, std::string description,
                             std::optional<long> httpStatus = std::nullopt) {
  return Error(kGraphQLClientErrorDomain, static_cast<long long>(code), std::move(description), httpStatus);
}

}  // namespace mobrix::graphql
