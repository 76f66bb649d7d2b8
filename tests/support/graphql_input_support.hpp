// The JSON object that a generated GraphQL input sends, for tables of expected wire values.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string_view>
#include <vector>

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

}  // namespace mobrix::testsupport
