// The JSON object a generated input sends, for tests that compare it with a golden object.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mobrix/response.hpp"

namespace mobrix::testsupport {

// A failed encoding fails the calling test and yields a string that equals no object.
template <class T>
nlohmann::json sent(const T& input) {
  Response<nlohmann::json> r = input.toJSON();
  EXPECT_TRUE(r.isObject()) << T::graphQLTypeName;
  return r.isObject() ? *r.value() : nlohmann::json("<encoding failed>");
}

}  // namespace mobrix::testsupport
