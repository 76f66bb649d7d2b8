// The booking record, its date format and its conversion from the backend's booking record.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "mobrix/lease/booking.hpp"
#include "mobrix/lease/date_formatter.hpp"
#include "mobrix/lease/internal/booking_conversion.hpp"
#include "tests/support/scoped_time_zone.hpp"

namespace mobrix {
namespace {

using Json = nlohmann::json;
using namespace std::chrono;
using testsupport::ScopedTimeZone;

// Builds a UTC instant from calendar fields: the sys_days of the date, plus the hours, minutes,
// seconds and milliseconds, cast to Booking::Date's duration. For example, utc(2021, 3, 3, 23, 36,
// 7, 89) is 2021-03-03 23:36:07.089 UTC. It serves as the expected value in every test below.
Booking::Date utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms) {
  return time_point_cast<Booking::Date::duration>(sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) +
                                                  seconds(s) + milliseconds(ms));
}

// ---------- date format ----------

TEST(BookingDateFormatTest, ParsesTheInstantFromTheOffset) {
  const auto f = DateFormatterCache::createDateFormatter();
  // The pattern is compared as literal text, so any change to the formatter's pattern string fails
  // this test even if parsing still works.
  EXPECT_EQ(f.dateFormat(), "yyyy-MM-dd'T'HH:mm:ss.SSSZ");
  // Each text is paired with the instant it must parse to, and std::nullopt means the text must be
  // rejected. For example, local 05:06:07.089 at +0530 minus 5h30m is 2021-03-03 23:36:07.089 UTC,
  // and at -0800 plus 8h it is 13:06:07.089. "Z" and "+05:30" are also accepted. Rejected texts
  // include missing milliseconds or offset, a space for 'T', February 30, hour 24, a trailing
  // space, non-ASCII digits and empty text.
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
  // Streaming the text makes a failure name the case that broke.
  for (const auto& c : cases) EXPECT_EQ(f.date(c.text), c.instant) << c.text;
}

// The same instant, 2021-03-03 23:36:07.089 UTC, is written as local time in each POSIX zone,
// where "IST-5:30" means five and a half hours ahead of UTC. For example, NPT-5:45 adds 5h45m to
// give 05:21:07.089 on the next day with +0545, and PST8 subtracts 8h to give 15:36:07.089 with
// -0800.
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
    // The formatter is created inside the loop after the zone object, so each formatter is made
    // under that iteration's zone.
    const auto f = DateFormatterCache::createDateFormatter();
    EXPECT_EQ(f.string(instant), z.expected) << z.tz;
    // Parsing the formatted text must give back the exact instant, so the written offset must
    // match the local time shown.
    EXPECT_EQ(f.date(f.string(instant)), instant) << z.tz;
  }
}

// The ends of what a Date holds (nanoseconds in 64 bits: 1677-09-21T00:12:43.145224192Z to
// 2262-04-11T23:47:16.854775807Z) format without overflow; texts beyond them read as no date.
TEST(BookingDateFormatTest, EndsOfTheDateRangeFormatAndTextsBeyondThemAreNoDates) {
  ScopedTimeZone zone("UTC0");
  const auto f = DateFormatterCache::createDateFormatter();
  // Formatting truncates to milliseconds, so .145224192 becomes .145 and .854775807 becomes .854.
  EXPECT_EQ(f.string(Booking::Date::min()), "1677-09-21T00:12:43.145+0000");
  EXPECT_EQ(f.string(Booking::Date::max()), "2262-04-11T23:47:16.854+0000");
  // "…43.145Z" is rejected because it falls before the minimum's .145224192, and "…16.855Z" falls
  // after the maximum's .854775807. The other three texts lie far outside the range.
  for (const char* text : {"0000-01-01T00:00:00.000Z", "0001-01-01T00:00:00.000+0000", "1677-09-21T00:12:43.145Z",
                           "2262-04-11T23:47:16.855Z", "9999-12-31T23:59:59.999-2359"})
    EXPECT_EQ(f.date(text), std::nullopt) << text;
  // The first whole millisecond inside each end still parses.
  EXPECT_EQ(f.date("1677-09-21T00:12:43.146Z"), utc(1677, 9, 21, 0, 12, 43, 146));
  EXPECT_EQ(f.date("2262-04-11T23:47:16.854Z"), utc(2262, 4, 11, 23, 47, 16, 854));
}

TEST(BookingDateFormatTest, WritesAsciiDigitsWhateverTheLocale) {
  ScopedTimeZone zone("UTC0");
  // The locale name is copied into a std::string because the pointer setlocale returns can be
  // overwritten by the next setlocale call.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  // Either locale will do. If both calls fail, the locale is left unchanged and the test is
  // skipped.
  if (!std::setlocale(LC_ALL, "ar_EG.UTF-8") && !std::setlocale(LC_ALL, "de_DE.UTF-8"))
    GTEST_SKIP() << "no other locale installed";
  const auto f = DateFormatterCache::createDateFormatter();
  EXPECT_EQ(f.string(utc(2021, 3, 3, 23, 36, 7, 89)), "2021-03-03T23:36:07.089+0000");
  // Both expectations above are non-fatal, so the restore still runs after a mismatch.
  std::setlocale(LC_ALL, saved.c_str());
}

// ---------- booking record ----------

TEST(BookingTest, RawValues) {
  // Raw values match only the exact upper-case names: "ended" and an empty type both give
  // std::nullopt. rawValue returns the name text for a case.
  EXPECT_EQ(Booking::statusFromRawValue("ENDED"), Booking::Status::ENDED);
  EXPECT_EQ(Booking::statusFromRawValue("ended"), std::nullopt);
  EXPECT_EQ(Booking::typeFromRawValue(""), std::nullopt);
  EXPECT_EQ(Booking::typeFromRawValue("LONG_TERM"), Booking::TYPE::LONG_TERM);
  EXPECT_EQ(rawValue(Booking::Status::TERMINATED_FAILED_PAYMENT), "TERMINATED_FAILED_PAYMENT");
  EXPECT_EQ(rawValue(Booking::TYPE::SHORT_TERM), "SHORT_TERM");
}

// The positional constructor stamps bookingTime and createdAt from the clock during the call. Both
// must lie between the two clock readings, and createdAt must not come before bookingTime.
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

// Fields named in Args are copied as given. Every optional field not named must stay absent, which
// the check at the end of this test tests through each field's truth value. The clock stamps still
// apply.
TEST(BookingTest, ArgumentsByNameLeaveTheOptionalFieldsAbsent) {
  const auto before = system_clock::now();
  const Booking b({.startTime = utc(2030, 1, 1, 0, 0, 0, 0),
                   .endTime = utc(2030, 1, 2, 0, 0, 0, 0),
                   .type = Booking::TYPE::SHORT_TERM,
                   .remarks = "helmet please",
                   .vin = "V",
                   .amount = 199.99f,
                   .priceInfo = "p1",
                   .v = 3});
  EXPECT_GE(b.bookingTime, before);
  EXPECT_GE(b.createdAt, b.bookingTime);
  EXPECT_EQ(b.startTime, utc(2030, 1, 1, 0, 0, 0, 0));
  EXPECT_EQ(b.endTime, utc(2030, 1, 2, 0, 0, 0, 0));
  EXPECT_EQ(b.type, Booking::TYPE::SHORT_TERM);
  EXPECT_EQ(b.remarks, "helmet please");
  EXPECT_EQ(b.vin, "V");
  EXPECT_EQ(b.amount, 199.99f);
  EXPECT_EQ(b.priceInfo, "p1");
  EXPECT_EQ(b.v, 3);
  EXPECT_FALSE(b.id || b.leasee || b.leasor || b.updatedAt || b.status || b.trips || b.asset || b.paymentOrderId);
}

// A booking without its VIN, or with a fractional __v, does not compile.
template <class Args>
constexpr bool bookingComplete = requires {
  Args{.startTime = Booking::Date(), .endTime = Booking::Date(), .type = Booking::TYPE::LONG_TERM, .remarks = "",
       .vin = "V", .amount = 1.0f, .v = 0};
};
// Each requires-expression is true only if the braced initialiser is well-formed for Args. This
// turns a compile error into a value that static_assert can test.
template <class Args>
constexpr bool bookingWithoutVin = requires {
  Args{.startTime = Booking::Date(), .endTime = Booking::Date(), .type = Booking::TYPE::LONG_TERM, .remarks = "",
       .amount = 1.0f, .v = 0};
};
template <class Args>
constexpr bool bookingWithFractionalV = requires {
  Args{.startTime = Booking::Date(), .endTime = Booking::Date(), .type = Booking::TYPE::LONG_TERM, .remarks = "",
       .vin = "V", .amount = 1.0f, .v = 0.5};
};
// The complete case must compile, so the two negative asserts cannot pass merely because of an
// unrelated mistake in the initialiser.
static_assert(bookingComplete<Booking::Args>);
static_assert(!bookingWithoutVin<Booking::Args>);
static_assert(!bookingWithFractionalV<Booking::Args>);

// Returns a backend record with every field set. Any extra text is inserted just before the
// closing brace, so a caller's extra must begin with a comma. The record has no remarks or amount,
// and its trips hold a number rather than a string.
BookingDetails record(const std::string& extra = "") {
  std::string text =
      R"({"_id":"b1","vin":"V1","type":"LONG_TERM","status":"BOOKED","__v":2,"bookingTime":"2021-03-04T05:06:07.089+0530",)"
      R"("startTime":"2021-03-05T00:00:00.000+0000","endTime":"2021-03-06T00:00:00.000+0000",)"
      R"("createdAt":"2021-03-04T05:06:07.100+0530","orderId":"o1","trips":[1],"leasee":"le","leasor":"lo",)"
      R"("priceInfo":"p","updatedAt":"later","asset":"a","orderDetails":{"status":"x","paymentLink":"l"})";
  text += extra + "}";
  // fromJson parses the whole record. Tests then edit single fields of the result rather than
  // rewriting the JSON.
  return BookingDetails::fromJson(Json::parse(text));
}

TEST(BookingConversionTest, ConvertsEveryField) {
  // The record parses completely, so conversion must succeed; ASSERT stops the test before any
  // dereference if it does not.
  const auto b = bookingFromBookingDetails(record());
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->bookingTime, utc(2021, 3, 3, 23, 36, 7, 89));
  EXPECT_EQ(b->createdAt, utc(2021, 3, 3, 23, 36, 7, 100));
  EXPECT_EQ(b->startTime, utc(2021, 3, 5, 0, 0, 0, 0));
  EXPECT_EQ(b->endTime, utc(2021, 3, 6, 0, 0, 0, 0));
  EXPECT_EQ(b->type, Booking::TYPE::LONG_TERM);
  // With no remarks or amount in the record, conversion gives "N/A" and 0. The record's trips are
  // not carried over.
  EXPECT_EQ(b->remarks, "N/A");
  EXPECT_EQ(b->amount, 0.0f);
  EXPECT_FALSE(b->trips.has_value());
  EXPECT_EQ(b->vin, "V1");
  EXPECT_EQ(b->id, "b1");
  EXPECT_EQ(b->v, 2);
  EXPECT_EQ(b->status, Booking::Status::BOOKED);
  // orderId becomes paymentOrderId, and __v becomes v, while updatedAt stays the raw text "later".
  EXPECT_EQ(b->paymentOrderId, "o1");
  EXPECT_EQ(b->leasee, "le");
  EXPECT_EQ(b->leasor, "lo");
  EXPECT_EQ(b->priceInfo, "p");
  EXPECT_EQ(b->updatedAt, "later");
  EXPECT_EQ(b->asset, "a");
}

// Status texts match only their exact names. Lower-case, empty or unknown texts all become
// TERMINATED_FAILED_PAYMENT, and any type text other than "LONG_TERM" becomes SHORT_TERM. Both
// loops dereference the result, which relies on conversion still succeeding when only status or
// type changes.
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
    // A plain function pointer is enough because captureless lambdas convert to it.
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
  // Removing only id and orderId must still give a booking, with both fields absent.
  auto r = record();
  r.id.reset();
  r.orderId.reset();
  const auto b = bookingFromBookingDetails(r);
  ASSERT_TRUE(b.has_value()) << "id and orderId are optional";
  EXPECT_FALSE(b->id.has_value());
  EXPECT_FALSE(b->paymentOrderId.has_value());
}

}  // namespace
}  // namespace mobrix
