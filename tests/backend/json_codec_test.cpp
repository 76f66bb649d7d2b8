// The record codec on a small record family of its own, shaped like the vehicle records: a device
// with a nested vehicle and model, lists, an optional schema enum kept as its raw string, narrow
// integers and a float.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "mobrix/backend/internal/json_coding.hpp"
#include "mobrix/backend/zentu_user.hpp"
#include "mobrix/graphql/enums/DeviceType.hpp"

namespace mobrix {
namespace probe {

// Innermost record: a required text id, an optional 32-bit integer and an optional float, so the
// failure table can test fraction and range checks on narrow numbers.
struct Model {
  std::string id;
  std::optional<std::int32_t> maxSpeed;
  std::optional<float> wheelDiameter;
};

// Holds an optional Model, so a fault two levels below Device must report a dotted path such as
// vehicle.model.id; features is a required list of text.
struct Vehicle {
  std::string vin;
  std::optional<Model> model;
  std::vector<std::string> features;
};

// Top-level record of the tests; id and extra are its only members that are not optional, and the
// failure table expects keyNotFound when either key is absent.
struct Device {
  std::string id;
  std::optional<graphql::DeviceType> deviceType;
  std::optional<Vehicle> vehicle;
  std::optional<std::vector<Model>> spares;
  std::optional<double> odometer;
  std::optional<bool> pinReset;
  // Takes any JSON value without checking it, including the null in kDevice and the 1 in the
  // unknown-type document, but the key itself must be present; an untouched one is encoded as an
  // empty object.
  jsoncoding::Unexamined extra;
};

}  // namespace probe

// Field tables pair each JSON key with a member pointer, and decoding and encoding both walk them.
template <>
struct jsoncoding::Record<probe::Model> {
  static constexpr auto fields = fieldTable(field("id", &probe::Model::id),
                                            field("maxSpeed", &probe::Model::maxSpeed),
                                            field("wheelDiameter", &probe::Model::wheelDiameter));
};

template <>
struct jsoncoding::Record<probe::Vehicle> {
  static constexpr auto fields = fieldTable(field("vin", &probe::Vehicle::vin),
                                            field("model", &probe::Vehicle::model),
                                            field("features", &probe::Vehicle::features));
};

// Entry order decides which fault is reported when several exist: in the failure case
// {"extra":{},"pinReset":1,"id":5}, id is named because its entry comes before pinReset, whatever
// the order in the text.
template <>
struct jsoncoding::Record<probe::Device> {
  static constexpr auto fields = fieldTable(field("id", &probe::Device::id),
                                            field("deviceType", &probe::Device::deviceType),
                                            field("vehicle", &probe::Device::vehicle),
                                            field("spares", &probe::Device::spares),
                                            field("odometer", &probe::Device::odometer),
                                            field("pinReset", &probe::Device::pinReset),
                                            field("extra", &probe::Device::extra));
};

namespace {

using Json = nlohmann::json;
using Kind = DecodingError::Kind;

// A fully valid device document used as the base of most cases; "unknown" is in no table and must
// be ignored, and extra is null to show the unexamined field accepts it.
constexpr const char* kDevice =
    R"({"id":"d1","deviceType":"TBIT","vehicle":{"vin":"V1","model":{"id":"m1","maxSpeed":25,"wheelDiameter":10.5},)"
    R"("features":["gps"]},"spares":[{"id":"m2"}],"odometer":12,"pinReset":false,"extra":null,"unknown":[1]})";

// Cuts the closing brace and appends one more member, e.g. ...,"unknown":[1]} becomes
// ...,"unknown":[1],"pinReset":0}; a key kDevice already has then appears twice, and
// nlohmann::json keeps the later value, which puts the faulty member in place.
std::string withMember(const std::string& member) {
  std::string text = kDevice;
  return text.substr(0, text.size() - 1) + "," + member + "}";
}

// Reads every level of kDevice: nested optional records, a list of records whose missing optional
// members stay empty, and the integer 12 read into a double field as 12.0.
TEST(RecordCodecTest, DecodesByTheTable) {
  const auto d = jsoncoding::decode<probe::Device>(Json::parse(kDevice));
  EXPECT_EQ(d.id, "d1");
  EXPECT_EQ(d.deviceType, graphql::DeviceType(graphql::DeviceType::tbit));
  ASSERT_TRUE(d.vehicle && d.vehicle->model);
  EXPECT_EQ(d.vehicle->model->maxSpeed, 25);
  // 10.5 is exact in a float, so plain equality holds.
  EXPECT_EQ(d.vehicle->model->wheelDiameter, 10.5f);
  EXPECT_EQ(d.vehicle->features, std::vector<std::string>{"gps"});
  ASSERT_TRUE(d.spares.has_value());
  EXPECT_EQ((*d.spares)[0].id, "m2");
  EXPECT_FALSE((*d.spares)[0].maxSpeed.has_value());
  EXPECT_EQ(d.odometer, 12.0);
  EXPECT_EQ(d.pinReset, false);

  // A device type outside the enum's known set still decodes: the enum marks it unknown and keeps
  // the original text as its raw value.
  const auto unknownType = jsoncoding::decode<probe::Device>(Json::parse(R"({"id":"d","deviceType":"LORA","extra":1})"));
  EXPECT_TRUE(unknownType.deviceType->isUnknown());
  EXPECT_EQ(unknownType.deviceType->rawValue(), "LORA");
}

TEST(RecordCodecTest, FailsOnTheFirstFaultInTableOrderAndNamesItsPath) {
  // Cases are judged only by kind and path: a missing key gives keyNotFound, a present null gives
  // valueNotFound, and a wrong type or out-of-range value gives typeMismatch, including 2147483648
  // (one past the int32 maximum) and 1e39 (above the largest finite float, about 3.4e38); the root
  // path is empty, nested keys join with dots and list indexes use brackets.
  const struct {
    const char* name;
    std::string json;
    Kind kind;
    const char* path;
  } cases[] = {
      {"not an object", "[]", Kind::typeMismatch, ""},
      {"required key missing", R"({"deviceType":"TBIT","extra":{}})", Kind::keyNotFound, "id"},
      {"required key null", R"({"id":null,"extra":{}})", Kind::valueNotFound, "id"},
      {"unexamined key missing", R"({"id":"d"})", Kind::keyNotFound, "extra"},
      {"enum not a text", R"({"id":"d","deviceType":3,"extra":{}})", Kind::typeMismatch, "deviceType"},
      {"first fault in table order", R"({"extra":{},"pinReset":1,"id":5})", Kind::typeMismatch, "id"},
      {"nested record", withMember(R"("vehicle":{"vin":"V","model":{"id":1},"features":[]})"), Kind::typeMismatch,
       "vehicle.model.id"},
      {"list element", withMember(R"("spares":[{"id":"a"},{"maxSpeed":1}])"), Kind::keyNotFound, "spares[1].id"},
      {"list not an array", withMember(R"("spares":{"id":"a"})"), Kind::typeMismatch, "spares"},
      {"required list null", withMember(R"("vehicle":{"vin":"V","features":null})"), Kind::valueNotFound,
       "vehicle.features"},
      {"text in a list", withMember(R"("vehicle":{"vin":"V","features":[true]})"), Kind::typeMismatch,
       "vehicle.features[0]"},
      {"fraction in an integer", withMember(R"("spares":[{"id":"a","maxSpeed":2.5}])"), Kind::typeMismatch,
       "spares[0].maxSpeed"},
      {"beyond the integer's range", withMember(R"("spares":[{"id":"a","maxSpeed":2147483648}])"), Kind::typeMismatch,
       "spares[0].maxSpeed"},
      {"beyond a float", withMember(R"("spares":[{"id":"a","wheelDiameter":1e39}])"), Kind::typeMismatch,
       "spares[0].wheelDiameter"},
      {"bool as number", withMember(R"("pinReset":0)"), Kind::typeMismatch, "pinReset"},
      {"number as text", withMember(R"("odometer":"12")"), Kind::typeMismatch, "odometer"},
  };
  // A case that decodes without throwing is reported as a failure under its name.
  for (const auto& c : cases) {
    try {
      (void)jsoncoding::decode<probe::Device>(Json::parse(c.json));
      ADD_FAILURE() << c.name << ": decoded";
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.name;
      EXPECT_EQ(e.codingPath(), c.path) << c.name;
    }
  }
  // Integral numbers in any spelling, at the ends of the field's range; integers in floating fields.
  const auto d = jsoncoding::decode<probe::Device>(
      Json::parse(withMember(R"("spares":[{"id":"a","maxSpeed":-2147483648,"wheelDiameter":3}],"odometer":1e2)")));
  // -2147483648 is exactly the int32 minimum, so the lower end of the range is accepted; 1e2 and
  // the 12.0 below are integral spellings and decode as 100 and 12.
  EXPECT_EQ((*d.spares)[0].maxSpeed, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ((*d.spares)[0].wheelDiameter, 3.0f);
  EXPECT_EQ(d.odometer, 100.0);
  EXPECT_EQ(jsoncoding::decode<probe::Model>(Json::parse(R"({"id":"m","maxSpeed":12.0})")).maxSpeed, 12);
}

// Absent optionals are left out rather than written as null, while required members are always
// written: extra as {} and the empty features list as [].
TEST(RecordCodecTest, EncodesPresentFieldsOnlyByteForByte) {
  probe::Device d;
  d.id = "d1";
  d.deviceType = graphql::DeviceType("ICONCOX");
  d.vehicle = probe::Vehicle{"V\xC3\xA9", probe::Model{"m", 25, 199.99f}, {}};
  d.pinReset = true;
  // Keys come out in alphabetical order, not table order, because the default nlohmann::json
  // object is a sorted map; the float appears as 199.99 rather than the longer digits of its
  // double widening, 199.99000549316406.
  EXPECT_EQ(jsoncoding::encode(d).dump(),
            "{\"deviceType\":\"ICONCOX\",\"extra\":{},\"id\":\"d1\",\"pinReset\":true,"
            "\"vehicle\":{\"features\":[],\"model\":{\"id\":\"m\",\"maxSpeed\":25,\"wheelDiameter\":199.99},"
            "\"vin\":\"V\xC3\xA9\"}}");
  // Encoding then decoding gives back the same float value.
  EXPECT_EQ(jsoncoding::decode<probe::Device>(jsoncoding::encode(d)).vehicle->model->wheelDiameter, 199.99f);
}

// Parsed bytes cannot carry these, but a JSON value built in memory or a record filled by hand can.
TEST(RecordCodecTest, RefusesWhatJSONCannotHoldBothWays) {
  // NaN cannot come from parsed text, so it is set in the parsed document afterwards; the features
  // entry likewise gets bytes that the case name calls invalid UTF-8.
  Json nan = Json::parse(kDevice);
  nan["odometer"] = std::nan("");
  Json badText = Json::parse(kDevice);
  badText["vehicle"]["features"][0] = "bad \xFF secret";
  // json is a reference to the locals above, which outlive the loop.
  const struct {
    const char* name;
    const Json& json;
    Kind kind;
    const char* path;
  } decoding[] = {
      {"NaN", nan, Kind::typeMismatch, "odometer"},
      {"invalid UTF-8", badText, Kind::dataCorrupted, "vehicle.features[0]"},
  };
  for (const auto& c : decoding) {
    try {
      (void)jsoncoding::decode<probe::Device>(c.json);
      ADD_FAILURE() << c.name << ": decoded";
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.name;
      EXPECT_EQ(e.codingPath(), c.path) << c.name;
    }
  }

  // Each encoding case copies this valid record and spoils one member, so the reported path can
  // only point at that member.
  const auto base = jsoncoding::decode<probe::Device>(Json::parse(kDevice));
  const struct {
    const char* name;
    // Captureless lambdas convert to this plain function pointer.
    void (*spoil)(probe::Device&);
    const char* path;
  } encoding[] = {
      {"infinite float", [](probe::Device& d) { d.vehicle->model->wheelDiameter = INFINITY; }, "vehicle.model.wheelDiameter"},
      {"NaN double", [](probe::Device& d) { d.odometer = std::nan(""); }, "odometer"},
      {"invalid UTF-8 text", [](probe::Device& d) { d.vehicle->features = {"ok", "secret \xC0\xAF"}; }, "vehicle.features[1]"},
      {"invalid UTF-8 enum", [](probe::Device& d) { d.deviceType = graphql::DeviceType("secret \xFF"); }, "deviceType"},
  };
  for (const auto& c : encoding) {
    auto d = base;
    c.spoil(d);
    try {
      (void)jsoncoding::encode(d);
      ADD_FAILURE() << c.name << ": encoded";
    } catch (const EncodingError& e) {
      EXPECT_EQ(e.codingPath(), c.path) << c.name;
      // Every spoiled value contains the word "secret", so this check proves the message never
      // echoes the offending text.
      EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << c.name;
      // Every cause maps to one fixed error domain, code and message.
      EXPECT_EQ(e.toError(), Error("NSCocoaErrorDomain", 4866,
                                   "The data couldn\xE2\x80\x99t be written because it isn\xE2\x80\x99t in the correct format."));
    }
  }

  // A public record: its encoder refuses the text instead of handing on JSON that cannot be written.
  const ZentuUser bad({.id = "u1", .firstName = "Ad\xFF"});
  // A public record's toJson is expected to throw on a name that is not valid UTF-8 rather than
  // return a JSON value holding it.
  EXPECT_THROW((void)bad.toJson(), EncodingError);
}

}  // namespace
}  // namespace mobrix
