// The part of GraphQL the sandbox needs to answer the SDK's documents: one operation's selection
// tree with its arguments (variables already put in), and the projection of a full object onto a
// selection, which gives an answer holding exactly the selected fields. Fragments and directives
// are not taken: the SDK's documents have none.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mobrix::sandbox::detail {

struct Selection {
  std::string responseKey;  // the alias, else the name
  std::string name;
  nlohmann::json arguments = nlohmann::json::object();  // name -> value, variables resolved
  std::vector<Selection> selections;
};

struct Operation {
  std::string kind;  // "query" or "mutation"
  std::string name;  // empty for an anonymous operation
  std::vector<Selection> selections;
};

// A document the sandbox cannot read; the text becomes the GraphQL error's message.
class DocumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The operation `operationName` of the document (the only one when the name is empty), with the
// variables put into its arguments (a variable that was not sent reads as null).
// Throws DocumentError.
Operation parseOperation(std::string_view document, const std::string& operationName,
                         const nlohmann::json& variables);

// `source` trimmed to the selections: an object keeps the selected fields under their response
// keys, null where it lacks one; a list is projected entry by entry; anything else is returned as
// it is.
nlohmann::json project(const nlohmann::json& source, const std::vector<Selection>& selections);

}  // namespace mobrix::sandbox::detail
