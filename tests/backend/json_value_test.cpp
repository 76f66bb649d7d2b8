/*
 * Tests the dynamic JSON types: JSONValue sorts each nlohmann::json node into exactly one case,
 * JSONAny holds a variant of plain values and converts back to nlohmann::json, JSONNull matches
 * only null, and JSONCodingKey is built only from strings. Every conversion goes through
 * nlohmann's get<T>() and the Json(...) constructor, so these types plug into the library's own
 * conversion hooks. Failures carry a kind, a coding path in the dotted and bracketed form, and a
 * description.
 */
#include "mobrix/backend/json_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

#include "mobrix/backend/internal/json_any.hpp"

using mobrix::JSONAny;
using mobrix::JSONDecodingError;
using mobrix::JSONNull;
using mobrix::JSONValue;
using Json = nlohmann::json;

namespace {

// Parses the text and converts it; both a parse error and a value that fits no case throw.
JSONValue decode(const char* text) { return Json::parse(text).get<JSONValue>(); }

// The integer case is chosen by value, not spelling: 7.0 and 1e2 are whole and fit in 64 bits,
// while 9223372036854775808 is one past the int64 maximum and falls to double, as does 1e300.
TEST(JSONValue, EachJsonValueDecodesIntoItsCase) {
  struct Case {
    const char* json;
    JSONValue::Case kind;
  };
  const Case cases[] = {
      {"7", JSONValue::Case::integer},
      {"-9223372036854775808", JSONValue::Case::integer},
      {"9223372036854775807", JSONValue::Case::integer},
      {"7.0", JSONValue::Case::integer},  // exactly an integer
      {"1e2", JSONValue::Case::integer},
      {"7.5", JSONValue::Case::double_},
      {"9223372036854775808", JSONValue::Case::double_},  // beyond 64 bits
      {"1e300", JSONValue::Case::double_},
      {"true", JSONValue::Case::bool_},
      {"false", JSONValue::Case::bool_},
      {"\"7\"", JSONValue::Case::string},
      {"{}", JSONValue::Case::dictionary},
      {"[]", JSONValue::Case::array},
      {"null", JSONValue::Case::nil},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.json).kind(), c.kind) << c.json;
}

// A getter never converts: 7.5 gives no intValue rather than 7, and the text "7" gives no intValue
// rather than a parsed 7.
TEST(JSONValue, GettersAnswerOnlyTheirOwnCase) {
  auto seven = decode("7");
  EXPECT_EQ(seven.intValue(), 7);
  EXPECT_EQ(seven.double_(), std::nullopt);
  EXPECT_EQ(seven.bool_(), std::nullopt);
  EXPECT_FALSE(seven.isNil());

  auto half = decode("7.5");
  EXPECT_EQ(half.double_(), 7.5);
  EXPECT_EQ(half.intValue(), std::nullopt);

  auto yes = decode("true");
  EXPECT_EQ(yes.bool_(), true);
  EXPECT_EQ(yes.intValue(), std::nullopt);

  auto text = decode("\"7\"");
  EXPECT_EQ(text.string(), "7");
  EXPECT_EQ(text.intValue(), std::nullopt);

  auto nil = decode("null");
  EXPECT_TRUE(nil.isNil());
  EXPECT_EQ(nil.intValue(), std::nullopt);
  EXPECT_EQ(nil.double_(), std::nullopt);
  EXPECT_EQ(nil.string(), std::nullopt);
  EXPECT_EQ(nil.bool_(), std::nullopt);
  EXPECT_EQ(nil.dictionary(), std::nullopt);
  EXPECT_EQ(nil.array(), std::nullopt);
}

// Members are looked up by key; nested arrays keep their mixed cases, with 1 staying integer and
// 2.5 staying double.
TEST(JSONValue, ObjectsAndArraysNest) {
  auto v = decode(R"({"n": 3, "s": "x", "z": null, "a": [1, 2.5, [false]]})");
  auto members = v.dictionary();
  ASSERT_TRUE(members.has_value());
  EXPECT_EQ(members->at("n"), JSONValue::integer(3));
  EXPECT_EQ(members->at("s"), JSONValue::string("x"));
  EXPECT_EQ(members->at("z"), JSONValue::nil());
  EXPECT_EQ(members->at("a"), JSONValue::array({JSONValue::integer(1), JSONValue::double_(2.5),
                                                JSONValue::array({JSONValue::bool_(false)})}));
}

// Only a value built in memory can be binary, since JSON text has no binary form; the error names
// its place as outer[1].
TEST(JSONValue, AValueThatFitsNoCaseFailsWithItsPath) {
  Json doc = Json::parse(R"({"outer": [1, 2]})");
  doc["outer"][1] = Json::binary({1, 2, 3});
  try {
    (void)doc.get<JSONValue>();
    FAIL() << "decoded a binary value";
  } catch (const JSONDecodingError& e) {
    EXPECT_EQ(e.kind(), mobrix::DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(e.codingPath(), "outer[1]");
    EXPECT_EQ(e.description(), "Could not find reasonable type to map to JSONValue");
  }
}

// The 1000 levels of nested arrays are expected to end in a DecodingError from both decoders
// rather than in unbounded recursion.
TEST(JSONValue, ExcessiveNestingFailsInsteadOfExhaustingTheStack) {
  Json deep = Json::array();
  for (int i = 0; i < 1000; ++i) deep = Json::array({std::move(deep)});
  EXPECT_THROW((void)deep.get<JSONValue>(), mobrix::DecodingError);
  EXPECT_THROW((void)JSONAny::decode(deep), mobrix::DecodingError);
}

// Whole numbers become int64_t and fractions double; converting back and dumping gives the compact
// form of the input.
TEST(JSONAny, DecodesPlainValuesAndEncodesThemBack) {
  auto any = Json::parse(R"([true, 3, 2.5, "s", null, [], {}])").get<JSONAny>();
  const auto* list = std::get_if<JSONAny::List>(&any.value());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 7u);
  EXPECT_EQ(std::get<bool>((*list)[0]), true);
  EXPECT_EQ(std::get<std::int64_t>((*list)[1]), 3);
  EXPECT_EQ(std::get<double>((*list)[2]), 2.5);
  EXPECT_EQ(std::get<std::string>((*list)[3]), "s");
  EXPECT_TRUE(std::holds_alternative<JSONNull>((*list)[4]));
  EXPECT_TRUE(std::get<JSONAny::List>((*list)[5]).empty());
  EXPECT_TRUE(std::get<JSONAny::Map>((*list)[6]).empty());
  EXPECT_EQ(Json(any).dump(), R"([true,3,2.5,"s",null,[],{}])");
}

// Bare scalars decode at the top level, and a null member is kept as JSONNull rather than dropped,
// so re-encoding equals the input.
TEST(JSONAny, BareValuesAndNullMembers) {
  EXPECT_EQ(std::get<std::int64_t>(Json::parse("42").get<JSONAny>().value()), 42);
  EXPECT_EQ(std::get<std::string>(Json::parse("\"trip\"").get<JSONAny>().value()), "trip");

  auto any = Json::parse(R"({"end": null, "km": 12})").get<JSONAny>();
  const auto& map = std::get<JSONAny::Map>(any.value());
  EXPECT_TRUE(std::holds_alternative<JSONNull>(map.at("end")));
  EXPECT_EQ(Json(any), Json::parse(R"({"end": null, "km": 12})"));
}

// Each element of the array decodes into its own JSONAny, whatever its type.
TEST(JSONAny, AListOfTripsDecodesOneValuePerElement) {
  auto trips = Json::parse(R"([{"id": 1}, "t-2", 3, null])").get<std::vector<JSONAny>>();
  ASSERT_EQ(trips.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<JSONAny::Map>(trips[0].value()));
  EXPECT_TRUE(std::holds_alternative<std::string>(trips[1].value()));
  EXPECT_TRUE(std::holds_alternative<std::int64_t>(trips[2].value()));
  EXPECT_TRUE(std::holds_alternative<JSONNull>(trips[3].value()));
}

// Only null is accepted, not the "empty" values 0, false, "", [] or {}; every JSONNull compares
// equal and hashes alike, so the set keeps one.
TEST(JSONNull, DecodesOnlyNullAndIsAlwaysEqual) {
  EXPECT_NO_THROW((void)Json(nullptr).get<JSONNull>());
  for (const char* text : {"0", "false", "\"\"", "[]", "{}"}) {
    try {
      (void)Json::parse(text).get<JSONNull>();
      ADD_FAILURE() << text;
    } catch (const JSONDecodingError& e) {
      EXPECT_EQ(e.kind(), mobrix::DecodingError::Kind::typeMismatch);
      EXPECT_EQ(e.description(), "Wrong type for JSONNull");
    }
  }
  EXPECT_EQ(JSONNull{}, JSONNull{});
  EXPECT_EQ((std::unordered_set<JSONNull>{JSONNull{}, JSONNull{}}.size()), 1u);
  EXPECT_EQ(Json(JSONNull{}), Json(nullptr));
}

// Any text, spaces included, makes a key, and fromInt refuses even 0, so keys never carry an
// integer value.
TEST(JSONCodingKey, MadeFromAnyStringNeverFromAnInteger) {
  auto key = mobrix::JSONCodingKey::fromString("any key");
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->stringValue(), "any key");
  EXPECT_EQ(key->intValue(), std::nullopt);
  EXPECT_EQ(mobrix::JSONCodingKey::fromInt(0), std::nullopt);
}

}  // namespace
