/*
 * Tests the endpoint table and URL templating: each endpoint's URL under both host settings, that
 * only some backends move with the switch, and that shared URL strings are built once under
 * concurrent first use. It also checks how fillURL substitutes and refuses values, and that a
 * filled URL reaches its path and headers on a loopback backend.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "mobrix/backend/internal/endpoints.hpp"
#include "mobrix/backend/internal/session_service.hpp"
#include "mobrix/backend/internal/tokens.hpp"
#include "mobrix/config.hpp"
#include "tests/support/loopback_backend.hpp"
#include "tests/support/main_queue_support.hpp"

using mobrix::Endpoint;
using mobrix::endpoint;
using mobrix::endpointURL;
using mobrix::fillURL;
namespace config = mobrix::config;

namespace {

struct Row {
  Endpoint endpoint;
  const char* production;   // origin (or base) under the production setting
  const char* development;  // ... under the development setting
  const char* path;
};

// Paths copied from the endpoint table.
const std::vector<Row>& rows() {
  // Vehicle command and snapshot use one host for both settings; getBooking and the payment paths
  // use the {{boookingId}} placeholder while start, end and cancel use {{bookingId}}, as the
  // FillURL tests check.
  static const std::vector<Row> table = {
      {Endpoint::register_, config::kAuthHostProduction, config::kAuthHostDevelopment, "/user/register/open"},
      {Endpoint::login, config::kAuthHostProduction, config::kAuthHostDevelopment, "/user/login/open"},
      {Endpoint::updateUser, config::kAuthHostProduction, config::kAuthHostDevelopment, "/user/update"},
      {Endpoint::listBookings, config::kBookingsHostProduction, config::kBookingsHostDevelopment,
       "/users/bookings?first={{first_count}}&skip={{skip_count}}"},
      {Endpoint::getBooking, config::kBookingsHostProduction, config::kBookingsHostDevelopment,
       "/users/booking/{{boookingId}}"},
      {Endpoint::createBooking, config::kBookingsHostProduction, config::kBookingsHostDevelopment,
       "/users/booking/create"},
      {Endpoint::startBooking, config::kBookingsHostProduction, config::kBookingsHostDevelopment,
       "/users/booking/{{bookingId}}/start"},
      {Endpoint::endBooking, config::kBookingsHostProduction, config::kBookingsHostDevelopment,
       "/users/booking/{{bookingId}}/end"},
      {Endpoint::cancelBooking, config::kBookingsHostProduction, config::kBookingsHostDevelopment,
       "/users/booking/{{bookingId}}/cancel"},
      {Endpoint::listRentalVehicles, config::kBookingsHostProduction, config::kBookingsHostDevelopment,
       "/vehicles?first={{first_count}}&orderby=createdAt_ASC&skip={{skip_count}}"},
      {Endpoint::getRentalVehicle, config::kBookingsHostProduction, config::kBookingsHostDevelopment,
       "/vehicles/{{vin}}"},
      {Endpoint::lock, config::kBookingsHostProduction, config::kBookingsHostDevelopment, "/vehicles/{{vin}}/lock"},
      {Endpoint::unlock, config::kBookingsHostProduction, config::kBookingsHostDevelopment, "/vehicles/{{vin}}/unlock"},
      {Endpoint::paymentInit, config::kBookingsHostProduction, config::kBookingsHostDevelopment,
       "/users/booking/{{boookingId}}/payment/init"},
      {Endpoint::paymentConfirm, config::kBookingsHostProduction, config::kBookingsHostDevelopment,
       "/users/booking/{{boookingId}}/payment/confirm"},
      {Endpoint::paymentFail, config::kBookingsHostProduction, config::kBookingsHostDevelopment,
       "/users/booking/{{boookingId}}/payment/fail"},
      {Endpoint::orderStatus, config::kPaymentsHostProduction, config::kPaymentsHostDevelopment,
       "/v1/payments/orders/cashfree/orderstatus"},
      {Endpoint::vehicleCommand, config::kVehicleApiHost, config::kVehicleApiHost, "/v2/vehicles/{{vinstring}}/exec"},
      {Endpoint::vehicleSnapshot, config::kDataFeedHost, config::kDataFeedHost, "/v2/vehicleSnapshot?vin={{vin}}"},
  };
  return table;
}

TEST(Endpoints, EveryEndpointUnderBothHostSettings) {
  // The count catches a row dropped or added without changing this number.
  ASSERT_EQ(rows().size(), 19u);
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.path);
    // endpointURL takes the setting as an argument, so both columns are checked in any build.
    EXPECT_EQ(endpointURL(row.endpoint, true), std::string(row.production) + row.path);
    EXPECT_EQ(endpointURL(row.endpoint, false), std::string(row.development) + row.path);
    // The table the framework reads is the one of the build's host setting.
    const char* origin = config::kUseProductionHosts ? row.production : row.development;
    EXPECT_EQ(endpoint(row.endpoint), std::string(origin) + row.path);
  }
}

TEST(Endpoints, HostSwitchMovesOnlyTheSwitchedBackends) {
  // Login moves between hosts, while the vehicle API and data feed stay put.
  EXPECT_NE(endpointURL(Endpoint::login, true), endpointURL(Endpoint::login, false));
  EXPECT_EQ(endpointURL(Endpoint::vehicleCommand, true), endpointURL(Endpoint::vehicleCommand, false));
  EXPECT_EQ(endpointURL(Endpoint::vehicleSnapshot, true), endpointURL(Endpoint::vehicleSnapshot, false));
}

TEST(Endpoints, ConstantsAreComputedOnceForConcurrentFirstReaders) {
  std::vector<const std::string*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = &endpoint(Endpoint::paymentConfirm); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<const std::string*>(seen.begin(), seen.end()).size(), 1u);
}

TEST(FillURL, ReplacesEveryOccurrenceAndWritesCountsInDecimal) {
  // Integer counts are written in decimal and both placeholders are replaced.
  EXPECT_EQ(fillURL(endpointURL(Endpoint::listRentalVehicles, false),
                    {{mobrix::kPlaceholderFirstCount, 10}, {mobrix::kPlaceholderSkipCount, 20}}),
            std::string(config::kBookingsHostDevelopment) + "/vehicles?first=10&orderby=createdAt_ASC&skip=20");
  // Letters, digits and '-', '.', '_', '~' pass through unchanged, and both occurrences are
  // filled.
  EXPECT_EQ(fillURL("https://h/{{vin}}/x/{{vin}}", {{mobrix::kPlaceholderVin, "MBX-01.a_b~"}}),
            "https://h/MBX-01.a_b~/x/MBX-01.a_b~");
  // Negative counts keep their sign.
  EXPECT_EQ(fillURL("https://h/{{first_count}}", {{mobrix::kPlaceholderFirstCount, std::int64_t{-3}}}), "https://h/-3");
  EXPECT_EQ(fillURL("https://h/{{vin}}", {{mobrix::kPlaceholderVin, std::string("VIN9")}}), "https://h/VIN9");
}

TEST(FillURL, TheOtherBookingIdSpellingLeavesTheTemplateAlone) {
  const std::string getBooking = endpointURL(Endpoint::getBooking, false);
  // getBooking's template holds {{boookingId}}, so kPlaceholderBookingId matches nothing and the
  // template comes back unchanged.
  EXPECT_EQ(fillURL(getBooking, {{mobrix::kPlaceholderBookingId, "b1"}}), getBooking);
  EXPECT_EQ(fillURL(getBooking, {{mobrix::kPlaceholderBoookingId, "b1"}}),
            std::string(config::kBookingsHostDevelopment) + "/users/booking/b1");
  EXPECT_EQ(fillURL(endpointURL(Endpoint::startBooking, false), {{mobrix::kPlaceholderBookingId, "b1"}}),
            std::string(config::kBookingsHostDevelopment) + "/users/booking/b1/start");
}

TEST(FillURL, RefusesValuesThatWouldLeaveTheirSegment) {
  const std::string lock = endpointURL(Endpoint::lock, false);
  // Refused are empty and dot-only segments, path, query and fragment separators, spaces, percent
  // escapes, placeholder braces, non-ASCII bytes, line breaks, an embedded NUL, and '&' or '=';
  // each makes fillURL return nullopt rather than a partly filled URL.
  for (const std::string& value : std::vector<std::string>{"", ".", "..", "/", "a/b", "?", "a?x=1", "#", "x#y", " ", "VIN 1", "%2F", "a%20b",
                                  "{{vin}}", "..%2F", "\xC3\xA4", "a\r\nb", std::string("a\0b", 3), "a&b", "a=b"}) {
    SCOPED_TRACE(value);
    EXPECT_FALSE(mobrix::isSafeURLFillValue(value));
    EXPECT_EQ(fillURL(lock, {{mobrix::kPlaceholderVin, value}}), std::nullopt);
  }
  // One refused value refuses the whole fill.
  EXPECT_EQ(fillURL(endpointURL(Endpoint::listBookings, false),
                    {{mobrix::kPlaceholderFirstCount, 10}, {mobrix::kPlaceholderSkipCount, "../x"}}),
            std::nullopt);
  // Dots pass unless the value is exactly "." or "..", and a plain VIN passes.
  for (const std::string& value : std::vector<std::string>{"...", ".a", "a..b", "~", "WVWZZZ1JZXW000001"})
    EXPECT_TRUE(mobrix::isSafeURLFillValue(value)) << value;
}

TEST(Endpoints, AFilledEndpointReachesItsPathOnTheBackend) {
  mobrix::testsupport::ScopedMainQueue queue;
  mobrix::testsupport::LoopbackBackend backend;
  // Scripts a JSON answer for the exact path the filled unlock URL should produce.
  backend.on("POST", "/vehicles/MBX42/unlock",
             mobrix::testsupport::ScriptedAnswer::json(200, {{"status", 200}, {"message", "ok"}}));
  auto url = fillURL(endpoint(Endpoint::unlock), {{mobrix::kPlaceholderVin, "MBX42"}});
  ASSERT_TRUE(url);
  std::optional<mobrix::Response<std::string>> result;
  mobrix::SessionService::shared().request(*url, std::nullopt, mobrix::RequestMethod::post,
                                           mobrix::makeRequestHeaders("1234", "jwt"),
                                           [&](mobrix::Response<std::string> r) { result = std::move(r); });
  // runUntil pumps the scoped main queue until the completion has stored a result, and the assert
  // fails if it never does.
  ASSERT_TRUE(queue.runUntil([&] { return result.has_value(); }));
  ASSERT_TRUE(result->isObject());
  auto sent = backend.lastRequest();
  ASSERT_TRUE(sent);
  // Compared with the host of the build's unlock endpoint, so the test holds under either host
  // setting.
  EXPECT_EQ(sent->host, mobrix::testsupport::LoopbackBackend::hostOf(endpoint(Endpoint::unlock)));
  EXPECT_EQ(sent->path, "/vehicles/MBX42/unlock");
  // makeRequestHeaders puts its first argument in the token header and its second as a Bearer
  // Authorization value.
  EXPECT_EQ(sent->headerValues("token"), std::vector<std::string>{"1234"});
  EXPECT_EQ(sent->headerValues("Authorization"), std::vector<std::string>{"Bearer jwt"});
}

}  // namespace
