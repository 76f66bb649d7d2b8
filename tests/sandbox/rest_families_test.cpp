// The sandbox answers the framework's REST calls as the SDK's own managers and services read them:
// login, registration and user update through the login manager; rental vehicles, a booking with
// its payment, start, lock, end and cancel through the lease manager; the vehicle command and the
// data-feed snapshot through the request layer and the answer models the vehicle side decodes.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mobrix/backend/internal/data_feed_snapshot.hpp"
#include "mobrix/backend/internal/json_coding.hpp"
#include "mobrix/backend/internal/request_token.hpp"
#include "mobrix/backend/internal/shared_preference_manager.hpp"
#include "mobrix/backend/internal/vehicle_command_response.hpp"
#include "mobrix/backend/internal/endpoints.hpp"
#include "mobrix/backend/login_manager.hpp"
#include "mobrix/backend/internal/session_service.hpp"
#include "mobrix/config.hpp"
#include "mobrix/lease/lease_manager.hpp"
#include "tests/support/event_log.hpp"
#include "tests/support/main_queue_support.hpp"
#include "tests/support/preference_store_support.hpp"
#include "tests/support/sandbox_support.hpp"

namespace mobrix {
namespace {

using sandbox::Backend;
using sandbox::Fixture;

// The escapes spell a typographic apostrophe in UTF-8, so expected texts must use it and not a
// plain apostrophe.
constexpr const char* kMissing = "The data couldn\xE2\x80\x99t be read because it is missing.";

// Each callback adds one line to the log, and failures append their message after a colon, so
// tests compare whole event lists.
class LoginDelegate : public ZentuLoginManagerDelegate, public testsupport::EventLog {
 public:
  void onLoginSuccessful() override { add("onLoginSuccessful"); }
  void onRegistrationSuccessful() override { add("onRegistrationSuccessful"); }
  void onLoginFailed(const std::string& m) override { add("onLoginFailed:" + m); }
  void onRegistrationFailed(const std::string& m) override { add("onRegistrationFailed:" + m); }
  void onUserUpdateSuccessful() override { add("onUserUpdateSuccessful"); }
  void onUserUpdateFailed(const std::string& m) override { add("onUserUpdateFailed:" + m); }
};

// Booking callbacks keep the booking and log its raw status. The payment callback stores the order
// id and link for later calls, and list callbacks log one comma-terminated entry per item.
class LeaseDelegate : public LeaseManagerDelegate, public testsupport::EventLog {
 public:
  std::optional<Booking> lastBooking;
  std::string orderId;
  std::string paymentLink;

  void onVehiclesAvailable(const std::vector<RentalVehicle>& v) override {
    std::string s = "onVehiclesAvailable:";
    // A vehicle without a VIN shows as "?", and each VIN is followed by a comma, including the
    // last.
    for (const auto& x : v) s += x.vin.value_or("?") + ",";
    add(s);
  }
  void onVehicleAvailable(const RentalVehicle& v) override { add("onVehicleAvailable:" + v.vin.value_or("?")); }
  void onBookingsAvailable(const std::vector<Booking>& b) override {
    std::string s = "onBookingsAvailable:";
    // The status is dereferenced without a check, so every listed booking must carry one.
    for (const auto& x : b) s += std::string(rawValue(*x.status)) + ",";
    add(s);
  }
  void onBookingAvailable(const Booking& b) override { keep("onBookingAvailable", b); }
  void onBookingCreated(const Booking& b) override { keep("onBookingCreated", b); }
  void onBookingSuccessful(const Booking& b) override { keep("onBookingSuccessful", b); }
  void onPaymentFailed(const Booking& b) override { keep("onPaymentFailed", b); }
  void onBookingStarted(const std::string&) override { add("onBookingStarted"); }
  void onBookingEnded(const std::string&) override { add("onBookingEnded"); }
  void onBookingCancelled(const std::string&) override { add("onBookingCancelled"); }
  void onVehicleLocked(const std::string& s) override { add("onVehicleLocked:" + s); }
  void onVehicleUnlocked(const std::string& s) override { add("onVehicleUnlocked:" + s); }
  void onPaymentPending() override { add("onPaymentPending"); }
  void onBookingUpdated(const Booking&) override { add("onBookingUpdated"); }
  void onPaymentInitialised(const std::string& order, const std::string& link) override {
    // Overwritten on each new booking, so later calls use the latest booking's order.
    orderId = order;
    paymentLink = link;
    add("onPaymentInitialised");
  }
  void onPaymentSuccess() override { add("onPaymentSuccess"); }
  // A missing message is logged as "<nil>", which keeps it distinct from an empty one.
  void onError(const std::optional<std::string>& message) override { add("onError:" + message.value_or("<nil>")); }

 private:
  void keep(const char* what, const Booking& b) {
    // `lastBooking` is replaced on every booking callback, so tests read its id right after the
    // call that produced it.
    lastBooking = b;
    add(std::string(what) + ":" + std::string(rawValue(*b.status)));
  }
};

class SandboxRestTest : public ::testing::Test {
 protected:
  // Both managers are process-wide singletons, so each test installs its own delegates here.
  void SetUp() override {
    ZentuLoginManager::shared().setDelegate(login_);
    LeaseManager::shared().setDelegate(lease_);
  }
  void TearDown() override {
    // Cleared so the shared managers hold no delegate of a finished test.
    ZentuLoginManager::shared().setDelegate(nullptr);
    LeaseManager::shared().setDelegate(nullptr);
  }

  // Runs the main queue until `log` holds `count` more lines than before the call of `start`;
  // returns those lines.
  std::vector<std::string> await(testsupport::EventLog& log, std::size_t count, const std::function<void()>& start) {
    // The count is taken before `start` runs, so events delivered synchronously by `start` are
    // still counted.
    const std::size_t before = log.events.size();
    start();
    EXPECT_TRUE(queue_.runUntil([&] { return log.events.size() >= before + count; }))
        << ::testing::PrintToString(log.events);
    // Draining after the count is reached lets any extra events land in the returned slice, and
    // exact comparisons then catch them.
    queue_.drain();
    // The log's `allOnMainQueue` flag must still hold after the callbacks.
    EXPECT_TRUE(log.allOnMainQueue);
    // Returns only the lines added since `before`, so earlier events do not affect the comparison.
    return std::vector<std::string>(log.events.begin() + static_cast<std::ptrdiff_t>(before), log.events.end());
  }

  void logIn() {
    // A fatal assertion in this helper ends only the helper; the calling test goes on.
    ASSERT_EQ(await(*login_, 1, [&] { ZentuLoginManager::shared().login(fixture().user.uid, "host-app-token"); }),
              std::vector<std::string>{"onLoginSuccessful"});
  }

  const Fixture& fixture() { return sandbox_->fixture(); }

  testsupport::ScopedMainQueue queue_;
  // Declared before `sandbox_` and the delegates, so it is built before them and torn down after
  // them.
  testsupport::ScopedPreferenceStore store_{"mobrix-sandbox-rest"};
  testsupport::RoutedSandbox sandbox_;
  std::shared_ptr<LoginDelegate> login_ = std::make_shared<LoginDelegate>();
  std::shared_ptr<LeaseDelegate> lease_ = std::make_shared<LeaseDelegate>();
};

TEST_F(SandboxRestTest, LoginRegistrationAndUserUpdate) {
  logIn();
  // A successful login stores the fixture user's bearer token and the app token passed in.
  EXPECT_EQ(SharedPreferenceManager::shared().getAuthToken(), fixture().user.bearerToken);
  EXPECT_EQ(SharedPreferenceManager::shared().getAppToken(), "host-app-token");

  // An unknown rider: the backend answers without "data", which the SDK cannot decode.
  EXPECT_EQ(await(*login_, 1, [] { ZentuLoginManager::shared().login("nobody", "app"); }),
            std::vector<std::string>{std::string("onLoginFailed:") + kMissing});

  // A new rider registers, gets a token of her own and can log in with her UID.
  const RegisterUserModel newRider("Meera", "Iyer", "4 Church Street, Bengaluru", "sandbox-rider-meera");
  // Registration logs the new rider in with a token that must differ from the fixture user's.
  EXPECT_EQ(await(*login_, 1, [&] { ZentuLoginManager::shared().register_(newRider, "app"); }),
            std::vector<std::string>{"onRegistrationSuccessful"});
  const std::string meerasToken = SharedPreferenceManager::shared().getAuthToken();
  EXPECT_NE(meerasToken, fixture().user.bearerToken);
  // Registering the same UID again fails with the missing-data text.
  EXPECT_EQ(await(*login_, 1, [&] { ZentuLoginManager::shared().register_(newRider, "app"); }),
            std::vector<std::string>{std::string("onRegistrationFailed:") + kMissing});
  EXPECT_EQ(await(*login_, 1, [] { ZentuLoginManager::shared().login("sandbox-rider-meera", "app"); }),
            std::vector<std::string>{"onLoginSuccessful"});

  // Only the e-mail field is set; every other field is left empty.
  const UpdateUserModel update(std::nullopt, std::nullopt, std::nullopt, std::string("meera@example.com"), std::nullopt);
  EXPECT_EQ(await(*login_, 1, [&] { ZentuLoginManager::shared().updateUser(update, "app", meerasToken); }),
            std::vector<std::string>{"onUserUpdateSuccessful"});
  // The same update with a forged token fails, so the update is tied to the rider's own token.
  EXPECT_EQ(await(*login_, 1, [&] { ZentuLoginManager::shared().updateUser(update, "app", "forged"); }),
            std::vector<std::string>{std::string("onUserUpdateFailed:") + kMissing});
}

TEST_F(SandboxRestTest, RentalVehiclesAndABookingWithPaymentToItsEnd) {
  // Nothing is served before a login.
  EXPECT_EQ(await(*lease_, 1, [] { LeaseManager::shared().getAllRentalVehicle(10, std::nullopt, 0); }),
            std::vector<std::string>{"onError:Unauthorized"});
  logIn();
  const std::string vin = fixture().rental.vin;
  // After login, exactly the one rental vehicle is listed, with the delegate's trailing comma.
  EXPECT_EQ(await(*lease_, 1, [] { LeaseManager::shared().getAllRentalVehicle(10, std::nullopt, 0); }),
            std::vector<std::string>{"onVehiclesAvailable:" + vin + ","});
  EXPECT_EQ(await(*lease_, 1, [&] { LeaseManager::shared().getRentalVehicle(vin); }),
            std::vector<std::string>{"onVehicleAvailable:" + vin});
  // An unknown VIN gets the backend's error text, not an empty vehicle.
  EXPECT_EQ(await(*lease_, 1, [] { LeaseManager::shared().getRentalVehicle("MD9UNKNOWN0000000"); }),
            std::vector<std::string>{"onError:Vehicle not found"});

  // The booking starts an hour ahead and lasts 24 hours.
  const auto start = std::chrono::system_clock::now() + std::chrono::hours(1);
  const Booking wanted(start, start + std::chrono::hours(24), Booking::TYPE::SHORT_TERM, "city ride", vin, std::nullopt,
                       120.0f, std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt);
  // Two events in this order: the created booking awaiting payment, then the payment order and
  // link.
  EXPECT_EQ(await(*lease_, 2, [&] { LeaseManager::shared().createBooking(wanted); }),
            (std::vector<std::string>{"onBookingCreated:PENDING_PAYMENT", "onPaymentInitialised"}));
  // The id is saved before another booking callback can replace `lastBooking`.
  const std::string bookingId = lease_->lastBooking->id.value_or("");
  // The payment link must be the payments backend's origin followed by "/pay/" and the order id.
  EXPECT_EQ(lease_->paymentLink, sandbox_->origin(Backend::payments) + "/pay/" + lease_->orderId);
  // The vehicle is taken now.
  EXPECT_EQ(await(*lease_, 1, [&] { LeaseManager::shared().createBooking(wanted); }),
            std::vector<std::string>{"onError:Vehicle is not available"});

  // Not paid yet, then paid.
  EXPECT_EQ(await(*lease_, 1, [&] { LeaseManager::shared().getPaymentStatus(lease_->orderId, bookingId); }),
            std::vector<std::string>{"onPaymentPending"});
  // Confirming before the order is paid is an error, not a pending answer.
  EXPECT_EQ(await(*lease_, 1, [&] { LeaseManager::shared().paymentConfirm(bookingId, lease_->orderId); }),
            std::vector<std::string>{"onError:Payment not received"});
  // Marks the order paid inside the sandbox; the next status query then reports the booking as
  // BOOKED.
  ASSERT_TRUE(sandbox_->payOrder(lease_->orderId));
  EXPECT_EQ(await(*lease_, 1, [&] { LeaseManager::shared().getPaymentStatus(lease_->orderId, bookingId); }),
            std::vector<std::string>{"onBookingSuccessful:BOOKED"});

  // Lock and unlock belong to the rider of an active booking.
  EXPECT_EQ(await(*lease_, 1, [&] { LeaseManager::shared().unlockVehicle(vin); }),
            std::vector<std::string>{"onError:No active booking of this vehicle"});
  // Starting the booking makes it ACTIVE in the sandbox, after which lock and unlock are allowed.
  EXPECT_EQ(await(*lease_, 1, [&] { LeaseManager::shared().startBooking(bookingId); }),
            std::vector<std::string>{"onBookingStarted"});
  EXPECT_EQ(sandbox_->bookingStatus(bookingId), "ACTIVE");
  EXPECT_EQ(await(*lease_, 1, [&] { LeaseManager::shared().lockVehicle(vin); }),
            std::vector<std::string>{"onVehicleLocked:Vehicle Locked"});
  EXPECT_EQ(await(*lease_, 1, [&] { LeaseManager::shared().unlockVehicle(vin); }),
            std::vector<std::string>{"onVehicleUnlocked:Vehicle Unlocked"});
  EXPECT_EQ(await(*lease_, 1, [&] { LeaseManager::shared().getBooking(bookingId); }),
            std::vector<std::string>{"onBookingAvailable:ACTIVE"});
  EXPECT_EQ(await(*lease_, 1, [&] { LeaseManager::shared().endBooking(vin, bookingId); }),
            std::vector<std::string>{"onBookingEnded"});
  // Ending is checked on the sandbox's own record as well as through the callback.
  EXPECT_EQ(sandbox_->bookingStatus(bookingId), "ENDED");

  // A second booking, cancelled after payment.
  EXPECT_EQ(await(*lease_, 2, [&] { LeaseManager::shared().createBooking(wanted); }),
            (std::vector<std::string>{"onBookingCreated:PENDING_PAYMENT", "onPaymentInitialised"}));
  // `orderId` now belongs to this second booking, because `onPaymentInitialised` overwrote it.
  const std::string secondId = lease_->lastBooking->id.value_or("");
  EXPECT_EQ(await(*lease_, 1, [&] { LeaseManager::shared().cancelBooking(secondId, lease_->orderId, 120); }),
            std::vector<std::string>{"onBookingCancelled"});
  // Both bookings are listed in creation order; the cancelled one appears as TERMINATED.
  EXPECT_EQ(await(*lease_, 1, [] { LeaseManager::shared().getAllBookings(10, 0); }),
            std::vector<std::string>{"onBookingsAvailable:ENDED,TERMINATED,"});
}

// ---- the vehicle side's REST calls, through the request layer and the answer models ----

class SandboxVehicleRestTest : public SandboxRestTest {
 protected:
  // Sends through the SDK's session service and runs the queue until an answer arrives. If none
  // comes, it returns a "no answer" error so the checks that follow fail.
  Response<ResponseBytes> send(const std::string& url, std::optional<nlohmann::json> body, RequestMethod method,
                               RequestHeaders headers) {
    std::optional<Response<ResponseBytes>> outcome;
    SessionService::shared().request(url, body, method, headers, [&](Response<ResponseBytes> r) { outcome = r; });
    EXPECT_TRUE(queue_.runUntil([&] { return outcome.has_value(); }));
    return outcome.value_or(Response<ResponseBytes>::error(Error("test", 0, "no answer")));
  }

  RequestHeaders vehicleHeaders(const std::string& bearer) const {
    // The same two headers as the GraphQL client: the fixed request token and the rider's bearer
    // token.
    return RequestHeaders{{"token", config::kRequestToken}, {"Authorization", "Bearer " + bearer}};
  }

  PNPVehicleCommandResponse command(const std::string& vin, const std::string& word, const std::string& pin,
                                    const std::string& bearer) {
    // The VIN is put into the vehicle-command endpoint's placeholder.
    const auto url = fillURL(endpoint(Endpoint::vehicleCommand), {{kPlaceholderVinString, vin}});
    const auto bytes = send(*url, nlohmann::json{{"command", word}, {"pin", pin}}, RequestMethod::post,
                            vehicleHeaders(bearer));
    EXPECT_TRUE(bytes.isObject());
    // A missing body is decoded as an empty string, which fails the decode check instead of
    // dereferencing nothing.
    const auto decoded = jsoncoding::decodeBody<PNPVehicleCommandResponse>(bytes.value() ? *bytes.value() : "");
    EXPECT_TRUE(decoded.isObject()) << (bytes.value() ? *bytes.value() : "");
    // On a failed decode a default response comes back, so the status checks fail rather than
    // crash.
    return decoded.value() ? *decoded.value() : PNPVehicleCommandResponse{};
  }
};

TEST_F(SandboxVehicleRestTest, VehicleCommandsObeyThePinAndCanBeRefused) {
  const auto& tbit = fixture().tbitVehicle;
  const std::string token = fixture().user.bearerToken;
  struct Case {
    const char* name;
    std::string vin;
    std::string word;
    std::string pin;
    std::string bearer;
    std::int64_t status;
    std::optional<std::string> data;
  };
  // Three commands are obeyed; each of the rest is answered with its own status and text.
  const std::vector<Case> cases = {
      {"lock", tbit.vin, "LOCK", "2468", token, 200, "LOCK sent to the vehicle"},
      {"unlock", tbit.vin, "UNLOCK", "2468", token, 200, "UNLOCK sent to the vehicle"},
      {"find on the IconCox vehicle", fixture().iconCoxVehicle.vin, "FIND", "1357", token, 200,
       "FIND sent to the vehicle"},
      {"wrong PIN", tbit.vin, "LOCK", "0000", token, 403, "Wrong PIN"},
      {"unknown command", tbit.vin, "HONK", "2468", token, 400, "Unknown command"},
      {"unknown vehicle", "MD9UNKNOWN0000000", "LOCK", "2468", token, 404, "Vehicle not found"},
      {"unknown token", tbit.vin, "LOCK", "2468", "forged", 401, "Unauthorized"},
  };
  // Each obeyed command is heard before its answer reaches the client.
  std::mutex heardMutex;
  // `heard` is written by the sandbox's callback and read by the test, so every access holds
  // `heardMutex`.
  std::vector<std::string> heard;
  auto lastHeard = [&] {
    std::lock_guard lock(heardMutex);
    return heard.empty() ? std::string() : heard.back();
  };
  // Registered before any command is sent, so each obeyed command is recorded.
  sandbox_->onObeyedCommand([&](const std::string& vin, const std::string& word) {
    std::lock_guard lock(heardMutex);
    heard.push_back(vin + " " + word);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // `command` returns only after the answer arrives, so an obeyed command must already be in
    // `heard` here.
    const auto answer = command(c.vin, c.word, c.pin, c.bearer);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.data, c.data);
    // Refused commands are not heard, so only successful cases are checked.
    if (c.status == 200) {
      EXPECT_EQ(lastHeard(), c.vin + " " + c.word);
    }
  }
  // The refused commands on the Tbit vehicle are not recorded; only the obeyed LOCK and UNLOCK
  // appear, in order.
  EXPECT_EQ(sandbox_->obeyedCommands(tbit.vin), (std::vector<std::string>{"LOCK", "UNLOCK"}));
  // Cleared before `heard` and `heardMutex` go out of scope, so no later command reaches them.
  sandbox_->onObeyedCommand(nullptr);
  {
    std::lock_guard lock(heardMutex);
    // Three obeyed commands: lock, unlock and find.
    EXPECT_EQ(heard.size(), 3u) << "only obeyed commands are heard";
  }

  // A scripted refusal answers the next matching command once.
  sandbox_->refuseNextVehicleCommand({"LOCK", 409, std::string("Vehicle is moving")});
  // UNLOCK does not match the scripted LOCK refusal and is obeyed. The first LOCK uses up the
  // refusal, and the second LOCK is obeyed.
  const auto unlock = command(tbit.vin, "UNLOCK", "2468", token);
  const auto refused = command(tbit.vin, "LOCK", "2468", token);
  const auto obeyed = command(tbit.vin, "LOCK", "2468", token);
  EXPECT_EQ(unlock.status, 200);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.data, std::optional<std::string>("Vehicle is moving"));
  EXPECT_EQ(obeyed.status, 200);
}

TEST_F(SandboxVehicleRestTest, SnapshotDecodesAsTheDataFeedModel) {
  const auto& tbit = fixture().tbitVehicle;
  // The snapshot endpoint fills `kPlaceholderVin`, while the command endpoint fills
  // `kPlaceholderVinString`; each URL has its own placeholder.
  const auto url = fillURL(endpoint(Endpoint::vehicleSnapshot), {{kPlaceholderVin, tbit.vin}});
  const auto bytes = send(*url, std::nullopt, RequestMethod::get, vehicleHeaders(fixture().user.bearerToken));
  ASSERT_TRUE(bytes.isObject());
  const auto decoded = jsoncoding::decodeBody<DataFeedVehicleSnapshotModel>(*bytes.value());
  ASSERT_TRUE(decoded.isObject()) << *bytes.value();
  const auto& snapshot = *decoded.value();
  EXPECT_EQ(snapshot.status, 200);
  EXPECT_EQ(snapshot.data.vin, tbit.vin);
  ASSERT_TRUE(snapshot.data.location && snapshot.data.battery);
  // The values must equal the fixture's snapshot exactly, not approximately.
  EXPECT_EQ(snapshot.data.location->latitude, fixture().snapshot.latitude);
  EXPECT_EQ(snapshot.data.location->longitude, fixture().snapshot.longitude);
  EXPECT_EQ(snapshot.data.location->gpsSpeed, fixture().snapshot.gpsSpeed);
  EXPECT_EQ(snapshot.data.battery->batterySOC, fixture().snapshot.batterySOC);

  // Without the SDK's fixed token the feed refuses; for a VIN it does not know it has no data.
  const auto refused = send(*url, std::nullopt, RequestMethod::get,
                            RequestHeaders{{"token", "1111"}, {"Authorization", "Bearer " + fixture().user.bearerToken}});
  // A refusal still decodes as the snapshot model and carries its status in the body; the result
  // is dereferenced without a check.
  EXPECT_EQ(jsoncoding::decodeBody<DataFeedVehicleSnapshotModel>(*refused.value()).value()->status, 401);
  const auto unknownUrl = fillURL(endpoint(Endpoint::vehicleSnapshot), {{kPlaceholderVin, "MD9UNKNOWN0000000"}});
  const auto unknown = send(*unknownUrl, std::nullopt, RequestMethod::get, vehicleHeaders(fixture().user.bearerToken));
  // An unknown VIN decodes the same way, with status 404.
  EXPECT_EQ(jsoncoding::decodeBody<DataFeedVehicleSnapshotModel>(*unknown.value()).value()->status, 404);
}

}  // namespace
}  // namespace mobrix
