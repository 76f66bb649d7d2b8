// The answer models of the bookings and payments backends that the lease manager reads: one
// booking, one rental vehicle, the status of a payment order.
#include <gtest/gtest.h>

#include <string>

#include "mobrix/backend/decoding_error.hpp"
#include "mobrix/backend/internal/booking_model.hpp"
#include "mobrix/backend/internal/order_status_model.hpp"
#include "mobrix/backend/internal/rental_vehicle_model.hpp"
#include "tests/support/decoding_support.hpp"

namespace mobrix {
namespace {

using Json = nlohmann::json;
using testsupport::decodes;
using Case = testsupport::DecodingCase;

// ---------- booking answer model ----------

TEST(BookingModelTest, DecodesStrictly) {
  // Wraps data in the full answer envelope, e.g. answer("{}") gives
  // {"status":200,"message":"m","data":{}}.
  auto answer = [](const std::string& data) { return R"({"status":200,"message":"m","data":)" + data + "}"; };
  // Each case states whether fromJson must succeed: message and data are required even on a 404
  // answer, amount must be whole but may be null, nested objects keep required members of their
  // own (user firstName, vehicle status, leasor company), and unknown keys at any level are
  // ignored.
  const Case cases[] = {
      {"empty data", answer("{}"), true},
      {"no message", R"({"status":200,"data":{}})", false},
      {"data null", R"({"status":200,"message":"m","data":null})", false},
      {"error answer without data", R"({"status":404,"message":"not found"})", false},
      {"fractional amount", answer(R"({"amount":12.5})"), false},
      {"null amount", answer(R"({"amount":null})"), true},
      {"leasee minimal user", answer(R"({"leasee":{"id":"l","type":"t","user":{"firstName":"F","id":"u"}}})"), true},
      {"user without firstName", answer(R"({"leasee":{"id":"l","type":"t","user":{"id":"u"}}})"), false},
      {"asset vehicle without status", answer(R"({"asset":{"id":"a","type":"t","vehicle":{"vin":"v","id":"i"}}})"), false},
      {"leasor without company", answer(R"({"leasor":{"id":"l","type":"t"}})"), false},
      {"leasor full", answer(R"({"leasor":{"id":"l","type":"t","company":{"id":"c","name":"n"}}})"), true},
      {"bad booking details", answer(R"({"bookingDetails":{"__v":"x"}})"), false},
      {"extra keys", R"({"status":200,"count":3,"message":"m","data":{"zzz":1}})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(decodes(c.json, BookingModel::fromJson), c.ok) << c.name;
  // The booking details key _id is read into the id member, and the later round trip through
  // toJson must keep it.
  const auto m = BookingModel::fromJson(Json::parse(answer(R"({"bookingDetails":{"_id":"b"},"amount":5})")));
  EXPECT_EQ(m.data.bookingDetails->id, "b");
  EXPECT_EQ(m.data.amount, 5);
  EXPECT_EQ(BookingModel::fromJson(m.toJson()).data.bookingDetails->id, "b");
}

// ---------- rental vehicle answer model ----------

TEST(RentalVehicleModelTest, DecodesStrictly) {
  auto answer = [](const std::string& data) { return R"({"status":200,"message":"m","data":)" + data + "}"; };
  // A price entry with every member the "price entry" case needs; the "price without unit" case is
  // this entry with only unit removed, so its failure is pinned on that one member.
  const std::string price =
      R"({"status":"s","baseAmount":1,"costPerUnit":2,"id":"i","unit":"u","updatedAt":"a","createdAt":"c","type":"t","name":"n"})";
  // Coordinates must be text, not numbers, and isHealthy must be a bool, not the text "true"; null
  // or empty optional members and lists are accepted.
  const Case cases[] = {
      {"empty data", answer("{}"), true},
      {"coordinate as number", answer(R"({"lastMarkedLatitude":12.5})"), false},
      {"isHealthy text", answer(R"({"isHealthy":"true"})"), false},
      {"isHealthy null", answer(R"({"isHealthy":null})"), true},
      {"price entry", answer(R"({"pricingInfo":[)" + price + "]}"), true},
      {"price without unit",
       answer(R"({"pricingInfo":[{"status":"s","baseAmount":1,"costPerUnit":2,"id":"i","updatedAt":"a","createdAt":"c","type":"t","name":"n"}]})"),
       false},
      {"empty prices", answer(R"({"pricingInfo":[]})"), true},
      {"null prices", answer(R"({"pricingInfo":null})"), true},
      {"no data", R"({"status":200,"message":"m"})", false},
      {"no message", R"({"status":200,"data":{}})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(decodes(c.json, RentalVehicleModel::fromJson), c.ok) << c.name;
}

// Re-encoding must reproduce each input exactly: members absent on input stay absent (the second
// price entry lacks amountPayable and minimumPayableAmount), an empty list stays [], and empty
// data stays {}.
TEST(RentalVehicleModelTest, EncodesWhatItDecodes) {
  const char* texts[] = {
      R"({"status":200,"data":{"id":"i","isDeliverable":true,"updatedAt":"u","lastMarkedLatitude":"1","vin":"V",
          "modelTag":"m","rentalStatus":"r","isHealthy":false,"lastMarkedLongitude":"2","pricingInfo":[
          {"status":"s","baseAmount":1,"costPerUnit":2,"amountPayable":3,"id":"p","unit":"u","minimumPayableAmount":4,
           "updatedAt":"a","createdAt":"c","type":"t","name":"n"},
          {"status":"s","baseAmount":1,"costPerUnit":2,"id":"q","unit":"u","updatedAt":"a","createdAt":"c","type":"t",
           "name":"n"}],"createdAt":"c","status":"st"},"message":"m"})",
      R"({"status":200,"data":{"pricingInfo":[]},"message":"m"})",
      R"({"status":200,"data":{},"message":"m"})",
  };
  for (const char* text : texts) EXPECT_EQ(RentalVehicleModel::fromJson(Json::parse(text)).toJson(), Json::parse(text)) << text;
}

// ---------- order status answer ----------

TEST(OrderStatusModelTest, DecodesStrictly) {
  // traceId must be spelled exactly, so traceID counts as missing; message may not be null;
  // orderAmount must be text; details is required but may be empty.
  const Case cases[] = {
      {"order status only", R"({"status":200,"message":"m","traceId":"t","details":{"orderDetails":{"orderStatus":"PAID"}}})", true},
      {"no traceId", R"({"status":200,"message":"m","details":{}})", false},
      {"traceID spelled as field", R"({"status":200,"message":"m","traceID":"t","details":{}})", false},
      {"null message", R"({"status":200,"message":null,"traceId":"t","details":{}})", false},
      {"amount as number", R"({"status":200,"message":"m","traceId":"t","details":{"orderDetails":{"orderAmount":5}}})", false},
      {"amount as text", R"({"status":200,"message":"m","traceId":"t","details":{"orderDetails":{"orderAmount":"5"}}})", true},
      {"empty details", R"({"status":200,"message":"m","traceId":"t","details":{}})", true},
      {"details missing", R"({"status":200,"message":"m","traceId":"t"})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(decodes(c.json, GetOrderStatusResponseModel::fromJson), c.ok) << c.name;
  // The member spelled orderID in this input is not read into details.orderID, as the next check
  // expects; orderStatus is read and the absent txMsg stays empty.
  const auto m = GetOrderStatusResponseModel::fromJson(
      Json::parse(R"({"status":200,"message":"m","traceId":"t","details":{"orderID":"x","orderDetails":{"orderStatus":"PAID"}}})"));
  EXPECT_FALSE(m.details.orderID.has_value());
  EXPECT_EQ(m.details.orderDetails->orderStatus, "PAID");
  EXPECT_FALSE(m.details.orderDetails->txMsg.has_value());
  EXPECT_EQ(GetOrderStatusResponseModel::fromJson(m.toJson()).details.orderDetails->orderStatus, "PAID");
}

}  // namespace
}  // namespace mobrix
