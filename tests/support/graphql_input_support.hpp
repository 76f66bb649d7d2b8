// The JSON object that a generated GraphQL input sends, for tables of expected wire values.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mobrix/response.hpp"

namespace mobrix::testsupport {

// An input that cannot be encoded fails the test and reads as a text no expected object equals.
template <class T>
nlohmann::json sent(const T& input) {
  Response<nlohmann::json> r = input.toJSON();
  EXPECT_TRUE(r.isObject()) << T::graphQLTypeName;
  return r.isObject() ? *r.value() : nlohmann::json("<encoding failed>");
}

}  // namespace mobrix::testsupport
