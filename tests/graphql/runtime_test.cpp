// The generated-type runtime on the small fixture schema (tests/graphql/codegen_fixture): three field
// states per value kind, JSON forms, required fields, enums, operations and result maps.
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mobrix/graphql/enums/ToyStatus.hpp"
#include "mobrix/graphql/enums/toyKind.hpp"
#include "mobrix/graphql/inputs/arguments/ToyLogInput.hpp"
#include "mobrix/graphql/inputs/arguments/ToyPinInput.hpp"
#include "mobrix/graphql/inputs/filters/ToyPartWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/ToyWhereInput.hpp"
#include "mobrix/graphql/operation.hpp"
#include "mobrix/graphql/operations/ToyCountQueryQuery.hpp"
#include "mobrix/graphql/operations/ToyFetchQueryQuery.hpp"
#include "mobrix/graphql/operations/ToySetPinMutationMutation.hpp"
#include "mobrix/graphql/operations/ToyUploadMutationMutation.hpp"
#include "mobrix/graphql/operations/ToyVerifyPinQueryQuery.hpp"

namespace mobrix::graphql {
namespace {

using json = nlohmann::json;

// Encodes an input. On an encoding error it records a failure and returns JSON null, so the
// caller's comparison fails instead of dereferencing an error.
json encoded(const ToyWhereInput& input) {
  Response<json> r = input.toJSON();
  EXPECT_TRUE(r.isObject());
  return r.isObject() ? *r.value() : json();
}

// Encodes any input value kind. On an error it returns a marker string that no expected JSON
// equals, so the comparison fails visibly.
template <class T>
json valueJSON(const T& value) {
  Response<json> r = inputValueToJSON(value);
  return r.isObject() ? *r.value() : json("<encoding failed>");
}

// One optional field of ToyWhereInput, with a sample value, that value's JSON form, and an entry of
// another type (which the getter must not return).
template <class T>
struct KindCase {
  const char* name;
  // The map key is the schema's spelling, which may differ from the accessor names, for example
  // "id_not_starts_with" against idNotStartsWith.
  const char* key;
  // The pointers to getter, setter, modifier and Args member let one routine drive every path for
  // each field kind.
  Field<T> (ToyWhereInput::*get)() const;
  void (ToyWhereInput::*set)(Field<T>);
  void (ToyWhereInput::*modify)(FieldModifier<T>);
  Field<T> ToyWhereInput::Args::*arg;
  T sample;
  json sampleJSON;
  // This entry holds a value of some other type under the same key. The getter must read it as not
  // given, while the encoder still sends otherJSON.
  InputEntry otherEntry;
  json otherJSON;
};

template <class T>
void expectState(const ToyWhereInput& x, const KindCase<T>& c, FieldState state) {
  Field<T> read = (x.*c.get)();
  ASSERT_EQ(read.state(), state);
  if (state == FieldState::value) {
    // The value read back is compared through its JSON form, so the same check covers scalars,
    // enums, lists and nested inputs.
    EXPECT_EQ(valueJSON(read.value()), c.sampleJSON);
  }
  json expected = json::object();
  // A null field is sent as null. A field that is not given has no member at all.
  if (state == FieldState::null) expected[c.key] = nullptr;
  if (state == FieldState::value) expected[c.key] = c.sampleJSON;
  EXPECT_EQ(encoded(x), expected);
  EXPECT_EQ(x.graphQLMap.size(), 14u);  // every key stays in the map whatever its state
}

template <class T>
void runKind(const KindCase<T>& c) {
  SCOPED_TRACE(c.name);
  // Initialiser: every argument defaults to not given.
  ToyWhereInput fresh;
  // A default-constructed input has every field not given and encodes as an empty object.
  expectState(fresh, c, FieldState::notGiven);
  EXPECT_EQ(encoded(fresh), json::object());

  for (FieldState state : {FieldState::notGiven, FieldState::null, FieldState::value}) {
    SCOPED_TRACE(static_cast<int>(state));
    // Builds the Field for the current state: the sample, an explicit null, or the default, which
    // is not given.
    Field<T> f = state == FieldState::value ? Field<T>(c.sample) : state == FieldState::null ? Field<T>::null() : Field<T>();
    ToyWhereInput::Args args;
    // Writes through the pointer to the Args member. Every other argument keeps its default of not
    // given.
    args.*c.arg = f;
    ToyWhereInput byInit(args);
    expectState(byInit, c, state);

    ToyWhereInput bySetter;
    (bySetter.*c.set)(Field<T>(c.sample));
    (bySetter.*c.set)(f);
    expectState(bySetter, c, state);

    // A modification that changes nothing leaves the state as it was.
    (byInit.*c.modify)([](Field<T>&) {});
    expectState(byInit, c, state);
  }

  // Setting back to not given drops the member from the JSON form but keeps the key.
  ToyWhereInput x;
  (x.*c.set)(nullptr);
  (x.*c.set)(Field<T>());
  expectState(x, c, FieldState::notGiven);
  // Setting a field to not given keeps its key, with an entry that has no value, so the map size
  // stays fixed.
  EXPECT_TRUE(x.graphQLMap.contains(c.key));
  EXPECT_FALSE(x.graphQLMap.at(c.key).hasValue());

  // A modification that throws still writes back the state as it stood.
  (x.*c.set)(Field<T>(c.sample));
  // The modifier sets the field to null and then throws. The write-back still happens, so the
  // field reads null afterwards.
  EXPECT_THROW((x.*c.modify)([](Field<T>& v) {
    v = nullptr;
    throw std::runtime_error("abandoned");
  }),
               std::runtime_error);
  expectState(x, c, FieldState::null);
  (x.*c.modify)([&](Field<T>& v) { v = c.sample; });
  expectState(x, c, FieldState::value);

  // A map replaced by hand without the key: not given; a modification puts the key back empty.
  x.graphQLMap.erase(c.key);
  EXPECT_TRUE((x.*c.get)().isNotGiven());
  (x.*c.modify)([](Field<T>&) {});
  ASSERT_TRUE(x.graphQLMap.contains(c.key));
  EXPECT_FALSE(x.graphQLMap.at(c.key).hasValue());

  // A value of another type reads as not given, is still sent as it is, and an idle modification
  // replaces it by an entry without value.
  x.graphQLMap.insert_or_assign(c.key, c.otherEntry);
  EXPECT_TRUE((x.*c.get)().isNotGiven());
  EXPECT_EQ(encoded(x), (json{{c.key, c.otherJSON}}));
  (x.*c.modify)([](Field<T>&) {});
  EXPECT_EQ(encoded(x), json::object());
  EXPECT_FALSE(x.graphQLMap.at(c.key).hasValue());
}

TEST(InputFieldStates, EveryValueKindRoundTripsThroughEveryPath) {
  ToyPartWhereInput part({.name = "wheel"});
  ToyWhereInput inner({.id = "7"});
  // The text holds a quote to show that escaping is left to JSON and the value still round-trips.
  // The foreign entry is an integer.
  runKind(KindCase<std::string>{"text", "id_not_starts_with", &ToyWhereInput::idNotStartsWith,
                                &ToyWhereInput::setIdNotStartsWith, &ToyWhereInput::modifyIdNotStartsWith,
                                &ToyWhereInput::Args::idNotStartsWith, "ab\"c", "ab\"c",
                                InputEntry::value<std::int64_t>(5), 5});
  // The smallest int64 round-trips exactly. A double entry, even a whole one, does not read as an
  // integer field.
  runKind(KindCase<std::int64_t>{"integer", "count_gte", &ToyWhereInput::countGte, &ToyWhereInput::setCountGte,
                                 &ToyWhereInput::modifyCountGte, &ToyWhereInput::Args::countGte,
                                 std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min(),
                                 InputEntry::value<double>(5.0), 5.0});
  // An integer entry does not read as a Float input field. Result maps read integers as Float.
  runKind(KindCase<double>{"float", "ratio_lt", &ToyWhereInput::ratioLt, &ToyWhereInput::setRatioLt,
                           &ToyWhereInput::modifyRatioLt, &ToyWhereInput::Args::ratioLt, 0.25, 0.25,
                           InputEntry::value<std::int64_t>(1), 1});
  // false is a real value and not the same as not given. The string "true" does not read as a
  // boolean.
  runKind(KindCase<bool>{"boolean", "enabled", &ToyWhereInput::enabled, &ToyWhereInput::setEnabled,
                         &ToyWhereInput::modifyEnabled, &ToyWhereInput::Args::enabled, false, false,
                         InputEntry::value("true"), "true"});
  // A known case is sent as its raw text. A value of another enum type under the same key is not
  // read as ToyStatus.
  runKind(KindCase<ToyStatus>{"enum", "status", &ToyWhereInput::status, &ToyWhereInput::setStatus,
                              &ToyWhereInput::modifyStatus, &ToyWhereInput::Args::status, ToyStatus::gpsIot, "GPS_IOT",
                              InputEntry::value(toyKind(toyKind::small)), "SMALL"});
  // An unknown value built from text round-trips its raw text. A plain string holding the same
  // text is another type and reads as not given.
  runKind(KindCase<ToyStatus>{"unknown enum value", "status", &ToyWhereInput::status, &ToyWhereInput::setStatus,
                              &ToyWhereInput::modifyStatus, &ToyWhereInput::Args::status, ToyStatus("RETIRED"),
                              "RETIRED", InputEntry::value(std::string("RETIRED")), "RETIRED"});
  // A list of int64 under the key does not read as a list of text.
  runKind(KindCase<std::vector<std::string>>{"list of texts", "id_in", &ToyWhereInput::idIn, &ToyWhereInput::setIdIn,
                                             &ToyWhereInput::modifyIdIn, &ToyWhereInput::Args::idIn,
                                             {"a", "b"}, json::array({"a", "b"}),
                                             InputEntry::value(std::vector<std::int64_t>{1}), json::array({1})});
  // An empty list is a value: it encodes as [] and is distinct from not given.
  runKind(KindCase<std::vector<std::string>>{"empty list", "id_in", &ToyWhereInput::idIn, &ToyWhereInput::setIdIn,
                                             &ToyWhereInput::modifyIdIn, &ToyWhereInput::Args::idIn, {},
                                             json::array(), InputEntry::value(std::string("a")), "a"});
  runKind(KindCase<std::vector<ToyStatus>>{
      "list of enum values", "status_in", &ToyWhereInput::statusIn, &ToyWhereInput::setStatusIn,
      &ToyWhereInput::modifyStatusIn, &ToyWhereInput::Args::statusIn,
      {ToyStatus::delete_, ToyStatus::assigned_1}, json::array({"DELETE", "ASSIGNED_1"}),
      // the same raw texts as a list of strings: another element type
      InputEntry::value(std::vector<std::string>{"DELETE"}), json::array({"DELETE"})});
  // A ToyWhereInput stored where a ToyPartWhereInput belongs reads as not given.
  runKind(KindCase<ToyPartWhereInput>{"nested input", "parts_some", &ToyWhereInput::partsSome,
                                      &ToyWhereInput::setPartsSome, &ToyWhereInput::modifyPartsSome,
                                      &ToyWhereInput::Args::partsSome, part, json{{"name", "wheel"}},
                                      InputEntry::value(inner), json{{"id", "7"}}});
  // The schema key here is "AND". A default element encodes as {}, and a single input is not read
  // as a list.
  runKind(KindCase<std::vector<ToyWhereInput>>{
      "list of inputs", "AND", &ToyWhereInput::and_, &ToyWhereInput::setAnd, &ToyWhereInput::modifyAnd,
      &ToyWhereInput::Args::and_, {inner, ToyWhereInput()}, json::array({json{{"id", "7"}}, json::object()}),
      InputEntry::value(inner), json{{"id", "7"}}});
}

TEST(InputValues, NestedValuesAreCopiesButInPlaceChangesReachTheHolder) {
  // The holder stores its own copy of the nested input. Changing the original afterwards does not
  // reach it.
  ToyPartWhereInput part({.name = "a"});
  ToyWhereInput holder({.partsSome = part});
  part.setName("changed later");
  EXPECT_EQ(encoded(holder), (json{{"parts_some", {{"name", "a"}}}}));

  // A copy of the holder is independent: changing the holder later leaves the copy's nested value
  // as it was.
  ToyWhereInput copy = holder;
  // Changing the nested input through the modifier edits it in place and writes it back into the
  // holder.
  holder.modifyPartsSome([](Field<ToyPartWhereInput>& p) { p->setName("b"); });
  EXPECT_EQ(encoded(holder), (json{{"parts_some", {{"name", "b"}}}}));
  EXPECT_EQ(encoded(copy), (json{{"parts_some", {{"name", "a"}}}}));
  ASSERT_TRUE(holder.partsSome().hasValue());
  EXPECT_EQ(holder.partsSome()->name(), Field<std::string>("b"));

  // Mutually recursive types, nested a few levels, with entries left out at every level.
  ToyWhereInput deep({.or_ = std::vector<ToyWhereInput>{
                          ToyWhereInput({.partsSome = ToyPartWhereInput({.owner = ToyWhereInput({.uidNot = nullptr})})}),
                          ToyWhereInput()}});
  // Fields that are not given are left out at every level and explicit nulls are kept. The keys
  // use the schema spellings "OR" and "UID_not".
  EXPECT_EQ(encoded(deep), json::parse(R"({"OR": [{"parts_some": {"owner": {"UID_not": null}}}, {}]})"));
}

TEST(InputValues, PositionalInitialiserTakesEveryField) {
  // The positional constructor takes vin, speed, mode and tags in that order. nullptr gives an
  // explicit null mode, and the default Field leaves tags not given.
  ToyLogInput log("VIN1", 12.5, nullptr, Field<std::vector<std::optional<std::string>>>());
  EXPECT_EQ(valueJSON(log), (json{{"vin", "VIN1"}, {"speed", 12.5}, {"mode", nullptr}}));
  // All four keys stay in the map, although only three are sent.
  EXPECT_EQ(log.graphQLMap.size(), 4u);
  // A null element inside a list of optional strings keeps its place.
  ToyLogInput withNullElement({.vin = "V", .tags = std::vector<std::optional<std::string>>{"a", std::nullopt}});
  EXPECT_EQ(valueJSON(withNullElement), json::parse(R"({"vin": "V", "tags": ["a", null]})"));
}

TEST(InputValues, ListsOfEveryScalarKindEncode) {
  EXPECT_EQ(valueJSON(std::vector<bool>{true, false}), json::array({true, false}));  // std::vector<bool> hands out proxies
  // A null element in a list of optional integers is sent as null.
  EXPECT_EQ(valueJSON(std::vector<std::optional<std::int64_t>>{1, std::nullopt}), json::parse("[1, null]"));
  EXPECT_EQ(valueJSON(std::vector<double>{0.5}), json::array({0.5}));
}

// Required fields have no default in Args, so a designated initialiser cannot leave them out.
static_assert(!std::is_default_constructible_v<ToyPinInput::Args>);
// Inputs whose fields are all optional can be built with no arguments. Inputs with required fields
// cannot.
static_assert(std::is_default_constructible_v<ToyWhereInput::Args>);
static_assert(!std::is_default_constructible_v<ToyPinInput>);
static_assert(std::is_default_constructible_v<ToyWhereInput>);

// A null pointer is no text and no enum value: where one is required, nullptr does not compile
// (an optional field takes it as explicit null).
static_assert(!std::is_constructible_v<Required<std::string>, std::nullptr_t>);
// A required text field accepts a C string but not nullptr.
static_assert(std::is_constructible_v<Required<std::string>, const char*>);
static_assert(!std::is_constructible_v<Required<ToyStatus>, std::nullptr_t>);
static_assert(!std::is_constructible_v<ToyStatus, std::nullptr_t>);
static_assert(std::is_constructible_v<ToyStatus, std::string_view>);
// unknown_ cannot be called with nullptr, so no unknown value can come from a null pointer.
template <class E>
constexpr bool unknownFromNull = requires { E::unknown_(nullptr); };
static_assert(!unknownFromNull<ToyStatus>);
template <class X>
constexpr bool requiredSetterTakesNull = requires(X& x) { x.setVin(nullptr); };
template <class X>
constexpr bool requiredSetterTakesText = requires(X& x) { x.setVin("V1"); };
template <class X>
constexpr bool optionalSetterTakesNull = requires(X& x) { x.setPhone(nullptr); };
static_assert(!requiredSetterTakesNull<ToyPinInput>);
static_assert(requiredSetterTakesText<ToyPinInput>);
static_assert(optionalSetterTakesNull<ToyPinInput>);
// In a designated initialiser, a required vin takes text but not nullptr.
template <class Args>
constexpr bool argsTakeVin = requires { Args{.vin = "V1", .pin = "1234"}; };
template <class Args>
constexpr bool argsTakeNullVin = requires { Args{.vin = nullptr, .pin = "1234"}; };
static_assert(argsTakeVin<ToyPinInput::Args>);
static_assert(!argsTakeNullVin<ToyPinInput::Args>);
// The positional constructor rejects nullptr for the required vin. It accepts nullptr for the
// optional third argument.
static_assert(!std::is_constructible_v<ToyLogInput, std::nullptr_t, double, std::nullptr_t,
                                       Field<std::vector<std::optional<std::string>>>>);
static_assert(std::is_constructible_v<ToyLogInput, const char*, double, std::nullptr_t,
                                      Field<std::vector<std::optional<std::string>>>>);

TEST(RequiredInputFields, AreAlwaysSentAndThrowOnlyOnAMapReplacedByHand) {
  // The argument delete_ is sent under the key "delete".
  ToyPinInput pin({.vin = "V1", .pin = "1234", .delete_ = true});
  EXPECT_EQ(valueJSON(pin), (json{{"vin", "V1"}, {"pin", "1234"}, {"delete", true}}));
  EXPECT_EQ(pin.vin(), "V1");
  pin.setPin("9999");
  EXPECT_EQ(pin.pin(), "9999");

  // The modifier of a required field hands over the plain string, not a Field. The value set
  // before the throw is written back.
  EXPECT_THROW(pin.modifyPin([](std::string& p) {
    p = "0000";
    throw std::runtime_error("abandoned");
  }),
               std::runtime_error);
  EXPECT_EQ(pin.pin(), "0000");

  struct Case {
    const char* name;
    void (*replace)(InputMap&);
  };
  // Each case leaves the required vin entry unreadable in a different way.
  const Case cases[] = {
      {"key removed", [](InputMap& m) { m.erase("vin"); }},
      {"entry without value", [](InputMap& m) { m.insert_or_assign("vin", InputEntry::none()); }},
      {"null", [](InputMap& m) { m.insert_or_assign("vin", InputEntry::null()); }},
      {"value of another type", [](InputMap& m) { m.insert_or_assign("vin", InputEntry::value<std::int64_t>(1)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per case keeps the cases apart.
    ToyPinInput broken = pin;
    c.replace(broken.graphQLMap);
    EXPECT_THROW(broken.vin(), ValueMapMisuse);
    // Any exception derived from std::logic_error satisfies this check.
    EXPECT_THROW(broken.modifyVin([](std::string&) {}), std::logic_error);
    EXPECT_EQ(broken.pin(), "0000");  // the other fields are unaffected
  }
}

TEST(InputEncoding, NonFiniteNumbersAndInvalidUtf8NeverReachTheWire) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    ToyWhereInput input;
    long long code;
  };
  std::vector<Case> cases;
  // NaN and both infinities are refused. This includes a value nested inside an element of a list
  // of inputs.
  cases.push_back({"NaN", ToyWhereInput({.ratioLt = nan}), nonFiniteNumber});
  cases.push_back({"+Inf", ToyWhereInput({.ratioLt = inf}), nonFiniteNumber});
  cases.push_back({"-Inf deep in a list", ToyWhereInput({.and_ = std::vector<ToyWhereInput>{ToyWhereInput({.ratioLt = -inf})}}),
                   nonFiniteNumber});
  // Each of these texts breaks UTF-8 in the way its case name states. The check reaches list
  // elements, unknown enum text and nested inputs.
  cases.push_back({"truncated sequence", ToyWhereInput({.id = std::string("ab\xC3")}), invalidUtf8});
  cases.push_back({"overlong form", ToyWhereInput({.id = std::string("\xC0\xAF")}), invalidUtf8});
  cases.push_back({"surrogate", ToyWhereInput({.id = std::string("\xED\xA0\x80")}), invalidUtf8});
  cases.push_back({"list element", ToyWhereInput({.idIn = std::vector<std::string>{"ok", "\xFF"}}), invalidUtf8});
  cases.push_back({"unknown enum text", ToyWhereInput({.status = ToyStatus("\xFE")}), invalidUtf8});
  cases.push_back({"nested input", ToyWhereInput({.partsSome = ToyPartWhereInput({.name = std::string("\x80")})}),
                   invalidUtf8});
  // A map replaced by hand is checked in its keys too, not only in its values.
  ToyWhereInput badKey;
  badKey.graphQLMap.insert_or_assign("bad\xFFkey", InputEntry::value("x"));
  cases.push_back({"key of a replaced map", badKey, invalidUtf8});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Response<json> r = c.input.toJSON();
    ASSERT_TRUE(r.isError());
    EXPECT_EQ(r.error()->domain, kInputEncodingErrorDomain);
    EXPECT_EQ(r.error()->code, c.code);
  }
  // Valid multi-byte text passes.
  EXPECT_EQ(encoded(ToyWhereInput({.id = "\xE2\x82\xAC \xF0\x9F\x9A\xB2"})), (json{{"id", "\xE2\x82\xAC \xF0\x9F\x9A\xB2"}}));

  // The same holds for an operation's variables: the request cannot be built.
  ToySetPinMutationMutation op(ToyPinInput({.vin = "V", .pin = std::string("\xC3")}));
  Response<std::optional<json>> vars = op.variablesJSON();
  ASSERT_TRUE(vars.isError());
  EXPECT_EQ(vars.error()->code, invalidUtf8);
  // The error description does not contain the offending byte.
  EXPECT_EQ(vars.error()->description->find("\xC3"), std::string::npos);  // never echoes the value
}

// A field takes its own type and lossless conversions only.
static_assert(std::is_convertible_v<int, Field<double>>);
// An int widens to an integer or Float field. A double does not narrow to an integer, and neither
// text nor int becomes a boolean.
static_assert(std::is_convertible_v<int, Field<std::int64_t>>);
static_assert(!std::is_convertible_v<double, Field<std::int64_t>>);
static_assert(!std::is_convertible_v<const char*, Field<bool>>);
static_assert(!std::is_convertible_v<int, Field<bool>>);
static_assert(std::is_convertible_v<const char*, Field<std::string>>);

TEST(InputMaps, BuildersAndUpdate) {
  EXPECT_TRUE(makeInputMap({}).empty());
  // A repeated key never aborts: the later entry wins.
  InputMap repeated = makeInputMap({{"k", InputEntry::value("first")}, {"k", InputEntry::value("second")}});
  // The repeated key leaves one entry, which holds the later value.
  ASSERT_EQ(repeated.size(), 1u);
  EXPECT_EQ(*repeated.at("k").get<std::string>(), "second");
  InputMap map = makeInputMap({{"a", InputEntry::value("1")}, {"b", InputEntry::null()}, {"c", InputEntry::none()}});
  EXPECT_EQ(map.size(), 3u);
  // Updating a key that is not yet there inserts it and returns an empty optional.
  EXPECT_FALSE(inputMapUpdateValue(map, InputEntry::value<std::int64_t>(2), "d").has_value());
  // Updating an existing key replaces its entry and returns the previous one, here the text "1".
  std::optional<InputEntry> previous = inputMapUpdateValue(map, InputEntry::value<bool>(true), "a");
  ASSERT_TRUE(previous.has_value());
  ASSERT_NE(previous->get<std::string>(), nullptr);
  EXPECT_EQ(*previous->get<std::string>(), "1");
  Response<json> r = inputMapToJSON(map);
  ASSERT_TRUE(r.isObject());
  // The entry with no value ("c") is left out. The null entry ("b") is sent as null, and the
  // replaced and inserted values appear.
  EXPECT_EQ(*r.value(), (json{{"a", true}, {"b", nullptr}, {"d", 2}}));
}

TEST(SchemaEnums, CasesRawValuesAndUnknown) {
  // Raw values in schema order, each round-tripping through construction.
  const std::vector<std::string> expectedRaw = {"ACTIVATED", "UPDATE_REQUIRED", "GPS_IOT", "ASSIGNED_1", "DELETE", "INACTIVE"};
  // allCases lists the cases in schema order. Each raw value constructs back to its own case.
  auto all = ToyStatus::allCases();
  ASSERT_EQ(all.size(), expectedRaw.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].rawValue(), expectedRaw[i]);
    EXPECT_EQ(ToyStatus(expectedRaw[i]), all[i]);
    EXPECT_FALSE(all[i].isUnknown());
  }
  EXPECT_EQ(all[1], ToyStatus::updateRequired);
  EXPECT_EQ(all[2], ToyStatus::gpsIot);
  EXPECT_EQ(all[3], ToyStatus::assigned_1);
  EXPECT_EQ(all[4], ToyStatus::delete_);
  EXPECT_EQ(toyKind::allCases().size(), 2u);

  struct Case {
    const char* raw;
    bool known;
  };
  // Raw matching is exact and case-sensitive: a lowercase spelling or a trailing space gives an
  // unknown value.
  for (Case c : {Case{"ACTIVATED", true}, Case{"activated", false}, Case{"ACTIVATED ", false}, Case{"", false},
                 Case{"GPS_IOT", true}, Case{"gps_iot", false}}) {
    SCOPED_TRACE(c.raw);
    ToyStatus s(c.raw);
    EXPECT_EQ(s.isUnknown(), !c.known);
    // The raw text is kept verbatim whether it is known or not. The hash equals the hash of that
    // raw text.
    EXPECT_EQ(s.rawValue(), c.raw);
    EXPECT_EQ(std::hash<ToyStatus>{}(s), std::hash<std::string_view>{}(c.raw));
  }

  // Unknown values compare by raw text. Building from text and calling unknown_ give equal values.
  EXPECT_EQ(ToyStatus("retired"), ToyStatus::unknown_("retired"));
  EXPECT_NE(ToyStatus("retired"), ToyStatus("RETIRED"));
  EXPECT_EQ(std::hash<ToyStatus>{}(ToyStatus("retired")), std::hash<ToyStatus>{}(ToyStatus::unknown_("retired")));
  // Only code that builds unknown_ directly can give it a known spelling; it stays unknown.
  EXPECT_NE(ToyStatus::unknown_("ACTIVATED"), ToyStatus(ToyStatus::activated));
  // An unknown value keeps a known spelling as its raw text, yet it does not compare equal to the
  // known case.
  EXPECT_EQ(ToyStatus::unknown_("ACTIVATED").rawValue(), "ACTIVATED");

  // JSON form: the raw string; a string decodes, and an integer as its decimal text (never the
  // case at that position); nothing else decodes.
  EXPECT_EQ(json(ToyStatus(ToyStatus::gpsIot)), json("GPS_IOT"));
  EXPECT_EQ(json(ToyStatus("odd")), json("odd"));
  EXPECT_EQ(ToyStatus::fromJSON(json("DELETE")), ToyStatus(ToyStatus::delete_));
  EXPECT_EQ(ToyStatus::fromJSON(json("delete")), ToyStatus::unknown_("delete"));
  // An integer decodes as its decimal text into an unknown value and is not used as a case index.
  // So 3 gives unknown_("3"), not allCases()[3].
  EXPECT_EQ(ToyStatus::fromJSON(json(3)), ToyStatus::unknown_("3"));
  EXPECT_EQ(ToyStatus::fromJSON(json(-12)), ToyStatus::unknown_("-12"));
  EXPECT_EQ(ToyStatus::fromJSON(json(0)), ToyStatus::unknown_("0"));
  // Fractions, an unsigned integer beyond the signed 64-bit range, null, booleans, arrays and
  // objects all decode to an empty optional.
  for (const json& other : {json(3.5), json(18446744073709551615ull), json(nullptr), json(true),
                            json::array({"DELETE"}), json::object()})
    EXPECT_FALSE(ToyStatus::fromJSON(other).has_value()) << other.dump();

  // caseValue gives a value usable in a switch over the known cases.
  switch (ToyStatus("INACTIVE").caseValue()) {
    case ToyStatus::inactive: break;
    default: ADD_FAILURE() << "not inactive";
  }
}

static_assert(GraphQLOperation<ToyVerifyPinQueryQuery>);
static_assert(GraphQLOperation<ToyCountQueryQuery>);
static_assert(GraphQLOperation<ToyFetchQueryQuery>);

TEST(Operations, NamesDocumentsAndVariables) {
  // The operation name keeps the document's spelling, with "PIN" in capitals, while the type name
  // reads Pin.
  EXPECT_EQ(ToyVerifyPinQueryQuery::operationName, "toyVerifyPINQuery");
  EXPECT_EQ(ToyVerifyPinQueryQuery::operationType, OperationType::query);
  EXPECT_EQ(ToySetPinMutationMutation::operationType, OperationType::mutation);
  // The nullable variable has no "!". The document has no trailing newline.
  EXPECT_EQ(ToyVerifyPinQueryQuery::operationDocument,
            "query toyVerifyPINQuery($data: ToyPinInput) {\n  toys {\n    __typename\n    verifyPin(data: $data)\n  }\n}");
  // The document file leaves __typename out; the printed text puts it first in every sub-selection.
  EXPECT_EQ(ToySetPinMutationMutation::operationDocument,
            "mutation toySetPinMutation($data: ToyPinInput!) {\n  toys {\n    __typename\n    setPin(data: $data) {\n"
            "      __typename\n      id\n      status\n    }\n  }\n}");

  // A nullable variable left empty: one entry without value, no member.
  ToyVerifyPinQueryQuery empty;
  // A nullable variable left empty keeps its key with an entry that has no value.
  std::optional<InputMap> vars = empty.variables();
  ASSERT_TRUE(vars.has_value());
  ASSERT_EQ(vars->size(), 1u);
  EXPECT_FALSE(vars->at("data").hasValue());
  // That empty entry is left out, so the variables encode as {} rather than null.
  Response<std::optional<json>> emptyJSON = empty.variablesJSON();
  ASSERT_TRUE(emptyJSON.isObject());
  EXPECT_EQ(*emptyJSON.value(), json::object());

  // The nested enum is sent as its raw text "LARGE".
  ToyVerifyPinQueryQuery given(ToyPinInput({.vin = "V", .pin = "1", .kind = toyKind::large}));
  EXPECT_EQ(*given.variablesJSON().value(), json::parse(R"({"data": {"vin": "V", "pin": "1", "kind": "LARGE"}})"));

  // No variables at all: no map.
  ToyCountQueryQuery count;
  // An operation without variables has no map. Its JSON Response succeeds but holds an empty
  // optional.
  EXPECT_FALSE(count.variables().has_value());
  ASSERT_TRUE(count.variablesJSON().isObject());
  EXPECT_FALSE(count.variablesJSON().value()->has_value());

  // A required list of nullable elements, and a trailing nullable scalar.
  ToyUploadMutationMutation upload({ToyLogInput({.vin = "A"}), std::nullopt}, "t1");
  // The list keeps its null element, and the given tag is sent.
  EXPECT_EQ(*upload.variablesJSON().value(), json::parse(R"({"data": [{"vin": "A"}, null], "tag": "t1"})"));
  // Resetting the optional tag removes it from the variables.
  upload.tag.reset();
  EXPECT_EQ(*upload.variablesJSON().value(), json::parse(R"({"data": [{"vin": "A"}, null]})"));
}

using Fetch = ToyFetchQueryQuery;

// Several values here do not match their field's JSON kind. There is an unknown enum text, an
// integer for a Float, a fraction for an Int, a string for a Boolean, a null object, a null list
// element, an empty list, and a string for a Float.
json fetchAnswer() {
  return json::parse(R"({
    "toys": {"__typename": "ToysQ", "get": {
      "__typename": "Toy", "id": "t1", "name": null, "status": "GPS_IOT", "kind": "HUGE", "ratio": 2,
      "count": 3.5, "enabled": "yes", "tags": ["a", "b"],
      "metrics": null,
      "invoices": [{"__typename": "ToyInvoice", "id": "i1", "total": 9.5}, null],
      "vertices": [],
      "metadata": {"__typename": "ToyMetrics", "odometer": "12"}
    }}})");
}

TEST(ResultMaps, LenientGettersFollowTheReadRules) {
  Fetch::Data data(fetchAnswer());
  // The answer passes the non-null check because every mismatch falls on a nullable field.
  EXPECT_EQ(Fetch::Data::missingNonNullField(data.resultMap()), std::nullopt);
  ASSERT_TRUE(data.toys().has_value());
  std::optional<Fetch::Data::Toy::Get> get = data.toys()->get();
  ASSERT_TRUE(get.has_value());
  EXPECT_EQ(get->typename_(), "Toy");
  EXPECT_EQ(get->id(), "t1");
  EXPECT_EQ(get->name(), std::nullopt);
  EXPECT_EQ(get->status(), ToyStatus(ToyStatus::gpsIot));
  EXPECT_EQ(get->kind(), toyKind::unknown_("HUGE"));
  // A status given as an integer reads as an unknown value holding its decimal text, the same rule
  // as fromJSON.
  EXPECT_EQ(Fetch::Data::Toy::Get(json{{"__typename", "Toy"}, {"status", 4}}).status(), ToyStatus::unknown_("4"));
  EXPECT_EQ(get->ratio(), 2.0);               // a Float reads a JSON integer
  EXPECT_EQ(get->count(), std::nullopt);      // an Int does not read 3.5
  EXPECT_EQ(get->enabled(), std::nullopt);    // another kind reads absent
  EXPECT_EQ(get->tags(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(get->metrics().has_value());   // null object
  ASSERT_TRUE(get->invoices().has_value());
  ASSERT_EQ(get->invoices()->size(), 2u);     // null elements keep their place
  EXPECT_EQ((*get->invoices())[0]->total(), 9.5);
  EXPECT_FALSE((*get->invoices())[1].has_value());
  ASSERT_TRUE(get->vertices().has_value());
  EXPECT_TRUE(get->vertices()->empty());
  ASSERT_TRUE(get->metadata().has_value());
  EXPECT_EQ(get->metadata()->odometer(), std::nullopt);  // a Float entry holding a String

  // Setters write the result map; an absent value becomes null.
  get->setRatio(std::nullopt);
  EXPECT_TRUE(get->resultMap().at("ratio").is_null());
  // An enum is written as its raw text.
  get->setKind(toyKind::small);
  EXPECT_EQ(get->resultMap().at("kind"), "SMALL");
  // In place, written back also when the change is abandoned.
  EXPECT_THROW(get->modifyName([](std::optional<std::string>& name) {
    name = "renamed";
    throw std::runtime_error("abandoned");
  }),
               std::runtime_error);
  EXPECT_EQ(get->name(), "renamed");
  get->modifyTags([](std::vector<std::string>& tags) { tags.push_back("c"); });
  EXPECT_EQ(get->resultMap().at("tags"), json::array({"a", "b", "c"}));
  // Built memberwise, a vertex gets "__typename" written in. The integer longitude is stored as
  // the Float 2.0.
  get->setVertices(std::vector<Fetch::Data::Toy::Get::Vertex>{Fetch::Data::Toy::Get::Vertex(1.5, 2)});
  EXPECT_EQ(get->resultMap().at("vertices"),
            json::parse(R"([{"__typename": "ToyVertex", "latitude": 1.5, "longitude": 2.0}])"));
}

TEST(ResultMaps, ValuesReadFromAnAnswerAndCopiesChangeIndependently) {
  Fetch::Data data(fetchAnswer());
  Fetch::Data::Toy::Get get = *data.toys()->get();  // read without copying the answer's objects
  Fetch::Data::Toy::Get copy = get;
  // Changing the value read from the answer leaves both its earlier copy and the Data's own map as
  // they were.
  get.setName("renamed");
  EXPECT_EQ(get.name(), "renamed");
  EXPECT_EQ(copy.name(), std::nullopt);
  EXPECT_EQ(data.toys()->get()->name(), std::nullopt);

  // Writing the parent leaves the values read from it as they were.
  std::optional<Fetch::Data::Toy> toys = data.toys();
  data.setToys(std::nullopt);
  EXPECT_TRUE(data.resultMap().at("toys").is_null());
  ASSERT_TRUE(toys.has_value());
  EXPECT_EQ(toys->get()->id(), "t1");
}

TEST(ResultMaps, MemberwiseInitialisersWriteTheTypename) {
  // An empty optional is written as null, and "__typename" is written as "Query".
  Fetch::Data empty{std::optional<Fetch::Data::Toy>()};
  EXPECT_EQ(empty.resultMap(), json::parse(R"({"__typename": "Query", "toys": null})"));
  EXPECT_EQ(ToySetPinMutationMutation::Data(std::nullopt).resultMap().at("__typename"), "Mutation");

  // The memberwise constructor writes the type's own name and the given odometer.
  Fetch::Data::Toy::Get::Metric metric(std::optional<double>(4.5));
  EXPECT_EQ(metric.typename_(), "ToyMetrics");
  EXPECT_EQ(metric.resultMap(), json::parse(R"({"__typename": "ToyMetrics", "odometer": 4.5})"));
  EXPECT_EQ(Fetch::Data::Toy::Get::Metric::possibleTypes().size(), 1u);
  EXPECT_EQ(Fetch::Data::Toy::Get::Metric::possibleTypes()[0], "ToyMetrics");
  EXPECT_EQ(Fetch::Data::possibleTypes()[0], "Query");

  // An absent total is written as null beside the given id.
  Fetch::Data::Toy::Get::Invoice invoice("i9", std::nullopt);
  EXPECT_EQ(invoice.resultMap(), json::parse(R"({"__typename": "ToyInvoice", "id": "i9", "total": null})"));
}

TEST(ResultMaps, MissingNonNullFieldsAreFoundByPath) {
  struct Case {
    const char* name;
    void (*edit)(json&);
    std::optional<std::string> path;
  };
  // Each case edits one copy of the answer and expects either the path of the first missing
  // non-null field or none.
  const Case cases[] = {
      {"complete", [](json&) {}, std::nullopt},
      {"root value null (nullable)", [](json& j) { j["toys"] = nullptr; }, std::nullopt},
      {"root key missing (nullable)", [](json& j) { j.erase("toys"); }, std::nullopt},
      {"id missing", [](json& j) { j["toys"]["get"].erase("id"); }, "toys.get.id"},
      {"status null", [](json& j) { j["toys"]["get"]["status"] = nullptr; }, "toys.get.status"},
      {"status of another kind", [](json& j) { j["toys"]["get"]["status"] = 4.5; }, "toys.get.status"},
      {"status as an integer (reads as unknown_)", [](json& j) { j["toys"]["get"]["status"] = 4; }, std::nullopt},
      {"typename missing", [](json& j) { j["toys"].erase("__typename"); }, "toys.__typename"},
      {"non-null list null", [](json& j) { j["toys"]["get"]["tags"] = nullptr; }, "toys.get.tags"},
      {"non-null element null", [](json& j) { j["toys"]["get"]["tags"][1] = nullptr; }, "toys.get.tags[1]"},
      {"element field missing",
       [](json& j) { j["toys"]["get"]["vertices"] = json::parse(R"([{"__typename": "ToyVertex", "latitude": 1, "longitude": 2}, {"__typename": "ToyVertex", "latitude": null, "longitude": 2}])"); },
       "toys.get.vertices[1].latitude"},
      {"nullable element null", [](json& j) { j["toys"]["get"]["invoices"][0] = nullptr; }, std::nullopt},
      {"optional of another kind", [](json& j) { j["toys"]["get"]["name"] = 5; }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json answer = fetchAnswer();
    c.edit(answer);
    EXPECT_EQ(Fetch::Data::missingNonNullField(answer), c.path);
  }
  // A root that is not an object is reported under the path "data".
  EXPECT_EQ(Fetch::Data::missingNonNullField(json::array()), "data");
}

TEST(ResultMaps, RequiredGetterOnAHandMadeMapThrows) {
  // A required getter throws when its key is missing. An optional getter on the same map still
  // reads, and the integer 1 reads as 1.0.
  Fetch::Data::Toy::Get::Invoice invoice(json::parse(R"({"__typename": "ToyInvoice", "total": 1})"));
  EXPECT_THROW(invoice.id(), ValueMapMisuse);
  EXPECT_EQ(invoice.total(), 1.0);
  // When the map is not an object at all, required getters throw and optional ones read absent.
  Fetch::Data::Toy::Get::Invoice notAnObject(json(3));
  EXPECT_THROW(notAnObject.typename_(), ValueMapMisuse);
  EXPECT_EQ(notAnObject.total(), std::nullopt);
}

TEST(ResultMaps, BuildersAndUpdate) {
  EXPECT_EQ(makeResultMap({}), json::object());
  ResultPair pairs[] = {{"a", 1}, {"b", nullptr}};
  json map = makeResultMap(pairs);
  EXPECT_EQ(map, (json{{"a", 1}, {"b", nullptr}}));
  // Updating returns the previous value, or an empty optional when the key is new, in which case
  // the key is inserted.
  EXPECT_EQ(resultMapUpdateValue(map, 2, "a"), json(1));
  EXPECT_EQ(resultMapUpdateValue(map, 3, "c"), std::nullopt);
  EXPECT_EQ(map, (json{{"a", 2}, {"b", nullptr}, {"c", 3}}));
}

}  // namespace
}  // namespace mobrix::graphql
