/*
 * Reads an error entry's extension code from its raw JSON and builds the client Error that a list
 * of GraphQL errors stands for.
 */
#include "mobrix/graphql/client/graphql_result.hpp"

#include <utility>

namespace mobrix::graphql {

// Each step gives nullopt on the wrong shape; for example, {"extensions":{"code":5}} yields
// nullopt because code is not a string.
std::optional<std::string> GraphQLError::extensionCode() const {
  if (!object.is_object()) return std::nullopt;
  auto extensions = object.find("extensions");
  if (extensions == object.end() || !extensions->is_object()) return std::nullopt;
  auto code = extensions->find("code");
  if (code == extensions->end() || !code->is_string()) return std::nullopt;
  return code->get<std::string>();
}

Error makeGraphQLErrorsFailure(GraphQLClientErrorCode code, const std::vector<GraphQLError>& errors,
                               std::optional<long> httpStatus, std::string fallbackDescription) {
  Error error = makeClientError(code, std::move(fallbackDescription), httpStatus);
  if (!errors.empty()) {
    // An empty message keeps the fallback text, but the extension code is still taken from the
    // first entry.
    if (!errors.front().message.empty()) error.description = errors.front().message;
    error.extensionCode = errors.front().extensionCode();
  }
  return error;
}

}  // namespace mobrix::graphql
