/*
 * Turns a raw HTTP body into the client's result or failure. It provides a depth-bounded JSON
 * parse, extraction of the errors list, the failure for a status outside 2xx, and the shape rules
 * a GraphQL response must meet. parseResponseBody checks the shape before building the result,
 * fails an answer with errors and no data, and runs the operation's non-null checker on the data.
 */
#include "mobrix/graphql/client/internal/response_parsing.hpp"

#include <exception>
#include <utility>
#include <vector>

namespace mobrix::graphql::internal {

namespace {

// Nesting depth of a JSON text, counted outside strings; stops early once past the limit.
bool nestsDeeperThan(std::string_view text, std::size_t limit) {
  // With limit 2, "[[[" returns true at the third bracket. Brackets inside a string such as "[[["
  // written as a JSON string are skipped, and an escaped quote does not end the string.
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '{':
      case '[':
        if (++depth > limit) return true;
        break;
      case '}':
      case ']':
        // An unmatched closer never drives depth below zero; the parser rejects such text
        // afterwards.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return false;
}

Error invalidResponse(std::optional<long> httpStatus) {
  return makeClientError(GraphQLClientErrorCode::invalidResponse, "The server's answer is not a valid GraphQL response.",
                         httpStatus);
}

}  // namespace

std::optional<nlohmann::json> parseJSONBody(std::string_view body) {
  // Deeply nested text is rejected before nlohmann builds a value from it.
  if (nestsDeeperThan(body, kMaxResponseDepth)) return std::nullopt;
  // With exceptions off, malformed text yields a discarded value instead of throwing.
  nlohmann::json parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::vector<GraphQLError> graphQLErrorsOf(const nlohmann::json& response) {
  std::vector<GraphQLError> errors;
  // A non-object response, or a missing or non-array "errors", gives an empty list.
  if (!response.is_object()) return errors;
  auto list = response.find("errors");
  if (list == response.end() || !list->is_array()) return errors;
  errors.reserve(list->size());
  for (const nlohmann::json& entry : *list) {
    GraphQLError error;
    // A non-object entry is still kept, with an empty message and the whole entry in object.
    if (entry.is_object()) {
      auto message = entry.find("message");
      if (message != entry.end() && message->is_string()) error.message = message->get<std::string>();
    }
    error.object = entry;
    errors.push_back(std::move(error));
  }
  return errors;
}

Error httpStatusError(long status, const std::optional<std::string>& body) {
  std::vector<GraphQLError> errors;
  if (body) {
    // An unparsable body, or one without errors, leaves the fallback text, for example "The server
    // answered with HTTP status 503.".
    if (std::optional<nlohmann::json> parsed = parseJSONBody(*body)) errors = graphQLErrorsOf(*parsed);
  }
  return makeGraphQLErrorsFailure(GraphQLClientErrorCode::httpStatus, errors, status,
                                  "The server answered with HTTP status " + std::to_string(status) + ".");
}

RawResult parseResponseBody(const std::optional<std::string>& body, const OperationRequest& operation,
                            std::optional<long> httpStatus) {
  if (!body) return RawResult::error(invalidResponse(httpStatus));
  std::optional<nlohmann::json> parsed = parseJSONBody(*body);
  if (!parsed || !parsed->is_object()) return RawResult::error(invalidResponse(httpStatus));

  auto data = parsed->find("data");
  auto errors = parsed->find("errors");
  // "data": null counts as present but without data.
  const bool hasData = data != parsed->end() && !data->is_null();
  const bool hasErrors = errors != parsed->end() && !errors->is_null();
  if (hasData && !data->is_object()) return RawResult::error(invalidResponse(httpStatus));
  if (hasErrors && !errors->is_array()) return RawResult::error(invalidResponse(httpStatus));
  // A response carries "data", or at least one error.
  if (data == parsed->end() && (!hasErrors || errors->empty())) return RawResult::error(invalidResponse(httpStatus));

  GraphQLResult<nlohmann::json> result;
  result.errors = graphQLErrorsOf(*parsed);
  result.httpStatus = httpStatus;
  if (!hasData) {
    // Errors with no data make the whole answer a failure, carrying the first error's message.
    if (!result.errors.empty()) {
      return RawResult::error(makeGraphQLErrorsFailure(GraphQLClientErrorCode::graphQLErrors, result.errors, httpStatus,
                                                       "The server answered with errors and no data."));
    }
    return RawResult::object(std::move(result));
  }

  if (operation.missingNonNullField) {
    std::optional<std::string> missing;
    try {
      // A throwing checker turns into invalidResponse rather than escaping into the chain.
      missing = operation.missingNonNullField(*data);
    } catch (const std::exception&) {
      return RawResult::error(invalidResponse(httpStatus));
    }
    if (missing) {
      Error error = makeClientError(GraphQLClientErrorCode::missingNonNullField,
                                    "The answer lacks the non-null field " + *missing + ".", httpStatus);
      // The missing-field failure keeps the first error's extension code but names the field, not
      // that error's message.
      if (!result.errors.empty()) error.extensionCode = result.errors.front().extensionCode();
      return RawResult::error(std::move(error));
    }
  }
  result.data = std::move(*data);
  return RawResult::object(std::move(result));
}

}  // namespace mobrix::graphql::internal
