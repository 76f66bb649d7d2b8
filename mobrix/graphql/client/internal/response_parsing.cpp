#include "mobrix/graphql/client/internal/response_parsing.hpp"

#include <exception>
#include <utility>
#include <vector>

namespace mobrix::graphql::internal {

namespace {

// Nesting depth of a JSON text, counted outside strings; stops early once past the limit.
bool nestsDeeperThan(std::string_view text, std::size_t limit) {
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
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return false;
}

Error invalidResponse() {
  return makeClientError(GraphQLClientErrorCode::invalidResponse, "The server's answer is not a valid GraphQL response.");
}

}  // namespace

std::optional<nlohmann::json> parseJSONBody(std::string_view body) {
  if (nestsDeeperThan(body, kMaxResponseDepth)) return std::nullopt;
  nlohmann::json parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::optional<std::string> firstErrorMessage(const nlohmann::json& response) {
  if (!response.is_object()) return std::nullopt;
  auto errors = response.find("errors");
  if (errors == response.end() || !errors->is_array() || errors->empty()) return std::nullopt;
  const nlohmann::json& first = errors->front();
  if (!first.is_object()) return std::nullopt;
  auto message = first.find("message");
  if (message == first.end() || !message->is_string() || message->get_ref<const std::string&>().empty())
    return std::nullopt;
  return message->get<std::string>();
}

Error httpStatusError(long status, const std::optional<std::string>& body) {
  if (body) {
    if (std::optional<nlohmann::json> parsed = parseJSONBody(*body)) {
      if (std::optional<std::string> message = firstErrorMessage(*parsed))
        return makeClientError(GraphQLClientErrorCode::httpStatus, std::move(*message));
    }
  }
  return makeClientError(GraphQLClientErrorCode::httpStatus,
                         "The server answered with HTTP status " + std::to_string(status) + ".");
}

RawResult parseResponseBody(const std::optional<std::string>& body, const OperationRequest& operation) {
  if (!body) return RawResult::error(invalidResponse());
  std::optional<nlohmann::json> parsed = parseJSONBody(*body);
  if (!parsed || !parsed->is_object()) return RawResult::error(invalidResponse());

  auto data = parsed->find("data");
  auto errors = parsed->find("errors");
  const bool hasData = data != parsed->end() && !data->is_null();
  const bool hasErrors = errors != parsed->end() && !errors->is_null();
  if (hasData && !data->is_object()) return RawResult::error(invalidResponse());
  if (hasErrors && !errors->is_array()) return RawResult::error(invalidResponse());
  // A response carries "data", or at least one error.
  if (data == parsed->end() && (!hasErrors || errors->empty())) return RawResult::error(invalidResponse());

  GraphQLResult<nlohmann::json> result;
  if (hasErrors) {
    for (const nlohmann::json& entry : *errors) {
      GraphQLError error;
      if (entry.is_object()) {
        auto message = entry.find("message");
        if (message != entry.end() && message->is_string()) error.message = message->get<std::string>();
      }
      error.object = entry;
      result.errors.push_back(std::move(error));
    }
  }
  if (!hasData) {
    if (!result.errors.empty()) {
      std::optional<std::string> message = firstErrorMessage(*parsed);
      return RawResult::error(makeClientError(GraphQLClientErrorCode::graphQLErrors,
                                              message.value_or("The server answered with errors and no data.")));
    }
    return RawResult::object(std::move(result));
  }

  if (operation.missingNonNullField) {
    std::optional<std::string> missing;
    try {
      missing = operation.missingNonNullField(*data);
    } catch (const std::exception&) {
      return RawResult::error(invalidResponse());
    }
    if (missing) {
      return RawResult::error(makeClientError(GraphQLClientErrorCode::missingNonNullField,
                                              "The answer lacks the non-null field " + *missing + "."));
    }
  }
  result.data = std::move(*data);
  return RawResult::object(std::move(result));
}

}  // namespace mobrix::graphql::internal
