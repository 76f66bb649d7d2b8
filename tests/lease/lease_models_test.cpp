// The booking record, its date format and conversion, and the lease answer models.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "mobrix/backend/decoding_error.hpp"
#include "mobrix/backend/internal/rental_vehicle_models.hpp"
#include "mobrix/lease/booking.hpp"
#include "mobrix/lease/internal/booking_conversion.hpp"
#include "mobrix/lease/internal/booking_model.hpp"
#include "mobrix/lease/internal/order_status_model.hpp"
#include "mobrix/lease/internal/rental_vehicle_model.hpp"
#include "tests/support/decoding_support.hpp"
#include "tests/support/scoped_time_zone.hpp"

namespace mobrix {
namespace {

using Json = nlohmann::json;
using namespace std::chrono;
using testsupport::decodes;
using Case = testsupport::DecodingCase;
using testsupport::ScopedTimeZone;

Booking::Date utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms) {
  return time_point_cast<Booking::Date::duration>(sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) +
                                                  seconds(s) + milliseconds(ms));
}

// ---------- date format ----------

TEST(BookingDateFormatTest, ParsesTheInstantFromTheOffset) {
  const auto f = DateFormatterCache::createDateFormatter();
  EXPECT_EQ(f.dateFormat(), "yyyy-MM-dd'T'HH:mm:ss.SSSZ");
  const struct {
    const char* text;
    std::optional<Booking::Date> instant;
  } cases[] = {
      {"2021-03-04T05:06:07.089+0530", utc(2021, 3, 3, 23, 36, 7, 89)},
      {"2021-03-04T05:06:07.089-0800", utc(2021, 3, 4, 13, 6, 7, 89)},
      {"2021-03-04T05:06:07.089+0000", utc(2021, 3, 4, 5, 6, 7, 89)},
      {"2021-03-04T05:06:07.089Z", utc(2021, 3, 4, 5, 6, 7, 89)},
      {"2024-02-29T23:59:59.999+05:30", utc(2024, 2, 29, 18, 29, 59, 999)},
      {"2021-03-04T05:06:07+0530", std::nullopt},
      {"2021-03-04T05:06:07.089", std::nullopt},
      {"2021-03-04 05:06:07.089+0530", std::nullopt},
      {"2021-02-30T05:06:07.089+0530", std::nullopt},
      {"2021-03-04T24:06:07.089+0530", std::nullopt},
      {"2021-03-04T05:06:07.089+0530 ", std::nullopt},
      {"\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa1-03-04T05:06:07.089+0530", std::nullopt},  // Arabic-Indic digits
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(f.date(c.text), c.instant) << c.text;
}

TEST(BookingDateFormatTest, FormatsLocalTimeWithItsOffsetAndRoundTrips) {
  const struct {
    const char* tz;
    const char* expected;
  } zones[] = {
      {"UTC0", "2021-03-03T23:36:07.089+0000"},
      {"IST-5:30", "2021-03-04T05:06:07.089+0530"},
      {"PST8", "2021-03-03T15:36:07.089-0800"},
      {"NPT-5:45", "2021-03-04T05:21:07.089+0545"},
  };
  const auto instant = utc(2021, 3, 3, 23, 36, 7, 89);
  for (const auto& z : zones) {
    ScopedTimeZone zone(z.tz);
    const auto f = DateFormatterCache::createDateFormatter();
    EXPECT_EQ(f.string(instant), z.expected) << z.tz;
    EXPECT_EQ(f.date(f.string(instant)), instant) << z.tz;
  }
}

// The ends of what a Date holds (nanoseconds in 64 bits: 1677-09-21T00:12:43.145224192Z to
// 2262-04-11T23:47:16.854775807Z) format without overflow; texts beyond them read as no date.
TEST(BookingDateFormatTest, EndsOfTheDateRangeFormatAndTextsBeyondThemAreNoDates) {
  ScopedTimeZone zone("UTC0");
  const auto f = DateFormatterCache::createDateFormatter();
  EXPECT_EQ(f.string(Booking::Date::min()), "1677-09-21T00:12:43.145+0000");
  EXPECT_EQ(f.string(Booking::Date::max()), "2262-04-11T23:47:16.854+0000");
  for (const char* text : {"0000-01-01T00:00:00.000Z", "0001-01-01T00:00:00.000+0000", "1677-09-21T00:12:43.145Z",
                           "2262-04-11T23:47:16.855Z", "9999-12-31T23:59:59.999-2359"})
    EXPECT_EQ(f.date(text), std::nullopt) << text;
  EXPECT_EQ(f.date("1677-09-21T00:12:43.146Z"), utc(1677, 9, 21, 0, 12, 43, 146));
  EXPECT_EQ(f.date("2262-04-11T23:47:16.854Z"), utc(2262, 4, 11, 23, 47, 16, 854));
}

TEST(BookingDateFormatTest, WritesAsciiDigitsWhateverTheLocale) {
  ScopedTimeZone zone("UTC0");
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "ar_EG.UTF-8") && !std::setlocale(LC_ALL, "de_DE.UTF-8"))
    GTEST_SKIP() << "no other locale installed";
  const auto f = DateFormatterCache::createDateFormatter();
  EXPECT_EQ(f.string(utc(2021, 3, 3, 23, 36, 7, 89)), "2021-03-03T23:36:07.089+0000");
  std::setlocale(LC_ALL, saved.c_str());
}

// ---------- booking record ----------

TEST(BookingTest, RawValues) {
  EXPECT_EQ(Booking::statusFromRawValue("ENDED"), Booking::Status::ENDED);
  EXPECT_EQ(Booking::statusFromRawValue("ended"), std::nullopt);
  EXPECT_EQ(Booking::typeFromRawValue(""), std::nullopt);
  EXPECT_EQ(Booking::typeFromRawValue("LONG_TERM"), Booking::TYPE::LONG_TERM);
  EXPECT_EQ(rawValue(Booking::Status::TERMINATED_FAILED_PAYMENT), "TERMINATED_FAILED_PAYMENT");
  EXPECT_EQ(rawValue(Booking::TYPE::SHORT_TERM), "SHORT_TERM");
}

TEST(BookingTest, PublicInitialiserStampsTheCall) {
  const auto before = system_clock::now();
  const Booking b(utc(2030, 1, 1, 0, 0, 0, 0), utc(2030, 1, 2, 0, 0, 0, 0), Booking::TYPE::LONG_TERM, "r", "V",
                  std::nullopt, 12.5f, std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt,
                  Booking::Status::ACTIVE, std::vector<std::string>{"t"}, std::nullopt, "po");
  const auto after = system_clock::now();
  EXPECT_GE(b.bookingTime, before);
  EXPECT_LE(b.createdAt, after);
  EXPECT_GE(b.createdAt, b.bookingTime);
  EXPECT_EQ(b.paymentOrderId, "po");
  EXPECT_EQ(b.status, Booking::Status::ACTIVE);
  EXPECT_EQ(b.trips, std::vector<std::string>{"t"});
}

BookingDetails record(const std::string& extra = "") {
  std::string text =
      R"({"_id":"b1","vin":"V1","type":"LONG_TERM","status":"BOOKED","__v":2,"bookingTime":"2021-03-04T05:06:07.089+0530",)"
      R"("startTime":"2021-03-05T00:00:00.000+0000","endTime":"2021-03-06T00:00:00.000+0000",)"
      R"("createdAt":"2021-03-04T05:06:07.100+0530","orderId":"o1","trips":[1],"leasee":"le","leasor":"lo",)"
      R"("priceInfo":"p","updatedAt":"later","asset":"a","orderDetails":{"status":"x","paymentLink":"l"})";
  text += extra + "}";
  return BookingDetails::fromJson(Json::parse(text));
}

TEST(BookingConversionTest, ConvertsEveryField) {
  const auto b = bookingFromBookingDetails(record());
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->bookingTime, utc(2021, 3, 3, 23, 36, 7, 89));
  EXPECT_EQ(b->createdAt, utc(2021, 3, 3, 23, 36, 7, 100));
  EXPECT_EQ(b->startTime, utc(2021, 3, 5, 0, 0, 0, 0));
  EXPECT_EQ(b->endTime, utc(2021, 3, 6, 0, 0, 0, 0));
  EXPECT_EQ(b->type, Booking::TYPE::LONG_TERM);
  EXPECT_EQ(b->remarks, "N/A");
  EXPECT_EQ(b->amount, 0.0f);
  EXPECT_FALSE(b->trips.has_value());
  EXPECT_EQ(b->vin, "V1");
  EXPECT_EQ(b->id, "b1");
  EXPECT_EQ(b->v, 2);
  EXPECT_EQ(b->status, Booking::Status::BOOKED);
  EXPECT_EQ(b->paymentOrderId, "o1");
  EXPECT_EQ(b->leasee, "le");
  EXPECT_EQ(b->leasor, "lo");
  EXPECT_EQ(b->priceInfo, "p");
  EXPECT_EQ(b->updatedAt, "later");
  EXPECT_EQ(b->asset, "a");
}

TEST(BookingConversionTest, StatusAndTypeTexts) {
  const struct {
    const char* text;
    Booking::Status status;
  } statuses[] = {
      {"PENDING_PAYMENT", Booking::Status::PENDING_PAYMENT},
      {"BOOKED", Booking::Status::BOOKED},
      {"TERMINATED", Booking::Status::TERMINATED},
      {"ACTIVE", Booking::Status::ACTIVE},
      {"ENDED", Booking::Status::ENDED},
      {"PAYMENT_INITIALISED", Booking::Status::PAYMENT_INITIALISED},
      {"TERMINATED_FAILED_PAYMENT", Booking::Status::TERMINATED_FAILED_PAYMENT},
      {"booked", Booking::Status::TERMINATED_FAILED_PAYMENT},
      {"", Booking::Status::TERMINATED_FAILED_PAYMENT},
      {"REFUNDED", Booking::Status::TERMINATED_FAILED_PAYMENT},
  };
  for (const auto& c : statuses) {
    auto r = record();
    r.status = c.text;
    EXPECT_EQ(bookingFromBookingDetails(r)->status, c.status) << c.text;
  }
  const struct {
    const char* text;
    Booking::TYPE type;
  } types[] = {
      {"LONG_TERM", Booking::TYPE::LONG_TERM},
      {"SHORT_TERM", Booking::TYPE::SHORT_TERM},
      {"long_term", Booking::TYPE::SHORT_TERM},
      {"WEEKLY", Booking::TYPE::SHORT_TERM},
  };
  for (const auto& c : types) {
    auto r = record();
    r.type = c.text;
    EXPECT_EQ(bookingFromBookingDetails(r)->type, c.type) << c.text;
  }
}

TEST(BookingConversionTest, RecordsThatYieldNoBooking) {
  const struct {
    const char* name;
    void (*change)(BookingDetails&);
  } cases[] = {
      {"no bookingTime", [](BookingDetails& r) { r.bookingTime.reset(); }},
      {"no startTime", [](BookingDetails& r) { r.startTime.reset(); }},
      {"no endTime", [](BookingDetails& r) { r.endTime.reset(); }},
      {"no createdAt", [](BookingDetails& r) { r.createdAt.reset(); }},
      {"no type", [](BookingDetails& r) { r.type.reset(); }},
      {"no vin", [](BookingDetails& r) { r.vin.reset(); }},
      {"no __v", [](BookingDetails& r) { r.v.reset(); }},
      {"no status", [](BookingDetails& r) { r.status.reset(); }},
      {"bad time", [](BookingDetails& r) { r.endTime = "2021-03-06"; }},
  };
  for (const auto& c : cases) {
    auto r = record();
    c.change(r);
    EXPECT_FALSE(bookingFromBookingDetails(r).has_value()) << c.name;
  }
  auto r = record();
  r.id.reset();
  r.orderId.reset();
  const auto b = bookingFromBookingDetails(r);
  ASSERT_TRUE(b.has_value()) << "id and orderId are optional";
  EXPECT_FALSE(b->id.has_value());
  EXPECT_FALSE(b->paymentOrderId.has_value());
}

// ---------- booking answer model ----------

TEST(BookingModelTest, DecodesStrictly) {
  auto answer = [](const std::string& data) { return R"({"status":200,"message":"m","data":)" + data + "}"; };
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
  const auto m = BookingModel::fromJson(Json::parse(answer(R"({"bookingDetails":{"_id":"b"},"amount":5})")));
  EXPECT_EQ(m.data.bookingDetails->id, "b");
  EXPECT_EQ(m.data.amount, 5);
  EXPECT_EQ(BookingModel::fromJson(m.toJson()).data.bookingDetails->id, "b");
}

// ---------- rental vehicle answer model ----------

TEST(RentalVehicleModelTest, DecodesStrictly) {
  auto answer = [](const std::string& data) { return R"({"status":200,"message":"m","data":)" + data + "}"; };
  const std::string price =
      R"({"status":"s","baseAmount":1,"costPerUnit":2,"id":"i","unit":"u","updatedAt":"a","createdAt":"c","type":"t","name":"n"})";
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

  const auto empty = rentalVehicleFromRentalVehicleData(RentalVehicleModel::fromJson(Json::parse(answer("{}"))).data);
  EXPECT_EQ(empty.lastMarkedLatitude, 0.0);
  EXPECT_EQ(empty.lastMarkedLongitude, 0.0);
  EXPECT_FALSE(empty.vin.has_value());
  EXPECT_FALSE(empty.isHealthy.has_value());

  const auto full = rentalVehicleFromRentalVehicleData(
      RentalVehicleModel::fromJson(
          Json::parse(answer(R"({"vin":"V","lastMarkedLatitude":"12.9","lastMarkedLongitude":"east","pricingInfo":[)" +
                             price + "]}")))
          .data);
  EXPECT_EQ(full.vin, "V");
  EXPECT_EQ(full.lastMarkedLatitude, 12.9);
  EXPECT_FALSE(full.lastMarkedLongitude.has_value());
  EXPECT_FALSE(full.pricingInfo.has_value());
}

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
  const auto m = GetOrderStatusResponseModel::fromJson(
      Json::parse(R"({"status":200,"message":"m","traceId":"t","details":{"orderID":"x","orderDetails":{"orderStatus":"PAID"}}})"));
  EXPECT_FALSE(m.details.orderID.has_value());
  EXPECT_EQ(m.details.orderDetails->orderStatus, "PAID");
  EXPECT_FALSE(m.details.orderDetails->txMsg.has_value());
  EXPECT_EQ(GetOrderStatusResponseModel::fromJson(m.toJson()).details.orderDetails->orderStatus, "PAID");
}

}  // namespace
}  // namespace mobrix
