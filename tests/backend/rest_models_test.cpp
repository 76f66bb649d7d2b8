// Strict JSON decoding and encoding of the backend records and REST answer models.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "mobrix/backend/create_booking_body.hpp"
#include "mobrix/backend/internal/booking_details.hpp"
#include "mobrix/backend/internal/data_feed_snapshot.hpp"
#include "mobrix/backend/internal/get_all_bookings_model.hpp"
#include "mobrix/backend/internal/get_all_vehicles_model.hpp"
#include "mobrix/backend/internal/json_coding.hpp"
#include "mobrix/backend/internal/login_response_model.hpp"
#include "mobrix/backend/internal/vehicle_command_response.hpp"
#include "mobrix/backend/zentu_user.hpp"
#include "tests/support/decoding_support.hpp"

namespace mobrix {
namespace {

using Json = nlohmann::json;
using testsupport::decodes;
using Case = testsupport::DecodingCase;

// ---------- ZentuUser ----------

TEST(ZentuUserTest, DecodesStrictly) {
  // Only id is required and it must be a string; optional fields may be null or absent but not of
  // another type, and unknown keys and any role text are accepted.
  const Case cases[] = {
      {"only id", R"({"id":"u1"})", true},
      {"null optional", R"({"id":"u1","dob":null})", true},
      {"unknown key ignored", R"({"id":"u1","extra":[1,2]})", true},
      {"any role text", R"({"id":"u1","role":"SUPREME_LEADER"})", true},
      {"missing id", R"({"firstName":"A"})", false},
      {"null id", R"({"id":null})", false},
      {"number id", R"({"id":5})", false},
      {"wrong type optional", R"({"id":"u1","phone":123})", false},
      {"not an object", R"(["u1"])", false},
  };
  // decodes reports acceptance as a bool to compare with ok, and the streamed label names the
  // failing row.
  for (const auto& c : cases) EXPECT_EQ(decodes(c.json, ZentuUser::fromJson), c.ok) << c.name;
}

TEST(ZentuUserTest, RoundTripsAndLeavesAbsentFieldsOut) {
  // A null dob decodes the same as a missing one, so toJson below writes neither dob nor a null;
  // role keeps its text as given.
  const auto user = ZentuUser::fromJson(Json::parse(R"({"id":"u1","dob":null,"role":"OWNER_X"})"));
  EXPECT_EQ(user.id(), "u1");
  EXPECT_FALSE(user.dob().has_value());
  EXPECT_EQ(user.role(), "OWNER_X");
  EXPECT_EQ(user.toJson(), Json::parse(R"({"id":"u1","role":"OWNER_X"})"));
  // A user holding only an id encodes back to only that key, so no unset optional is written as
  // null.
  const auto onlyId = ZentuUser::fromJson(Json::parse(R"({"id":"x"})"));
  EXPECT_EQ(onlyId.toJson(), Json::parse(R"({"id":"x"})"));
  // nlohmann's own conversions go through the same coding (the preference store uses them).
  Json j = user;
  EXPECT_EQ(j.get<ZentuUser>().role(), "OWNER_X");
}

TEST(ZentuUserTest, DecodingErrorNamesKeyButNoValue) {
  try {
    // phone holds an object with a secret-looking text, so decoding fails on phone, and the error
    // must name the key path without quoting the value in what().
    ZentuUser::fromJson(Json::parse(R"({"id":"u1","phone":{"secret":"s3cr3t-token"}})"));
    FAIL() << "decoded";
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.kind(), DecodingError::Kind::typeMismatch);
    EXPECT_EQ(e.codingPath(), "phone");
    EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos);
    // toError turns a decoding fault into an Error in NSCocoaErrorDomain, the same domain the
    // service handler tests expect for bodies that do not decode.
    EXPECT_EQ(e.toError().domain, "NSCocoaErrorDomain");
  }
}

// ---------- vehicle command answers ----------

TEST(VehicleCommandResponseTest, DataMustBePresentButMayHoldAnything) {
  // data must be present but may be any JSON type, null included; message must be a non-null
  // string and status a number, not a quoted one.
  const Case cases[] = {
      {"object", R"({"status":200,"message":"ok","data":{}})", true},
      {"null", R"({"status":200,"message":"ok","data":null})", true},
      {"array", R"({"status":200,"message":"ok","data":[]})", true},
      {"string", R"({"status":200,"message":"ok","data":"x"})", true},
      {"number", R"({"status":200,"message":"ok","data":3})", true},
      {"no data", R"({"status":200,"message":"ok"})", false},
      {"no message", R"({"status":200,"data":{}})", false},
      {"null message", R"({"status":200,"message":null,"data":{}})", false},
      {"status as text", R"({"status":"200","message":"ok","data":{}})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(decodes(c.json, VehicleCommandResponse::fromJson), c.ok) << c.name;
  // Built as data, message, status in that order; the encoding writes all three keys, with the
  // empty first member written as an empty object.
  EXPECT_EQ((VehicleCommandResponse{{}, "m", 409}.toJson()), Json::parse(R"({"data":{},"message":"m","status":409})"));
}

TEST(PNPVehicleCommandResponseTest, DataAndMessageAreOptionalStrings) {
  // Unlike VehicleCommandResponse, data here is an optional string, so an object fails while
  // missing data or message passes; status is still required and numeric.
  const Case cases[] = {
      {"status only", R"({"status":403})", true},
      {"no data", R"({"status":200,"message":"ok"})", true},
      {"both texts", R"({"status":403,"message":"m","data":"d"})", true},
      {"data object", R"({"status":200,"data":{}})", false},
      {"status as text", R"({"status":"403"})", false},
      {"no status", R"({"data":"d"})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(decodes(c.json, PNPVehicleCommandResponse::fromJson), c.ok) << c.name;
  const auto r = PNPVehicleCommandResponse::fromJson(Json::parse(R"({"status":403,"message":"m","data":"d"})"));
  EXPECT_EQ(r.data, "d");
  EXPECT_EQ(r.status, 403);
  // Absent data and message are left out, so only status is written.
  EXPECT_EQ((PNPVehicleCommandResponse{{}, {}, 1}.toJson()), Json::parse(R"({"status":1})"));
}

// ---------- data-feed snapshot ----------

TEST(DataFeedSnapshotTest, DecodesStrictlyByFieldType) {
  // Each field is decoded as its own declared type: isParkingStatus rejects 1, isTowing rejects
  // true, and tripId takes a number under ignition but text under uart. Throttle refuses a
  // fraction while wheelRpm takes one, and data must be a present, non-null object.
  const Case cases[] = {
      {"empty data", R"({"status":200,"data":{}})", true},
      {"no data", R"({"status":200,"message":"x"})", false},
      {"null data", R"({"status":200,"data":null})", false},
      {"empty battery", R"({"status":200,"data":{"battery":{}}})", true},
      {"odometer in quotes", R"({"status":200,"data":{"uart":{"odometer":"12"}}})", false},
      {"parking as 1", R"({"status":200,"data":{"uart":{"isParkingStatus":1}}})", false},
      {"towing as true", R"({"status":200,"data":{"alarm":{"isTowing":true}}})", false},
      {"tripId number in ignition", R"({"status":200,"data":{"ignition":{"tripId":4}}})", true},
      {"tripId number in uart", R"({"status":200,"data":{"uart":{"tripId":4}}})", false},
      {"tripId text in uart", R"({"status":200,"data":{"uart":{"tripId":"t"}}})", true},
      {"tripId text in ignition", R"({"status":200,"data":{"ignition":{"tripId":"t"}}})", false},
      {"fractional throttle", R"({"status":200,"data":{"uart":{"throttle":1.5}}})", false},
      {"fractional wheelRpm", R"({"status":200,"data":{"uart":{"wheelRpm":2.5}}})", true},
      {"unknown keys", R"({"status":200,"x":1,"data":{"y":2,"location":{"z":3}}})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(decodes(c.json, DataFeedVehicleSnapshotModel::fromJson), c.ok) << c.name;
}

TEST(DataFeedSnapshotTest, PartsAndEncoding) {
  // A present empty battery becomes a value with every field absent, while a null alarm and a
  // missing ignition both become absent.
  auto m = DataFeedVehicleSnapshotModel::fromJson(
      Json::parse(R"({"status":200,"data":{"battery":{},"alarm":null,"uart":{"wheelRpm":2.5}}})"));
  EXPECT_TRUE(m.data.battery.has_value());
  EXPECT_FALSE(m.data.battery->batterySOC.has_value());
  EXPECT_FALSE(m.data.alarm.has_value());
  EXPECT_FALSE(m.data.ignition.has_value());
  // wheelRpm holds the accepted fraction and is compared as a float.
  EXPECT_FLOAT_EQ(*m.data.uart->wheelRpm, 2.5f);

  // A bare snapshot with only vin and two coordinates set encodes just those keys.
  DataFeedVehicleSnapshotModel::VehicleSnapshot s;
  s.vin = "V1";
  s.location.emplace();
  s.location->latitude = 12.5;
  s.location->longitude = 77.25;
  const Json encoded = s;
  EXPECT_EQ(encoded, Json::parse(R"({"vin":"V1","location":{"latitude":12.5,"longitude":77.25}})"));
  const auto back = encoded.get<DataFeedVehicleSnapshotModel::VehicleSnapshot>();
  EXPECT_EQ(back.vin, "V1");
  EXPECT_EQ(back.location->latitude, 12.5);
  // Decoding the encoding back leaves gpsSpeed absent, because the encoding omitted it.
  EXPECT_FALSE(back.location->gpsSpeed.has_value());

  // JSON cannot hold NaN, so toJson throws EncodingError instead of writing the value.
  s.location->gpsSpeed = std::nan("");
  EXPECT_THROW(s.toJson(), EncodingError);
}

// ---------- login answer ----------

constexpr const char* kUser =
    R"({"id":"u","lastName":"L","firstName":"F","permissions":[],"address":"A","openId":"o","status":"ACTIVE"})";

// Wraps a user object in the login envelope with status 200, a message and token t.
std::string loginAnswer(const std::string& userJson) {
  return R"({"status":200,"message":"ok","data":{"token":"t","user":)" + userJson + "}}";
}

TEST(LoginResponseModelTest, DecodesStrictly) {
  struct UserCase {
    const char* name;
    std::string user;
    bool ok;
  };
  const std::string base = kUser;
  // with drops kUser's closing brace and appends a comma, the extra member and a new brace; for
  // example, with of "firebase":null ends in "status":"ACTIVE","firebase":null}.
  auto with = [&](const std::string& extra) { return base.substr(0, base.size() - 1) + "," + extra + "}"; };
  // permissions is a required array of strings, openId must be spelled with a lower-case d, and
  // firebase may be null, but when it is an object it must carry uid.
  const UserCase users[] = {
      {"minimal", base, true},
      {"firebase null", with(R"("firebase":null)"), true},
      {"firebase object", with(R"("firebase":{"uid":"x"})"), true},
      {"firebase without uid", with(R"("firebase":{})"), false},
      {"optional texts", with(R"("unionId":"u","id_token":"i","phone":"p","company":"c","email":"e")"), true},
      {"permissions null",
       R"({"id":"u","lastName":"L","firstName":"F","permissions":null,"address":"A","openId":"o","status":"S"})", false},
      {"permissions missing", R"({"id":"u","lastName":"L","firstName":"F","address":"A","openId":"o","status":"S"})",
       false},
      {"openID capital D", R"({"id":"u","lastName":"L","firstName":"F","permissions":[],"address":"A","openID":"o","status":"S"})",
       false},
      {"permission not text", R"({"id":"u","lastName":"L","firstName":"F","permissions":[1],"address":"A","openId":"o","status":"S"})",
       false},
  };
  for (const auto& c : users) EXPECT_EQ(decodes(loginAnswer(c.user), LoginResponseModel::fromJson), c.ok) << c.name;

  // A missing token fails, and a missing data fails even with status 400; message may be absent
  // here, unlike in the vehicle and booking answers.
  EXPECT_FALSE(decodes(R"({"status":200,"data":{"user":)" + base + "}}", LoginResponseModel::fromJson)) << "no token";
  EXPECT_FALSE(decodes(R"({"status":400,"message":"bad"})", LoginResponseModel::fromJson)) << "no data";
  EXPECT_TRUE(decodes(R"({"status":206,"data":{"token":"t","user":)" + base + "}}", LoginResponseModel::fromJson))
      << "message is optional";

  // The accepted JSON key is unionId, so unionID with a capital D counts as unknown and is
  // ignored, leaving the field absent despite its name.
  const auto m = LoginResponseModel::fromJson(Json::parse(loginAnswer(with(R"("unionID":"x")"))));
  EXPECT_FALSE(m.data.user.unionID.has_value());
  EXPECT_EQ(m.data.token, "t");
}

// ---------- rental vehicles ----------

constexpr const char* kListedVehicle =
    R"({"updatedAt":"u","isHealthy":true,"id":"i","status":"s","vin":"V","createdAt":"c"})";

TEST(GetAllVehiclesModelTest, DecodesStrictly) {
  const std::string v = kListedVehicle;
  // Builds the vehicle-list envelope, with a message, around a given data text.
  auto answer = [](const std::string& data) { return R"({"status":200,"message":"m","data":)" + data + "}"; };
  // vehicles may be missing or null, but when present it must be an array whose entries each have
  // a vin and a boolean isHealthy; data must be an object and message is required.
  const Case cases[] = {
      {"one vehicle", answer(R"({"vehicles":[)" + v + "]}"), true},
      {"no list", answer("{}"), true},
      {"null list", answer(R"({"vehicles":null})"), true},
      {"list not array", answer(R"({"vehicles":{}})"), false},
      {"data not object", answer("[]"), false},
      {"entry without vin", answer(R"({"vehicles":[{"updatedAt":"u","isHealthy":true,"id":"i","status":"s","createdAt":"c"}]})"), false},
      {"isHealthy as text", answer(R"({"vehicles":[{"updatedAt":"u","isHealthy":"true","id":"i","status":"s","vin":"V","createdAt":"c"}]})"), false},
      {"no message", R"({"status":200,"data":{}})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(decodes(c.json, GetAllVehiclesModel::fromJson), c.ok) << c.name;
}

// ---------- booking models ----------

TEST(BookingDetailsTest, DecodesStrictly) {
  // Every field is optional, so an empty object decodes. A present bookingData needs endOdo and a
  // present orderDetails needs link, __v must be a number, and trips must be an array that may
  // hold any JSON values.
  const Case cases[] = {
      {"empty", "{}", true},
      {"_id", R"({"_id":"b1"})", true},
      {"__v number", R"({"__v":3})", true},
      {"__v text", R"({"__v":"3"})", false},
      {"bookingData null", R"({"bookingData":null})", true},
      {"bookingData without endOdo", R"({"bookingData":{"startOdo":1}})", false},
      {"bookingData full", R"({"bookingData":{"startOdo":1,"endOdo":2}})", true},
      {"orderDetails without link", R"({"orderDetails":{"status":"s"}})", false},
      {"orderDetails null", R"({"orderDetails":null})", true},
      {"mixed trips", R"({"trips":[1,"a",{"k":[null]},true,2.5]})", true},
      {"trips object", R"({"trips":{}})", false},
      {"vin number", R"({"vin":5})", false},
      {"unknown key", R"({"paymentOrderId":"p"})", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decodes(c.json, [](const Json& j) { return BookingDetails::fromJson(j); }), c.ok) << c.name;

  // The id field is read only from the _id key, so a plain id key is ignored; __v lands in v.
  const auto b = BookingDetails::fromJson(Json::parse(R"({"_id":"b1","id":"ignored","__v":3,"trips":[1,"a"]})"));
  EXPECT_EQ(b.id, "b1");
  EXPECT_EQ(b.v, 3);
  ASSERT_TRUE(b.trips.has_value());
  EXPECT_EQ(b.trips->size(), 2u);
  EXPECT_EQ(BookingDetails::fromJson(Json::parse(R"({"id":"x"})")).id, std::nullopt);
  // Encoding writes _id and __v under their JSON names and leaves out every absent field.
  EXPECT_EQ(b.toJson(), Json::parse(R"({"_id":"b1","__v":3,"trips":[1,"a"]})"));
}

TEST(BookingAnswersTest, DecodeStrictly) {
  // A single booking answer needs data as a non-null object and requires message.
  const Case answers[] = {
      {"data null", R"({"status":200,"message":"m","data":null})", false},
      {"data empty", R"({"status":200,"message":"m","data":{}})", true},
      {"no message", R"({"status":200,"data":{}})", false},
  };
  for (const auto& c : answers) EXPECT_EQ(decodes(c.json, BookingResponseModel::fromJson), c.ok) << c.name;

  // bookings may be absent, but when it is present, one bad element fails the whole list.
  const Case lists[] = {
      {"empty data", R"({"status":200,"message":"m","data":{}})", true},
      {"empty list", R"({"status":200,"message":"m","data":{"bookings":[]}})", true},
      {"bad element", R"({"status":200,"message":"m","data":{"bookings":[{"vin":"a"},{"vin":1}]}})", false},
  };
  for (const auto& c : lists) EXPECT_EQ(decodes(c.json, GetAllBookingsModel::fromJson), c.ok) << c.name;
  // An empty bookings array decodes as a present but empty list, which is distinct from absent.
  const auto m = GetAllBookingsModel::fromJson(Json::parse(R"({"status":200,"message":"m","data":{"bookings":[]}})"));
  ASSERT_TRUE(m.data.bookings.has_value());
  EXPECT_TRUE(m.data.bookings->empty());
}

// The answers in the status/data/message envelope encode what they decode (absent keys stay out)
// and name the path of a fault inside "data".
TEST(EnvelopeAnswersTest, RoundTripAndNameFaultPaths) {
  // Each text must encode back to the same JSON: the first with a full vehicle, a minimal vehicle
  // and count, the second with empty data.
  const char* texts[] = {
      R"({"status":200,"data":{"vehicles":[{"isDeliverable":false,"updatedAt":"u","isHealthy":true,"rentalStatus":"r",
          "id":"i","lastMarkedLatitude":"1.5","status":"s","vin":"V","createdAt":"c","lastMarkedLongitude":"2",
          "modelTag":"m"},{"updatedAt":"u2","isHealthy":false,"id":"i2","status":"s2","vin":"V2","createdAt":"c2"}],
          "count":2},"message":"ok"})",
      R"({"status":200,"data":{},"message":"ok"})",
  };
  for (const char* text : texts) EXPECT_EQ(GetAllVehiclesModel::fromJson(Json::parse(text)).toJson(), Json::parse(text));

  // The second booking is an empty object and must round-trip as {}.
  const char* bookings = R"({"status":201,"data":{"bookings":[{"_id":"b1","trips":[1,"a"]},{}],"count":2},"message":"m"})";
  EXPECT_EQ(GetAllBookingsModel::fromJson(Json::parse(bookings)).toJson(), Json::parse(bookings));
  const char* noBookings = R"({"status":201,"data":{},"message":"m"})";
  EXPECT_EQ(GetAllBookingsModel::fromJson(Json::parse(noBookings)).toJson(), Json::parse(noBookings));
  const char* booking = R"({"status":202,"data":{"_id":"b1","vin":"V","orderId":"o"},"message":"x"})";
  EXPECT_EQ(BookingResponseModel::fromJson(Json::parse(booking)).toJson(), Json::parse(booking));

  // Each fault gives a data text, the decoder and the coding path the DecodingError must report;
  // paths start at data and index arrays from zero, so the second booking's _id is
  // data.bookings[1]._id.
  const struct {
    const char* data;
    std::function<void(const Json&)> decode;
    const char* path;
  } faults[] = {
      {R"({"vehicles":[{"updatedAt":"u","isHealthy":1}]})", GetAllVehiclesModel::fromJson, "data.vehicles[0].isHealthy"},
      {R"({"vin":1})", BookingResponseModel::fromJson, "data.vin"},
      {R"({"bookings":[{},{"_id":2}]})", GetAllBookingsModel::fromJson, "data.bookings[1]._id"},
      {"[]", GetAllBookingsModel::fromJson, "data"},
  };
  for (const auto& f : faults) {
    try {
      // Each data text is wrapped in an envelope whose status and message are valid, so only data
      // can be at fault.
      f.decode(Json::parse(std::string(R"({"status":1,"message":"m","data":)") + f.data + "}"));
      ADD_FAILURE() << f.data << " decoded";
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.codingPath(), f.path) << f.data;
    }
  }
}

TEST(CreateBookingBodyTest, CodesAllNineKeys) {
  const char* text =
      R"({"vin":"V","type":"SHORT_TERM","startTime":0,"endTime":3600.5,"amount":12,"amountPaid":0,"priceInfo":"p","remarks":"r","stage":"TEST"})";
  const auto body = CreateBookingBody::fromJson(Json::parse(text));
  // startTime 0 in the JSON becomes a time point 978307200 seconds after the system clock's epoch,
  // so JSON times count from a later origin; endTime keeps its fraction.
  EXPECT_EQ(body.startTime, std::chrono::system_clock::time_point(std::chrono::seconds(978307200)));
  // Encoding must give back all nine keys with the same values.
  EXPECT_EQ(body.toJson(), Json::parse(text));
  auto j = Json::parse(text);
  // A fractional amount must fail decoding.
  j["amount"] = 12.5;
  EXPECT_THROW(CreateBookingBody::fromJson(j), DecodingError);
  j = Json::parse(text);
  // stage is required, so erasing it makes decoding throw.
  j.erase("stage");
  EXPECT_THROW(CreateBookingBody::fromJson(j), DecodingError);
}

// ---------- helpers ----------

TEST(JsonCodingTest, FloatsAreWrittenAsTheirShortestDecimal) {
  // floatNumber writes the shortest decimal that reads back as the same float, so 199.99f dumps as
  // 199.99 and not as its longer double expansion; whole values lose the fraction.
  EXPECT_EQ(jsoncoding::floatNumber(199.99f).dump(), "199.99");
  EXPECT_EQ(jsoncoding::floatNumber(0.1f).dump(), "0.1");
  EXPECT_EQ(jsoncoding::floatNumber(250.0f).dump(), "250");
  EXPECT_EQ(jsoncoding::floatNumber(0.0f).dump(), "0");
}

TEST(JsonCodingTest, ParseRefusesGarbageAndDeepNesting) {
  // parse turns malformed text, two raw bytes and 100000 opening brackets into DecodingError;
  // brackets inside a string do not count as nesting.
  EXPECT_THROW(jsoncoding::parse("{"), DecodingError);
  EXPECT_THROW(jsoncoding::parse("\xff\xfe"), DecodingError);
  EXPECT_THROW(jsoncoding::parse(std::string(100000, '[')), DecodingError);
  EXPECT_NO_THROW(jsoncoding::parse(R"({"a":"[[[["})"));
  // decodeBody reports text that does not parse as an error Response with code 4864 instead of
  // throwing.
  const auto r = jsoncoding::decodeBody<int>("nope", [](const Json&) { return 1; });
  ASSERT_TRUE(r.isError());
  EXPECT_EQ(r.error()->code, 4864);
}

}  // namespace
}  // namespace mobrix

namespace mobrix {
namespace {

TEST(ZentuUserTest, EnumInitialiserStoresRawStrings) {
  // Enum-typed arguments are stored as raw strings: genderType::female becomes FEMALE, and a
  // statusType built from any text keeps that text; an omitted role stays absent.
  const ZentuUser user("u1", "Ada", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                       graphql::genderType(graphql::genderType::female), std::nullopt, "1990-01-01",
                       graphql::statusType("ON_HOLIDAY"));
  EXPECT_FALSE(user.role().has_value());
  EXPECT_EQ(user.genderType(), "FEMALE");
  EXPECT_EQ(user.statusType(), "ON_HOLIDAY");
  EXPECT_EQ(user.dob(), "1990-01-01");
  // Designated initialisers on ZentuUser::Args let any subset of fields follow id, and toJson then
  // writes only id and the fields that were set.
  const ZentuUser rider(
      {.id = "u2", .role = graphql::Role::rentalRider, .statusType = graphql::statusType::pendingApproval});
  EXPECT_EQ(rider.role(), "RENTAL_RIDER");
  EXPECT_EQ(rider.statusType(), "PENDING_APPROVAL");
  EXPECT_EQ(rider.toJson(), nlohmann::json::parse(R"({"id":"u2","role":"RENTAL_RIDER","statusType":"PENDING_APPROVAL"})"));
}

// A user without an id does not compile.
template <class Args>
constexpr bool userWithId = requires { Args{.id = "u", .firstName = "Ada"}; };
// True only if Args can be brace-initialised without id; because id is Required, the assertion
// below expects this form not to compile.
template <class Args>
constexpr bool userWithoutId = requires { Args{.firstName = "Ada"}; };
static_assert(userWithId<ZentuUser::Args>);
static_assert(!userWithoutId<ZentuUser::Args>);

}  // namespace
}  // namespace mobrix
