// The JSON object that a generated GraphQL input sends, for tables of expected wire values; the keys
// a generated input declares; the body a generated operation posts.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "mobrix/graphql/client/operation_request.hpp"
#include "mobrix/graphql/input_description.hpp"
#include "mobrix/graphql/operation.hpp"
#include "mobrix/response.hpp"

namespace mobrix::testsupport {

// An input that cannot be encoded fails the test and reads as a text no expected object equals.
template <class T>
nlohmann::json sent(const T& input) {
  Response<nlohmann::json> r = input.toJSON();
  EXPECT_TRUE(r.isObject()) << T::graphQLTypeName;
  return r.isObject() ? *r.value() : nlohmann::json("<encoding failed>");
}

// The schema keys a generated input declares, in declaration order.
template <class T>
std::vector<std::string_view> inputKeys() {
  std::vector<std::string_view> keys;
  for (const auto& field : T::fieldDescriptions()) keys.push_back(field.key);
  return keys;
}

// A declared key with its GraphQL type ("id_token": "String"), for comparing whole key lists.
struct Key {
  std::string key;
  std::string type;
  bool operator==(const Key&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Key& k) { return out << k.key << ": " << k.type; }

inline std::vector<Key> keysOf(graphql::InputFieldDescriptions fields) {
  std::vector<Key> keys;
  for (const graphql::InputFieldDescription& f : fields) keys.push_back({std::string(f.key), std::string(f.type)});
  return keys;
}

inline bool hasKey(const std::vector<Key>& keys, std::string_view key) {
  for (const Key& k : keys)
    if (k.key == key) return true;
  return false;
}

// The exact bytes the transport posts for an operation ("" after a failed expectation).
template <graphql::GraphQLOperation Op>
std::string requestBodyOf(const Op& operation) {
  Response<std::shared_ptr<const graphql::OperationRequest>> request = graphql::makeOperationRequest(operation);
  EXPECT_TRUE(request.isObject());
  if (!request.isObject()) return {};
  Response<std::string> body = graphql::makeRequestBody(**request.value());
  EXPECT_TRUE(body.isObject());
  return body.isObject() ? *body.value() : std::string();
}

}  // namespace mobrix::testsupport
