// The lease manager against the loopback HTTPS backend: every request it sends (method, path,
// query, headers, body, host) and every delegate call it makes (on the main queue, in order).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mobrix/backend/internal/preference_store_testing.hpp"
#include "mobrix/backend/internal/shared_preference_manager.hpp"
#include "mobrix/config.hpp"
#include "mobrix/lease/lease_manager.hpp"
#include "tests/support/event_log.hpp"
#include "tests/support/loopback_backend.hpp"
#include "tests/support/main_queue_support.hpp"
#include "tests/support/preference_store_support.hpp"
#include "tests/support/scoped_time_zone.hpp"
#include "tests/support/system_log_support.hpp"

namespace mobrix {
namespace {

using Json = nlohmann::json;
using testsupport::LoopbackBackend;
using testsupport::ScriptedAnswer;

// Both hosts come from the development configuration through LoopbackBackend::hostOf, and the
// backend at 185 serves exactly these two, so every Route and Expected below names one of them.
const std::string kBookings = LoopbackBackend::hostOf(config::kBookingsHostDevelopment);
const std::string kPayments = LoopbackBackend::hostOf(config::kPaymentsHostDevelopment);
// SetUp stores this value under the app token key, and run requires every request to carry it as
// the single "token" header value.
constexpr const char* kAppToken = "app-token-1";
// Stored as the auth token in SetUp; run expects each request's Authorization header to be exactly
// "Bearer " followed by this value.
constexpr const char* kBearer = "bearer-token-1";

// Records every callback as one line, and whether it ran on the main queue.
class RecordingDelegate : public LeaseManagerDelegate, public testsupport::EventLog {
 public:
  // Bookings handed to the delegate: onBookingsAvailable replaces the whole vector, while the
  // single-booking callbacks append through keep; run clears it before each case so a case only
  // sees its own.
  std::vector<Booking> bookings;

  // Each vin is followed by a comma, with "?" for a missing vin, so V1 and V2 give
  // "onVehiclesAvailable:V1,V2," and an empty list gives "onVehiclesAvailable:", which are the
  // exact strings the cases expect.
  void onVehiclesAvailable(const std::vector<RentalVehicle>& v) override {
    std::string s = "onVehiclesAvailable:";
    for (const auto& x : v) s += x.vin.value_or("?") + ",";
    add(s);
  }
  void onVehicleAvailable(const RentalVehicle& v) override {
    // The latitude goes through std::to_string, which prints six decimals: a latitude of 12.5 is
    // recorded as "12.500000", and a missing one as "nil".
    add("onVehicleAvailable:" + v.vin.value_or("?") + ":" + (v.lastMarkedLatitude ? std::to_string(*v.lastMarkedLatitude) : "nil"));
  }
  void onBookingsAvailable(const std::vector<Booking>& b) override {
    std::string s = "onBookingsAvailable:";
    for (const auto& x : b) s += x.id.value_or("?") + ",";
    // Replaces rather than appends, so after a list callback the vector holds exactly that list.
    bookings = b;
    add(s);
  }
  // The four callbacks that carry a whole Booking share keep, so each one both appends the booking
  // and logs its id.
  void onBookingAvailable(const Booking& b) override { keep("onBookingAvailable", b); }
  void onBookingCreated(const Booking& b) override { keep("onBookingCreated", b); }
  void onBookingSuccessful(const Booking& b) override { keep("onBookingSuccessful", b); }
  void onPaymentFailed(const Booking& b) override { keep("onPaymentFailed", b); }
  void onBookingStarted(const std::string& id) override { add("onBookingStarted:" + id); }
  void onBookingEnded(const std::string& id) override { add("onBookingEnded:" + id); }
  void onBookingCancelled(const std::string& id) override { add("onBookingCancelled:" + id); }
  void onVehicleLocked(const std::string& s) override { add("onVehicleLocked:" + s); }
  void onVehicleUnlocked(const std::string& s) override { add("onVehicleUnlocked:" + s); }
  void onPaymentPending() override { add("onPaymentPending"); }
  void onBookingUpdated(const Booking&) override { add("onBookingUpdated"); }
  void onPaymentInitialised(const std::string& orderId, const std::string& link) override {
    add("onPaymentInitialised:" + orderId + ":" + link);
  }
  void onPaymentSuccess() override { add("onPaymentSuccess"); }
  // A missing message is logged as "<nil>"; a case expecting "onError:*" still matches it because
  // run compares only the prefix.
  void onError(const std::optional<std::string>& message) override { add("onError:" + message.value_or("<nil>")); }

 private:
  // Appends before logging; a booking without id logs "?", which is why the "pending without id"
  // case expects "onBookingCreated:?".
  void keep(const char* what, const Booking& b) {
    bookings.push_back(b);
    add(std::string(what) + ":" + b.id.value_or("?"));
  }
};

// A booking record of the bookings backend, as the "data" of a booking answer.
Json record(const std::string& status, Json extra = Json::object()) {
  // Base record with id b1, vin VIN9 and order id order-7; the times use the millisecond "+0000"
  // form the manager must parse, and any later assertion on these values traces back here.
  Json r = {{"_id", "b1"},
            {"vin", "VIN9"},
            {"type", "SHORT_TERM"},
            {"status", status},
            {"__v", 0},
            {"bookingTime", "2030-01-01T09:00:00.000+0000"},
            {"startTime", "2030-01-01T10:00:00.000+0000"},
            {"endTime", "2030-01-02T10:00:00.000+0000"},
            {"createdAt", "2030-01-01T09:00:00.500+0000"},
            {"orderId", "order-7"}};
  // Each extra entry overrides the base, and a null value deletes the key; for example
  // record("ACTIVE", {{"vin", nullptr}}) yields a record with no vin, which the cases use to reach
  // the missing-field errors.
  for (auto& [k, v] : extra.items()) {
    if (v.is_null()) r.erase(k);
    else r[k] = v;
  }
  return r;
}

// The HTTP status is always 200; the status argument only fills the body's "status" field, so
// non-success is carried by the JSON, and its message becomes the error text, e.g. status 409 with
// "vehicle taken" gives "onError:vehicle taken".
ScriptedAnswer bookingAnswer(const Json& data, int status = 200, const std::string& message = "ok") {
  return ScriptedAnswer::json(200, {{"status", status}, {"message", message}, {"data", data}});
}
// A lock or unlock answer with an empty data object; on success the delegate receives a fixed text
// ("Vehicle Locked" or "Vehicle Unlocked"), not this message.
ScriptedAnswer lockAnswer(int status = 200, const std::string& message = "done") {
  return ScriptedAnswer::json(200, {{"status", status}, {"message", message}, {"data", Json::object()}});
}
// The payments host answers in another shape, with "traceId" and "details" instead of "data"; its
// fixed message "order says" is the error text the "order status 500" case expects.
ScriptedAnswer orderAnswer(const Json& details, int status = 200) {
  return ScriptedAnswer::json(200, {{"status", status}, {"message", "order says"}, {"traceId", "t"}, {"details", details}});
}

// One scripted answer, registered with backend_.on for a host, method and path.
struct Route {
  std::string host;
  std::string method;
  std::string path;
  ScriptedAnswer answer;
};

// One request the manager must send; the query is compared as an exact string, so parameter order
// is part of the check.
struct Expected {
  std::string host;
  std::string method;
  std::string path;
  std::string query;
  Json body;  // null: no body
};

// One scenario: call runs against the shared manager, routes are registered first, requests are
// expected in send order and events in delegate-call order.
struct LeaseCase {
  std::string name;
  std::function<void(LeaseManager&)> call;
  std::vector<Route> routes;
  std::vector<Expected> requests;
  std::vector<std::string> events;  // "onError:*" matches any error text
};

class LeaseManagerTest : public ::testing::Test {
 protected:
  // Tokens are written to the shared store before each test, and a fresh recorder becomes the
  // shared manager's delegate, so callbacks from one test never land in another test's recorder.
  void SetUp() override {
    auto& store = SharedPreferenceManager::shared();
    store.setValue(platform::UserDefaults::Value(std::string(kAppToken)), PreferenceKey::appToken);
    store.setValue(platform::UserDefaults::Value(std::string(kBearer)), PreferenceKey::authToken);
    delegate_ = std::make_shared<RecordingDelegate>();
    LeaseManager::shared().setDelegate(delegate_);
  }
  // The shared manager outlives the fixture, so the delegate is detached here.
  void TearDown() override { LeaseManager::shared().setDelegate(nullptr); }

  // Runs the case and checks requests and callbacks.
  void run(const LeaseCase& c) {
    SCOPED_TRACE(c.name);
    // Requests, events and bookings from the previous case are cleared so the counts below cover
    // this case only.
    backend_.clearRequests();
    delegate_->events.clear();
    delegate_->bookings.clear();
    for (const auto& r : c.routes) backend_.on(r.host, r.method, r.path, r.answer);
    c.call(LeaseManager::shared());
    // Waits until at least as many callbacks as expected have arrived; if that never happens, the
    // case stops and prints the callbacks seen so far.
    ASSERT_TRUE(queue_.runUntil([&] { return delegate_->events.size() >= c.events.size(); }))
        << "callbacks so far: " << ::testing::PrintToString(delegate_->events);
    // Draining runs anything still queued, so a surplus callback shows up and the exact count on
    // the next line fails.
    queue_.drain();
    ASSERT_EQ(delegate_->events.size(), c.events.size()) << ::testing::PrintToString(delegate_->events);
    for (std::size_t i = 0; i < c.events.size(); ++i) {
      // rfind with position 0 is a starts-with test: "onError:*" accepts any error text, since
      // transport and decoding messages are not fixed by the cases.
      if (c.events[i] == "onError:*") EXPECT_EQ(delegate_->events[i].rfind("onError:", 0), 0u) << delegate_->events[i];
      else EXPECT_EQ(delegate_->events[i], c.events[i]);
    }
    // Every recorded callback must have run on the main queue, checked once per case.
    EXPECT_TRUE(delegate_->allOnMainQueue);

    const auto sent = backend_.requests();
    // The request count is exact, so a case that lists no requests, such as a refused id, asserts
    // that nothing was sent at all.
    ASSERT_EQ(sent.size(), c.requests.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
      const auto& got = sent[i];
      const auto& want = c.requests[i];
      EXPECT_EQ(got.host, want.host) << i;
      EXPECT_EQ(got.method, want.method) << i;
      EXPECT_EQ(got.path, want.path) << i;
      EXPECT_EQ(got.query, want.query) << i;
      // Token and Authorization values are compared with EXPECT_TRUE so that a mismatch does not
      // print them into the test output.
      EXPECT_TRUE(got.headerValues("token") == std::vector<std::string>{kAppToken}) << "token header differs (values not printed)" << i;
      EXPECT_TRUE(got.headerValues("Authorization") == std::vector<std::string>{std::string("Bearer ") + kBearer}) << "Authorization header differs (values not printed)" << i;
      // The content type must match this exact casing, and only one header value is allowed.
      EXPECT_EQ(got.headerValues("Content-Type"), std::vector<std::string>{"application/JSON"}) << i;
      // A null expected body means the request must have an empty body; otherwise both are
      // compared as JSON values, so key order and whitespace in the sent body do not matter.
      if (want.body.is_null()) {
        EXPECT_TRUE(got.body.empty()) << i;
      } else {
        EXPECT_EQ(got.jsonBody(), want.body) << i;
      }
    }
  }

  void runAll(const std::vector<LeaseCase>& cases) {
    // Cases run in order within one test and share the fixture; run resets the per-case state in
    // between.
    for (const auto& c : cases) run(c);
  }

  // "UTC0" fixes the local zone to UTC, so the booking times compare against the "+0000" strings
  // and the 10:00 hours used below whatever the machine's zone is.
  testsupport::ScopedTimeZone utc_{"UTC0"};
  testsupport::ScopedMainQueue queue_;
  // The loopback backend answers for both the bookings and the payments host.
  LoopbackBackend backend_{LoopbackBackend::Options{{kBookings, kPayments}, {}, false}};
  std::shared_ptr<RecordingDelegate> delegate_;
  testsupport::ScopedPreferenceStore store_{"mobrix-lease"};
};

// ---------------- rental vehicles, lock and unlock ----------------

TEST_F(LeaseManagerTest, RentalVehicles) {
  // One vehicle entry as the list answer carries it; second differs only in vin, so the callback's
  // "V1,V2," shows both the order and the count.
  const Json listed = {{"updatedAt", "u"}, {"isHealthy", true}, {"id", "i"}, {"status", "s"}, {"vin", "V1"}, {"createdAt", "c"}};
  Json second = listed;
  second["vin"] = "V2";
  const auto list = [](Json data, int status = 200) {
    return ScriptedAnswer::json(200, {{"status", status}, {"message", "list says"}, {"data", data}});
  };
  // The call passes "name_DESC", yet the query must read orderby=createdAt_ASC, as in the nullopt
  // case below; parameters appear as first, orderby, skip, and a negative skip of -1 is sent
  // unchanged.
  const Expected listRequest{kBookings, "GET", "/vehicles", "first=10&orderby=createdAt_ASC&skip=20", nullptr};
  auto getAll = [](LeaseManager& m) { m.getAllRentalVehicle(10, "name_DESC", 20); };
  // Covers a list of two, an empty list, data without "vehicles", a non-success body status,
  // unparseable JSON and a dropped connection; each sends the same single request.
  runAll({
      {"list", getAll, {{kBookings, "GET", "/vehicles", list({{"vehicles", {listed, second}}, {"count", 2}})}},
       {listRequest}, {"onVehiclesAvailable:V1,V2,"}},
      {"negative counts", [](LeaseManager& m) { m.getAllRentalVehicle(5, std::nullopt, -1); },
       {{kBookings, "GET", "/vehicles", list({{"vehicles", Json::array()}})}},
       {{kBookings, "GET", "/vehicles", "first=5&orderby=createdAt_ASC&skip=-1", nullptr}}, {"onVehiclesAvailable:"}},
      {"no list", getAll, {{kBookings, "GET", "/vehicles", list(Json::object())}}, {listRequest},
       {"onError:VEHICLE LIST IS NIL"}},
      {"status 401", getAll, {{kBookings, "GET", "/vehicles", list({{"vehicles", Json::array()}}, 401)}}, {listRequest},
       {"onError:list says"}},
      {"undecodable", getAll, {{kBookings, "GET", "/vehicles", ScriptedAnswer::malformedJson()}}, {listRequest},
       {"onError:The data couldn\xE2\x80\x99t be read because it isn\xE2\x80\x99t in the correct format."}},
      {"transport error", getAll, {{kBookings, "GET", "/vehicles", ScriptedAnswer::drop()}}, {listRequest},
       {"onError:*"}},
  });

  // Wraps one vehicle; the "one" case sends lastMarkedLatitude as the string "12.5" and expects it
  // reported as the number 12.5.
  const auto one = [](Json data, int status = 200) {
    return ScriptedAnswer::json(200, {{"status", status}, {"message", "vehicle says"}, {"data", data}});
  };
  const Expected getRequest{kBookings, "GET", "/vehicles/VIN9", "", nullptr};
  auto getOne = [](LeaseManager& m) { m.getRentalVehicle("VIN9"); };
  // In "one without data" the body has status 404 but no data, and the error is the missing-data
  // decoding text rather than "gone", so decoding fails before the status is looked at; "refused
  // vin" sends nothing.
  runAll({
      {"one", getOne, {{kBookings, "GET", "/vehicles/VIN9", one({{"vin", "VIN9"}, {"lastMarkedLatitude", "12.5"}})}},
       {getRequest}, {"onVehicleAvailable:VIN9:12.500000"}},
      {"one status 404", getOne, {{kBookings, "GET", "/vehicles/VIN9", one(Json::object(), 404)}}, {getRequest},
       {"onError:vehicle says"}},
      {"one without data", getOne,
       {{kBookings, "GET", "/vehicles/VIN9", ScriptedAnswer::json(200, {{"status", 404}, {"message", "gone"}})}},
       {getRequest}, {"onError:The data couldn\xE2\x80\x99t be read because it is missing."}},
      {"refused vin", [](LeaseManager& m) { m.getRentalVehicle("../admin"); }, {}, {},
       {"onError:The operation couldn\xE2\x80\x99t be completed. (Invalid URL. error -1.)"}},
  });

  // A lock or unlock succeeds only with status 200 and a data object present; a vin containing a
  // space is refused before any request, so that case lists no requests.
  runAll({
      {"lock", [](LeaseManager& m) { m.lockVehicle("VIN9"); }, {{kBookings, "POST", "/vehicles/VIN9/lock", lockAnswer()}},
       {{kBookings, "POST", "/vehicles/VIN9/lock", "", nullptr}}, {"onVehicleLocked:Vehicle Locked"}},
      {"lock refused", [](LeaseManager& m) { m.lockVehicle("VIN9"); },
       {{kBookings, "POST", "/vehicles/VIN9/lock", lockAnswer(401, "not yours")}},
       {{kBookings, "POST", "/vehicles/VIN9/lock", "", nullptr}}, {"onError:not yours"}},
      {"lock without data", [](LeaseManager& m) { m.lockVehicle("VIN9"); },
       {{kBookings, "POST", "/vehicles/VIN9/lock", ScriptedAnswer::json(200, {{"status", 200}, {"message", "m"}})}},
       {{kBookings, "POST", "/vehicles/VIN9/lock", "", nullptr}}, {"onError:*"}},
      {"lock vin with space", [](LeaseManager& m) { m.lockVehicle("VIN 9"); }, {}, {}, {"onError:*"}},
      {"unlock", [](LeaseManager& m) { m.unlockVehicle("VIN9"); },
       {{kBookings, "POST", "/vehicles/VIN9/unlock", lockAnswer()}},
       {{kBookings, "POST", "/vehicles/VIN9/unlock", "", nullptr}}, {"onVehicleUnlocked:Vehicle Unlocked"}},
      {"unlock transport error", [](LeaseManager& m) { m.unlockVehicle("VIN9"); },
       {{kBookings, "POST", "/vehicles/VIN9/unlock", ScriptedAnswer::drop()}},
       {{kBookings, "POST", "/vehicles/VIN9/unlock", "", nullptr}}, {"onError:*"}},
  });
}

// ---------------- bookings ----------------

TEST_F(LeaseManagerTest, ListAndReadBookings) {
  // Wraps a bookings list with a fixed message, which becomes the error text in the status-500
  // case.
  const auto list = [](Json data, int status = 200) {
    return ScriptedAnswer::json(200, {{"status", status}, {"message", "bookings say"}, {"data", data}});
  };
  Json second = record("ACTIVE", {{"_id", "b2"}});
  // startTime "yesterday" cannot be converted, so this record is skipped while b1 and b2 around it
  // are kept in their order.
  Json broken = record("ACTIVE", {{"_id", "b3"}, {"startTime", "yesterday"}});
  // getAllBookings(5, 10) must produce first=5&skip=10 with no orderby parameter.
  const Expected listRequest{kBookings, "GET", "/users/bookings", "first=5&skip=10", nullptr};
  auto getAll = [](LeaseManager& m) { m.getAllBookings(5, 10); };
  runAll({
      {"list keeps convertible records in order", getAll,
       {{kBookings, "GET", "/users/bookings", list({{"bookings", {record("BOOKED"), broken, second}}})}}, {listRequest},
       {"onBookingsAvailable:b1,b2,"}},
      {"empty list", getAll, {{kBookings, "GET", "/users/bookings", list({{"bookings", Json::array()}})}}, {listRequest},
       {"onBookingsAvailable:"}},
      {"no list", getAll, {{kBookings, "GET", "/users/bookings", list(Json::object())}}, {listRequest},
       {"onError:BOOKING LIST IS NIL"}},
      {"list status 500", getAll, {{kBookings, "GET", "/users/bookings", list(Json::object(), 500)}}, {listRequest},
       {"onError:bookings say"}},
  });

  const auto one = [](Json data, int status = 200) {
    return ScriptedAnswer::json(200, {{"status", status}, {"message", "booking says"}, {"data", data}});
  };
  // A single booking is read from data.bookingDetails; "amount" next to it in the answer plays no
  // part in the reported id.
  const Expected getRequest{kBookings, "GET", "/users/booking/b1", "", nullptr};
  auto get = [](LeaseManager& m) { m.getBooking("b1"); };
  // A missing bookingDetails and one that fails conversion (vin removed) give different error
  // texts; an id containing "/.." is refused before sending.
  runAll({
      {"one", get, {{kBookings, "GET", "/users/booking/b1", one({{"bookingDetails", record("BOOKED")}, {"amount", 3}})}},
       {getRequest}, {"onBookingAvailable:b1"}},
      {"one without details", get, {{kBookings, "GET", "/users/booking/b1", one({{"amount", 3}})}}, {getRequest},
       {"onError:BOOKING DETAILS IS NIL"}},
      {"one that does not convert", get,
       {{kBookings, "GET", "/users/booking/b1", one({{"bookingDetails", record("BOOKED", {{"vin", nullptr}})}})}},
       {getRequest}, {"onError:BOOKING DETAILS ARE INVALID"}},
      {"one status 404", get, {{kBookings, "GET", "/users/booking/b1", one(Json::object(), 404)}}, {getRequest},
       {"onError:booking says"}},
      {"one refused id", [](LeaseManager& m) { m.getBooking("b1/../x"); }, {}, {}, {"onError:*"}},
  });
  // After the last case of the runAll above (the refused id), exactly one callback was recorded
  // even after draining.
  ASSERT_EQ(delegate_->events.size(), 1u);
}

TEST_F(LeaseManagerTest, CreateBookingAndStartPayment) {
  using namespace std::chrono;
  // Builds a UTC time on day `day` of January 2030 at `hour`; with the fixture's zone, at(1, 10)
  // is sent as "2030-01-01T10:00:00.000+0000".
  const auto at = [](int day, int hour) {
    return system_clock::time_point(sys_days(year(2030) / 1 / day) + hours(hour));
  };
  // Returns a call that creates the same booking with only amount, priceInfo and type varied, so
  // each case's body differs from createBody in just those fields.
  const auto create = [&](float amount, std::optional<std::string> priceInfo, Booking::TYPE type) {
    return [=](LeaseManager& m) {
      m.createBooking(Booking({.startTime = at(1, 10),
                               .endTime = at(2, 10),
                               .type = type,
                               .remarks = "helmet please",
                               .vin = "VIN9",
                               .amount = amount,
                               .priceInfo = priceInfo,
                               .v = 0}));
    };
  };
  // Besides the booking's own fields, the sent body carries "amountPaid":0 and "stage":"TEST",
  // which the Booking built above does not set; a missing priceInfo is sent as null, as longTerm
  // shows.
  const Json createBody = Json::parse(R"({"amount":199.99,"vin":"VIN9","startTime":"2030-01-01T10:00:00.000+0000",
      "endTime":"2030-01-02T10:00:00.000+0000","type":"SHORT_TERM","remarks":"helmet please","amountPaid":0,
      "priceInfo":"p1","stage":"TEST"})");
  Json negativeBody = createBody;
  negativeBody["amount"] = -1.5;
  Json longTerm = createBody;
  longTerm["type"] = "LONG_TERM";
  longTerm["priceInfo"] = nullptr;
  // The backend prices the booking: the payment start never carries the host's amount or remarks.
  const Json initBody = Json::parse(R"({"amount":0,"remarks":"N/A","amountPaid":0,"stage":"TEST"})");
  const Expected createRequest{kBookings, "POST", "/users/booking/create", "", createBody};
  const Expected initRequest{kBookings, "POST", "/users/booking/b1/payment/init", "", initBody};
  // An answer record whose orderDetails hold the payment link; onPaymentInitialised reports the
  // record's orderId (order-7) with that link.
  const Json paymentRecord = record("PAYMENT_INITIALISED", {{"orderDetails", {{"status", "ACTIVE"}, {"paymentLink", "https://pay/x"}}}});

  // The create answer's status picks the path: PENDING_PAYMENT goes on to the payment start,
  // BOOKED reports creation then a "Failed to book" error, and a record without status reports
  // only the invalid-details error and never onBookingCreated.
  runAll({
      {"create then payment start", create(199.99f, "p1", Booking::TYPE::SHORT_TERM),
       {{kBookings, "POST", "/users/booking/create", bookingAnswer(record("PENDING_PAYMENT"))},
        {kBookings, "POST", "/users/booking/b1/payment/init", bookingAnswer(paymentRecord)}},
       {createRequest, initRequest},
       {"onBookingCreated:b1", "onPaymentInitialised:order-7:https://pay/x"}},
      {"long term without price info, booked at once", create(199.99f, std::nullopt, Booking::TYPE::LONG_TERM),
       {{kBookings, "POST", "/users/booking/create", bookingAnswer(record("BOOKED"))}},
       {{kBookings, "POST", "/users/booking/create", "", longTerm}},
       {"onBookingCreated:b1", "onError:Failed to book a vehicle. status: BOOKED"}},
      {"created without status", create(199.99f, "p1", Booking::TYPE::SHORT_TERM),
       {{kBookings, "POST", "/users/booking/create", bookingAnswer(record("BOOKED", {{"status", nullptr}}))}},
       {createRequest}, {"onError:BOOKING DETAILS ARE INVALID"}},
      {"pending without id", create(199.99f, "p1", Booking::TYPE::SHORT_TERM),
       {{kBookings, "POST", "/users/booking/create", bookingAnswer(record("PENDING_PAYMENT", {{"_id", nullptr}}))}},
       {createRequest}, {"onBookingCreated:?", "onError:BOOKING ID IS NIL."}},
      {"payment order missing", create(199.99f, "p1", Booking::TYPE::SHORT_TERM),
       {{kBookings, "POST", "/users/booking/create", bookingAnswer(record("PENDING_PAYMENT"))},
        {kBookings, "POST", "/users/booking/b1/payment/init", bookingAnswer(record("PAYMENT_INITIALISED"))}},
       {createRequest, initRequest}, {"onBookingCreated:b1", "onError:PAYMENT ORDER IS NIL"}},
      {"payment start refused", create(199.99f, "p1", Booking::TYPE::SHORT_TERM),
       {{kBookings, "POST", "/users/booking/create", bookingAnswer(record("PENDING_PAYMENT"))},
        {kBookings, "POST", "/users/booking/b1/payment/init", bookingAnswer(Json::object(), 402, "no funds")}},
       {createRequest, initRequest}, {"onBookingCreated:b1", "onError:no funds"}},
      {"create status 409", create(199.99f, "p1", Booking::TYPE::SHORT_TERM),
       {{kBookings, "POST", "/users/booking/create", bookingAnswer(Json::object(), 409, "vehicle taken")}},
       {createRequest}, {"onError:vehicle taken"}},
      {"create undecodable", create(199.99f, "p1", Booking::TYPE::SHORT_TERM),
       {{kBookings, "POST", "/users/booking/create", ScriptedAnswer::malformedJson()}}, {createRequest}, {"onError:*"}},
      {"create transport error", create(199.99f, "p1", Booking::TYPE::SHORT_TERM),
       {{kBookings, "POST", "/users/booking/create", ScriptedAnswer::drop()}}, {createRequest}, {"onError:*"}},
      // JSON cannot carry these: refused before anything is sent.
      {"NaN amount", create(std::nanf(""), "p1", Booking::TYPE::SHORT_TERM), {}, {},
       {"onError:BOOKING AMOUNT IS INVALID"}},
      {"infinite amount", create(std::numeric_limits<float>::infinity(), "p1", Booking::TYPE::SHORT_TERM), {}, {},
       {"onError:BOOKING AMOUNT IS INVALID"}},
      {"negative infinite amount", create(-std::numeric_limits<float>::infinity(), "p1", Booking::TYPE::SHORT_TERM), {},
       {}, {"onError:BOOKING AMOUNT IS INVALID"}},
      // A negative amount is the backend's to judge; the payment start is priced by the backend.
      {"negative amount", create(-1.5f, "p1", Booking::TYPE::SHORT_TERM),
       {{kBookings, "POST", "/users/booking/create", bookingAnswer(record("PENDING_PAYMENT"))},
        {kBookings, "POST", "/users/booking/b1/payment/init", bookingAnswer(paymentRecord)}},
       {{kBookings, "POST", "/users/booking/create", "", negativeBody}, initRequest},
       {"onBookingCreated:b1", "onPaymentInitialised:order-7:https://pay/x"}},
  });
}

// The delegate's booking is built from the create answer, not from the request: the request asks
// for LONG_TERM, remarks "r" and amount 5, but the record yields SHORT_TERM and a BOOKED status,
// while remarks and amount come back as "N/A" and 0.
TEST_F(LeaseManagerTest, CreatedBookingIsConvertedFromTheAnswer) {
  backend_.on(kBookings, "POST", "/users/booking/create", bookingAnswer(record("BOOKED")));
  using namespace std::chrono;
  LeaseManager::shared().createBooking(Booking({.startTime = system_clock::now(),
                                                .endTime = system_clock::now(),
                                                .type = Booking::TYPE::LONG_TERM,
                                                .remarks = "r",
                                                .vin = "VIN9",
                                                .amount = 5.0f,
                                                .v = 0}));
  // Two callbacks are awaited because a BOOKED answer reports onBookingCreated and then the
  // "Failed to book" error; bookings.front() is the booking stored by onBookingCreated.
  ASSERT_TRUE(queue_.runUntil([&] { return delegate_->events.size() >= 2; }));
  ASSERT_FALSE(delegate_->bookings.empty());
  const Booking& b = delegate_->bookings.front();
  EXPECT_EQ(b.remarks, "N/A");
  EXPECT_EQ(b.amount, 0.0f);
  EXPECT_EQ(b.type, Booking::TYPE::SHORT_TERM);
  EXPECT_EQ(b.status, Booking::Status::BOOKED);
  EXPECT_EQ(b.paymentOrderId, "order-7");
  // The start time comes from the record's "2030-01-01T10:00:00.000+0000", read as 10:00 UTC, and
  // not from the system_clock::now() used in the request.
  EXPECT_EQ(b.startTime, system_clock::time_point(sys_days(year(2030) / 1 / 1) + hours(10)));
}

// Starting a booking is a chain: the start request, then an unlock of the vin taken from the start
// answer; success is reported only as onBookingStarted, with no separate unlock callback.
TEST_F(LeaseManagerTest, StartEndAndCancel) {
  const Expected startRequest{kBookings, "POST", "/users/booking/b1/start", "", nullptr};
  const Expected unlockRequest{kBookings, "POST", "/vehicles/VIN9/unlock", "", nullptr};
  auto start = [](LeaseManager& m) { m.startBooking("b1"); };
  // In "start without id" the unlock is still sent before the error, so the id is checked after
  // the unlock; a missing vin or status, or a status other than ACTIVE, stops before the unlock.
  runAll({
      {"start then unlock the answer's vin", start,
       {{kBookings, "POST", "/users/booking/b1/start", bookingAnswer(record("ACTIVE"))},
        {kBookings, "POST", "/vehicles/VIN9/unlock", lockAnswer()}},
       {startRequest, unlockRequest}, {"onBookingStarted:b1"}},
      {"start without id", start,
       {{kBookings, "POST", "/users/booking/b1/start", bookingAnswer(record("ACTIVE", {{"_id", nullptr}}))},
        {kBookings, "POST", "/vehicles/VIN9/unlock", lockAnswer()}},
       {startRequest, unlockRequest}, {"onError:BOOKING ID IS NIL"}},
      {"start without vin", start,
       {{kBookings, "POST", "/users/booking/b1/start", bookingAnswer(record("ACTIVE", {{"vin", nullptr}}))}},
       {startRequest}, {"onError:VEHICLE VIN IS NIL"}},
      {"start without status", start,
       {{kBookings, "POST", "/users/booking/b1/start", bookingAnswer(record("ACTIVE", {{"status", nullptr}}))}},
       {startRequest}, {"onError:BOOKING STATUS IS NIL"}},
      {"start not active", start,
       {{kBookings, "POST", "/users/booking/b1/start", bookingAnswer(record("BOOKED"))}}, {startRequest},
       {"onError:Failed to start booking. status: BOOKED"}},
      {"unlock fails", start,
       {{kBookings, "POST", "/users/booking/b1/start", bookingAnswer(record("ACTIVE"))},
        {kBookings, "POST", "/vehicles/VIN9/unlock", lockAnswer(503, "box asleep")}},
       {startRequest, unlockRequest}, {"onError:box asleep"}},
      {"start status 400", start,
       {{kBookings, "POST", "/users/booking/b1/start", bookingAnswer(Json::object(), 400, "too early")}},
       {startRequest}, {"onError:too early"}},
      {"start refused id", [](LeaseManager& m) { m.startBooking("a b"); }, {}, {}, {"onError:*"}},
  });

  // Ending locks first, then sends the end request; a failed lock means no end request is made.
  const Expected lockRequest{kBookings, "POST", "/vehicles/VIN9/lock", "", nullptr};
  const Expected endRequest{kBookings, "POST", "/users/booking/b1/end", "", nullptr};
  auto end = [](LeaseManager& m) { m.endBooking("VIN9", "b1"); };
  // The reported id comes from the end answer ("b-answer"), not from the argument b1; an id
  // containing "?" is refused before the lock, so nothing is sent.
  runAll({
      {"lock then end", end,
       {{kBookings, "POST", "/vehicles/VIN9/lock", lockAnswer()},
        {kBookings, "POST", "/users/booking/b1/end", bookingAnswer(record("ENDED", {{"_id", "b-answer"}}))}},
       {lockRequest, endRequest}, {"onBookingEnded:b-answer"}},
      {"lock fails, no end", end, {{kBookings, "POST", "/vehicles/VIN9/lock", lockAnswer(500, "jammed")}}, {lockRequest},
       {"onError:jammed"}},
      {"end not ended", end,
       {{kBookings, "POST", "/vehicles/VIN9/lock", lockAnswer()},
        {kBookings, "POST", "/users/booking/b1/end", bookingAnswer(record("ACTIVE"))}},
       {lockRequest, endRequest}, {"onError:Failed to end booking. status: ACTIVE"}},
      {"end without status", end,
       {{kBookings, "POST", "/vehicles/VIN9/lock", lockAnswer()},
        {kBookings, "POST", "/users/booking/b1/end", bookingAnswer(record("ENDED", {{"status", nullptr}}))}},
       {lockRequest, endRequest}, {"onError:BOOKING STATUS IS NIL"}},
      {"end without id", end,
       {{kBookings, "POST", "/vehicles/VIN9/lock", lockAnswer()},
        {kBookings, "POST", "/users/booking/b1/end", bookingAnswer(record("ENDED", {{"_id", nullptr}}))}},
       {lockRequest, endRequest}, {"onError:BOOKING ID IS NIL"}},
      {"end undecodable", end,
       {{kBookings, "POST", "/vehicles/VIN9/lock", lockAnswer()},
        {kBookings, "POST", "/users/booking/b1/end", ScriptedAnswer::malformedJson()}},
       {lockRequest, endRequest}, {"onError:*"}},
      {"refused booking id locks nothing", [](LeaseManager& m) { m.endBooking("VIN9", "b1?x=1"); }, {}, {},
       {"onError:*"}},
  });

  // The cancel body carries the payment order id and refund amount as passed; only a TERMINATED
  // answer counts as cancelled, and ENDED gives an error naming the status.
  const Expected cancelRequest{kBookings, "POST", "/users/booking/b1/cancel", "",
                               Json::parse(R"({"paymentOrderId":"order-7","refundAmount":0})")};
  auto cancel = [](LeaseManager& m) { m.cancelBooking("b1", "order-7", 0); };
  runAll({
      {"cancel", cancel, {{kBookings, "POST", "/users/booking/b1/cancel", bookingAnswer(record("TERMINATED"))}},
       {cancelRequest}, {"onBookingCancelled:b1"}},
      {"cancel ended", cancel, {{kBookings, "POST", "/users/booking/b1/cancel", bookingAnswer(record("ENDED"))}},
       {cancelRequest}, {"onError:Failed to cancel booking. status: ENDED"}},
      {"cancel without id", cancel,
       {{kBookings, "POST", "/users/booking/b1/cancel", bookingAnswer(record("TERMINATED", {{"_id", nullptr}}))}},
       {cancelRequest}, {"onError:BOOKING ID IS NIL"}},
      {"cancel without status", cancel,
       {{kBookings, "POST", "/users/booking/b1/cancel", bookingAnswer(record("TERMINATED", {{"status", nullptr}}))}},
       {cancelRequest}, {"onError:BOOKING STATUS IS NIL"}},
      {"cancel transport error", cancel, {{kBookings, "POST", "/users/booking/b1/cancel", ScriptedAnswer::drop()}},
       {cancelRequest}, {"onError:*"}},
      // The backend decides about a negative refund.
      {"negative refund", [](LeaseManager& m) { m.cancelBooking("b1", "order-7", -5); },
       {{kBookings, "POST", "/users/booking/b1/cancel", bookingAnswer(Json::object(), 400, "refund must not be negative")}},
       {{kBookings, "POST", "/users/booking/b1/cancel", "", Json::parse(R"({"paymentOrderId":"order-7","refundAmount":-5})")}},
       {"onError:refund must not be negative"}},
  });
}

// ---------------- payments ----------------

TEST_F(LeaseManagerTest, PaymentConfirmAndStatus) {
  // Confirmation succeeds only on a BOOKED answer whose record also converts; an endTime without
  // time of day makes it invalid even though the status is BOOKED.
  const Expected confirmRequest{kBookings, "POST", "/users/booking/b1/payment/confirm", "",
                                Json::parse(R"({"paymentOrderId":"order-7"})")};
  auto confirm = [](LeaseManager& m) { m.paymentConfirm("b1", "order-7"); };
  runAll({
      {"confirm booked", confirm,
       {{kBookings, "POST", "/users/booking/b1/payment/confirm", bookingAnswer(record("BOOKED"))}}, {confirmRequest},
       {"onBookingSuccessful:b1"}},
      {"confirm without status", confirm,
       {{kBookings, "POST", "/users/booking/b1/payment/confirm", bookingAnswer(record("BOOKED", {{"status", nullptr}}))}},
       {confirmRequest}, {"onError:BOOKING STATUS IS NIL"}},
      {"confirm not booked", confirm,
       {{kBookings, "POST", "/users/booking/b1/payment/confirm", bookingAnswer(record("PENDING_PAYMENT"))}},
       {confirmRequest}, {"onError:Failed to confirm payment. status: PENDING_PAYMENT"}},
      {"confirm booked but unreadable", confirm,
       {{kBookings, "POST", "/users/booking/b1/payment/confirm",
         bookingAnswer(record("BOOKED", {{"endTime", "2030-01-02"}}))}},
       {confirmRequest}, {"onError:BOOKING DETAILS ARE INVALID"}},
      {"confirm status 500", confirm,
       {{kBookings, "POST", "/users/booking/b1/payment/confirm", bookingAnswer(Json::object(), 500, "try later")}},
       {confirmRequest}, {"onError:try later"}},
  });

  // The status query goes to the payments host with the order id in the body, and its outcome
  // picks the follow-up request on the bookings host.
  const std::string orderPath = "/v1/payments/orders/cashfree/orderstatus";
  const Expected statusRequest{kPayments, "POST", orderPath, "", Json::parse(R"({"orderId":"order-7"})")};
  const Expected failRequest{kBookings, "POST", "/users/booking/b1/payment/fail", "", nullptr};
  auto status = [](LeaseManager& m) { m.getPaymentStatus("order-7", "b1"); };
  const auto order = [](const char* s) { return Json{{"orderId", "order-7"}, {"orderDetails", {{"orderStatus", s}}}}; };
  // Only the exact text "PAID" leads to a confirm request and only "PENDING" to a fail request;
  // "ACTIVE", lower-case "paid" and "" give onPaymentPending with no follow-up request.
  runAll({
      {"paid confirms", status,
       {{kPayments, "POST", orderPath, orderAnswer(order("PAID"))},
        {kBookings, "POST", "/users/booking/b1/payment/confirm", bookingAnswer(record("BOOKED"))}},
       {statusRequest, confirmRequest}, {"onBookingSuccessful:b1"}},
      {"paid, confirmation not booked", status,
       {{kPayments, "POST", orderPath, orderAnswer(order("PAID"))},
        {kBookings, "POST", "/users/booking/b1/payment/confirm", bookingAnswer(record("TERMINATED"))}},
       {statusRequest, confirmRequest}, {"onError:Failed to confirm payment. status: TERMINATED"}},
      {"pending fails the payment", status,
       {{kPayments, "POST", orderPath, orderAnswer(order("PENDING"))},
        {kBookings, "POST", "/users/booking/b1/payment/fail", bookingAnswer(record("TERMINATED_FAILED_PAYMENT"))}},
       {statusRequest, failRequest}, {"onPaymentFailed:b1"}},
      {"pending, fail request refused", status,
       {{kPayments, "POST", orderPath, orderAnswer(order("PENDING"))},
        {kBookings, "POST", "/users/booking/b1/payment/fail", bookingAnswer(Json::object(), 404, "no such booking")}},
       {statusRequest, failRequest}, {"onError:no such booking"}},
      {"active is pending", status, {{kPayments, "POST", orderPath, orderAnswer(order("ACTIVE"))}}, {statusRequest},
       {"onPaymentPending"}},
      {"lower-case paid is pending", status, {{kPayments, "POST", orderPath, orderAnswer(order("paid"))}},
       {statusRequest}, {"onPaymentPending"}},
      {"empty text is pending", status, {{kPayments, "POST", orderPath, orderAnswer(order(""))}}, {statusRequest},
       {"onPaymentPending"}},
      {"no order status", status,
       {{kPayments, "POST", orderPath, orderAnswer({{"orderDetails", Json::object()}})}}, {statusRequest},
       {"onError:ORDER STATUS IS NIL"}},
      {"no order details", status, {{kPayments, "POST", orderPath, orderAnswer({{"orderId", "order-7"}})}},
       {statusRequest}, {"onError:ORDER DETAILS IS NIL"}},
      {"order status 500", status, {{kPayments, "POST", orderPath, orderAnswer(order("PAID"), 500)}}, {statusRequest},
       {"onError:order says"}},
      {"order amount as number", status,
       {{kPayments, "POST", orderPath, orderAnswer({{"orderDetails", {{"orderStatus", "PAID"}, {"orderAmount", 5}}}})}},
       {statusRequest}, {"onError:*"}},
      {"order transport error", status, {{kPayments, "POST", orderPath, ScriptedAnswer::drop()}}, {statusRequest},
       {"onError:*"}},
  });
}

// ---------------- failures common to every operation ----------------

struct Operation {
  const char* name;
  std::function<void(LeaseManager&)> call;
  std::function<void(LeaseManager&)> callWithRefusedValue;  // empty: no text goes into the URL
  std::string host;
  std::string method;
  std::string path;
  // Defaults for operations that send no query and no body.
  std::string query = "";
  Json body = nullptr;
};

// One entry per public operation with the first request it must send; for endBooking that first
// request is the lock, and getPaymentStatus goes to the payments host.
std::vector<Operation> operations() {
  using M = LeaseManager;
  using namespace std::chrono;
  // Start and end are the same instant; the create body below expects both as
  // "2030-01-01T10:00:00.000+0000", and priceInfo as null because the booking sets none.
  const auto at = system_clock::time_point(sys_days(year(2030) / 1 / 1) + hours(10));
  const Booking booking(
      {.startTime = at, .endTime = at, .type = Booking::TYPE::SHORT_TERM, .remarks = "r", .vin = "VIN9", .amount = 1.5f,
       .v = 0});
  // Each refused value puts a slash, "..", a percent escape, an empty string, "#", a space or a
  // newline into an id or vin; the operations without one put no text into the URL.
  return {
      {"getAllRentalVehicle", [](M& m) { m.getAllRentalVehicle(1, std::nullopt, 0); }, {}, kBookings, "GET", "/vehicles",
       "first=1&orderby=createdAt_ASC&skip=0"},
      {"getRentalVehicle", [](M& m) { m.getRentalVehicle("VIN9"); }, [](M& m) { m.getRentalVehicle("V/9"); }, kBookings,
       "GET", "/vehicles/VIN9"},
      {"lockVehicle", [](M& m) { m.lockVehicle("VIN9"); }, [](M& m) { m.lockVehicle(".."); }, kBookings, "POST",
       "/vehicles/VIN9/lock"},
      {"unlockVehicle", [](M& m) { m.unlockVehicle("VIN9"); }, [](M& m) { m.unlockVehicle("V%2F9"); }, kBookings, "POST",
       "/vehicles/VIN9/unlock"},
      {"getAllBookings", [](M& m) { m.getAllBookings(1, 0); }, {}, kBookings, "GET", "/users/bookings", "first=1&skip=0"},
      {"getBooking", [](M& m) { m.getBooking("b1"); }, [](M& m) { m.getBooking(""); }, kBookings, "GET",
       "/users/booking/b1"},
      {"createBooking", [booking](M& m) { m.createBooking(booking); }, {}, kBookings, "POST", "/users/booking/create", "",
       Json::parse(R"({"amount":1.5,"vin":"VIN9","startTime":"2030-01-01T10:00:00.000+0000",
           "endTime":"2030-01-01T10:00:00.000+0000","type":"SHORT_TERM","remarks":"r","amountPaid":0,
           "priceInfo":null,"stage":"TEST"})")},
      {"startBooking", [](M& m) { m.startBooking("b1"); }, [](M& m) { m.startBooking("b1#x"); }, kBookings, "POST",
       "/users/booking/b1/start"},
      {"endBooking", [](M& m) { m.endBooking("VIN9", "b1"); }, [](M& m) { m.endBooking("VIN 9", "b1"); }, kBookings,
       "POST", "/vehicles/VIN9/lock"},
      {"cancelBooking", [](M& m) { m.cancelBooking("b1", "o", 1); }, [](M& m) { m.cancelBooking("b\n1", "o", 1); },
       kBookings, "POST", "/users/booking/b1/cancel", "", Json::parse(R"({"paymentOrderId":"o","refundAmount":1})")},
      {"paymentConfirm", [](M& m) { m.paymentConfirm("b1", "o"); }, [](M& m) { m.paymentConfirm("b1/..", "o"); },
       kBookings, "POST", "/users/booking/b1/payment/confirm", "", Json::parse(R"({"paymentOrderId":"o"})")},
      {"getPaymentStatus", [](M& m) { m.getPaymentStatus("o", "b1"); }, {}, kPayments, "POST",
       "/v1/payments/orders/cashfree/orderstatus", "", Json::parse(R"({"orderId":"o"})")},
  };
}

// Every operation meets each failure on its first request; since no second route is scripted, the
// expected single request also checks that the chained operations stop after the first failure.
TEST_F(LeaseManagerTest, EveryOperationReportsEachFailureOfItsFirstRequest) {
  // Decodes as every answer model of these requests, with a status that is not success.
  const Json statusError = {{"status", 500}, {"message", "server says"}, {"data", Json::object()},
                            {"traceId", "t"}, {"details", Json::object()}};
  const struct {
    const char* name;
    ScriptedAnswer answer;
    std::string event;
  } failures[] = {
      {"status 500", ScriptedAnswer::json(200, statusError), "onError:server says"},
      {"undecodable", ScriptedAnswer::malformedJson(),
       "onError:The data couldn\xE2\x80\x99t be read because it isn\xE2\x80\x99t in the correct format."},
      {"no body", ScriptedAnswer::empty(), "onError:*"},
      {"transport error", ScriptedAnswer::drop(), "onError:*"},
  };
  for (const auto& op : operations()) {
    for (const auto& f : failures) {
      // The case name joins operation and failure, so SCOPED_TRACE in run shows which pair failed.
      run({std::string(op.name) + ", " + f.name, op.call, {{op.host, op.method, op.path, f.answer}},
           {{op.host, op.method, op.path, op.query, op.body}}, {f.event}});
    }
    // A refused value must send nothing and give the invalid-URL error for every operation that
    // has one.
    if (op.callWithRefusedValue)
      run({std::string(op.name) + ", refused value", op.callWithRefusedValue, {}, {},
           {"onError:The operation couldn\xE2\x80\x99t be completed. (Invalid URL. error -1.)"}});
  }
}

// The first request of each chain succeeds and the second connection is dropped; the operation
// must still report exactly one error and no success callback.
TEST_F(LeaseManagerTest, EveryChainReportsATransportErrorOfItsSecondRequest) {
  const std::string orderPath = "/v1/payments/orders/cashfree/orderstatus";
  const auto order = [](const char* s) {
    return orderAnswer({{"orderDetails", {{"orderStatus", s}}}});
  };
  const struct {
    const char* name;
    std::function<void(LeaseManager&)> call;
    Route first;
    Route second;
  } chains[] = {
      {"start then unlock", [](LeaseManager& m) { m.startBooking("b1"); },
       {kBookings, "POST", "/users/booking/b1/start", bookingAnswer(record("ACTIVE"))},
       {kBookings, "POST", "/vehicles/VIN9/unlock", ScriptedAnswer::drop()}},
      {"lock then end", [](LeaseManager& m) { m.endBooking("VIN9", "b1"); },
       {kBookings, "POST", "/vehicles/VIN9/lock", lockAnswer()},
       {kBookings, "POST", "/users/booking/b1/end", ScriptedAnswer::drop()}},
      {"paid then confirm", [](LeaseManager& m) { m.getPaymentStatus("o", "b1"); },
       {kPayments, "POST", orderPath, order("PAID")},
       {kBookings, "POST", "/users/booking/b1/payment/confirm", ScriptedAnswer::drop()}},
      {"pending then fail", [](LeaseManager& m) { m.getPaymentStatus("o", "b1"); },
       {kPayments, "POST", orderPath, order("PENDING")},
       {kBookings, "POST", "/users/booking/b1/payment/fail", ScriptedAnswer::drop()}},
  };
  // Run by hand rather than through run, since the error text from a dropped connection is not
  // fixed.
  for (const auto& c : chains) {
    SCOPED_TRACE(c.name);
    backend_.clearRequests();
    delegate_->events.clear();
    backend_.on(c.first.host, c.first.method, c.first.path, c.first.answer);
    backend_.on(c.second.host, c.second.method, c.second.path, c.second.answer);
    c.call(LeaseManager::shared());
    // Waits for the first callback, then drains so any later callback is counted too.
    ASSERT_TRUE(queue_.runUntil([&] { return !delegate_->events.empty(); }));
    queue_.drain();
    ASSERT_EQ(delegate_->events.size(), 1u);
    EXPECT_EQ(delegate_->events[0].rfind("onError:", 0), 0u) << delegate_->events[0];
    // The error must carry some text after the "onError:" prefix, so a missing message ("<nil>")
    // would still pass but an empty one would not.
    EXPECT_GT(delegate_->events[0].size(), std::string("onError:").size());
    const auto sent = backend_.requests();
    // Both requests of the chain were sent, and the second went to the expected path.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].path, c.second.path);
  }
}

// ---------------- tokens and delegate ----------------

TEST_F(LeaseManagerTest, ReadsTokensAtEachCallAndDropsReportsWithoutDelegate) {
  auto& store = SharedPreferenceManager::shared();
  // Changed after SetUp; the lock request's token header must show this new value, so the token is
  // read at call time and not cached.
  store.setValue(platform::UserDefaults::Value(std::string("other-app")), PreferenceKey::appToken);
  backend_.on(kBookings, "POST", "/vehicles/VIN9/lock", lockAnswer());
  // A delegate nobody keeps: the report is lost, which the system log says once the answer is in.
  testsupport::CapturedSystemLog systemLog;
  // The manager is given a recorder that nothing else owns, and the fixture's delegate_ is no
  // longer set, so it must stay empty at 679.
  LeaseManager::shared().setDelegate(std::make_shared<RecordingDelegate>());
  LeaseManager::shared().lockVehicle("VIN9");
  // The wait ends on the system-log line about the dropped onVehicleLocked report, which appears
  // only after the answer has been handled.
  ASSERT_TRUE(
      queue_.runUntil([&] { return !systemLog.linesWith("LeaseManager: the report onVehicleLocked").empty(); }));
  const auto req = backend_.lastRequest();
  EXPECT_TRUE(req->headerValues("token") == std::vector<std::string>{"other-app"}) << "token header differs (values not printed)";
  EXPECT_TRUE(delegate_->events.empty());

  // A delegate set before the answer arrives receives it.
  testing::resetPreferenceStore(store_.dir() / "empty");
  backend_.clearRequests();
  backend_.on(kBookings, "POST", "/vehicles/VIN9/unlock", lockAnswer());
  LeaseManager::shared().unlockVehicle("VIN9");
  // The delegate is set after the call but before the main queue runs the answer, and it still
  // receives the report, so the delegate is looked up when the report is made.
  LeaseManager::shared().setDelegate(delegate_);
  ASSERT_TRUE(queue_.runUntil([&] { return !delegate_->events.empty(); }));
  EXPECT_EQ(delegate_->events.front(), "onVehicleUnlocked:Vehicle Unlocked");
  // With nothing stored the bearer header is "Bearer " and nothing after it; HTTP drops the
  // trailing blank on the wire, so the server sees the bare word.
  const auto bare = backend_.lastRequest();
  EXPECT_TRUE(bare->headerValues("Authorization") == std::vector<std::string>{"Bearer"}) << "Authorization header differs (values not printed)";
}

}  // namespace
}  // namespace mobrix
