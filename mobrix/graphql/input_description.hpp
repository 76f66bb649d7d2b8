// What a generated input type declares about its keys, without building a value: every schema key in
// declaration order with its GraphQL type. The value map itself keeps no order, so this is where the
// declared order and the required marks can be read.
#pragma once

#include <span>
#include <string_view>

namespace mobrix::graphql {

struct InputFieldDescription {
  std::string_view key;   // the schema key as sent ("id_token", "UID")
  std::string_view type;  // the GraphQL input type in schema notation ("String!", "[ModelWhereUniqueInput!]")
};
using InputFieldDescriptions = std::span<const InputFieldDescription>;

}  // namespace mobrix::graphql
