// The whole road of a rider, offline: a host program that uses Mobrix through its public API only,
// against the sandbox (mobrix/sandbox: every backend on localhost, a simulated Bluetooth central
// with the rider's virtual Tbit box). It prints the ordered log of what the host hears and checks
// it against the road it expects; the exit status says whether the road was taken (0), left (1)
// or could not start (2).
//
//   login -> the owner's vehicles -> connect by VIN -> PIN request and verify -> the host's
//   Bluetooth layer connects through TbitBluetooth to the box -> getPnpDevice -> unlock over
//   Bluetooth -> the box refuses a lock -> the backend "LOCK" fallback -> refresh -> a booking
//   with payment -> end
//
// No callback tells a host that the box refused the lock before the SDK fell back on the backend:
// the road hears it in the Bluetooth stack's log, which a host may collect (TbitLog's system-log
// sink), and hears the vehicle API obey "LOCK" from the sandbox, so the printed road shows the
// refusal, the backend command and the locked report in the order they happened.
//
// The SDK must be built with its hosts at the sandbox (-DMOBRIX_SANDBOX_PORT_BASE=<base>, what
// scripts/demo.sh does; the sandbox refuses to start otherwise); the program starts the sandbox
// on the ports the build names and trusts its CA the way Linux programs do, through SSL_CERT_FILE.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mobrix/backend/login_manager.hpp"
#include "mobrix/backend/zentu_user.hpp"
#include "mobrix/config.hpp"
#include "mobrix/lease/booking.hpp"
#include "mobrix/lease/lease_manager.hpp"
#include "mobrix/platform/main_queue.hpp"
#include "mobrix/platform/notification_center.hpp"
#include "mobrix/platform/url_session.hpp"
#include "mobrix/platform/user_defaults.hpp"
#include "mobrix/sandbox/sandbox.hpp"
#include "mobrix/tbit/tbit_bluetooth.hpp"
#include "mobrix/tbit/tbit_log.hpp"
#include "mobrix/vehicle/event_bus.hpp"
#include "mobrix/vehicle/event_names.hpp"
#include "mobrix/vehicle/vehicle_manager.hpp"

namespace {

using namespace std::chrono_literals;
using mobrix::sandbox::Backend;

constexpr const char* kAppToken = "offline-road-app";
constexpr auto kRoadTimeout = 60s;

// The ordered log: one line per thing the host heard or did, printed as it happens. Each line has
// a key (who and what) that the road waits for and checks, and a free text.
class RoadLog {
 public:
  void add(const std::string& key, const std::string& detail = "") {
    keys_.push_back(key);
    std::printf("%3zu. %-44s %s\n", keys_.size(), key.c_str(), detail.c_str());
    std::fflush(stdout);
    if (listener_) listener_(key);
  }
  const std::vector<std::string>& keys() const { return keys_; }
  void onAdd(std::function<void(const std::string&)> listener) { listener_ = std::move(listener); }

 private:
  std::vector<std::string> keys_;
  std::function<void(const std::string&)> listener_;
};

// One step: what the host does, and the log key that ends it.
struct Step {
  std::string name;
  std::function<void()> act;
  std::string awaits;
};

// Runs the steps in order on the main queue: the next one starts once the key the current one
// awaits is in the log. A key the road calls a failure, or the timeout, stops it.
class Road {
 public:
  explicit Road(RoadLog& log) : log_(log) {
    log_.onAdd([this](const std::string& key) { heard(key); });
  }

  void add(Step step) { steps_.push_back(std::move(step)); }
  void failOn(std::string keyPrefix) { failures_.push_back(std::move(keyPrefix)); }

  // Runs the main queue until the road ends; true when every step was taken.
  bool run() {
    auto* loop = mobrix::platform::MainQueue::runLoop();
    mobrix::platform::MainQueue::shared().schedule(kRoadTimeout, [this] { stop("the road took longer than 60 s"); });
    mobrix::platform::MainQueue::post([this] { next(); });
    loop->run();
    return done_ && failure_.empty();
  }

  const std::string& failure() const { return failure_; }

 private:
  void next() {
    if (current_ >= steps_.size()) {
      done_ = true;
      mobrix::platform::MainQueue::runLoop()->stop();
      return;
    }
    std::printf("     -- %s\n", steps_[current_].name.c_str());
    steps_[current_].act();
  }

  void heard(const std::string& key) {
    if (done_ || !failure_.empty()) return;
    for (const auto& prefix : failures_)
      if (key.rfind(prefix, 0) == 0) return stop("the host heard " + key);
    if (current_ < steps_.size() && key == steps_[current_].awaits) {
      ++current_;
      // The next step starts after the callback that ended this one has returned.
      mobrix::platform::MainQueue::post([this] { next(); });
    }
  }

  void stop(const std::string& why) {
    if (done_) return;
    failure_ = why;
    done_ = true;
    mobrix::platform::MainQueue::runLoop()->stop();
  }

  RoadLog& log_;
  std::vector<Step> steps_;
  std::vector<std::string> failures_;
  std::size_t current_ = 0;
  bool done_ = false;
  std::string failure_;
};

// ---- what the host hears from the SDK ----

class LoginReports final : public mobrix::ZentuLoginManagerDelegate {
 public:
  explicit LoginReports(RoadLog& log) : log_(log) {}
  void onLoginSuccessful() override { log_.add("login: onLoginSuccessful"); }
  void onRegistrationSuccessful() override { log_.add("login: onRegistrationSuccessful"); }
  void onLoginFailed(const std::string& m) override { log_.add("login: onLoginFailed", m); }
  void onRegistrationFailed(const std::string& m) override { log_.add("login: onRegistrationFailed", m); }
  void onUserUpdateSuccessful() override { log_.add("login: onUserUpdateSuccessful"); }
  void onUserUpdateFailed(const std::string& m) override { log_.add("login: onUserUpdateFailed", m); }

 private:
  RoadLog& log_;
};

class LeaseReports final : public mobrix::LeaseManagerDelegate {
 public:
  explicit LeaseReports(RoadLog& log) : log_(log) {}
  std::string bookingId;
  std::string orderId;
  std::string paymentLink;

  void onVehiclesAvailable(const std::vector<mobrix::RentalVehicle>& v) override {
    log_.add("lease: onVehiclesAvailable", std::to_string(v.size()) + " vehicle(s)");
  }
  void onVehicleAvailable(const mobrix::RentalVehicle& v) override {
    log_.add("lease: onVehicleAvailable", v.vin.value_or(""));
  }
  void onBookingsAvailable(const std::vector<mobrix::Booking>& b) override {
    log_.add("lease: onBookingsAvailable", std::to_string(b.size()) + " booking(s)");
  }
  void onBookingAvailable(const mobrix::Booking& b) override { booking("lease: onBookingAvailable", b); }
  void onBookingCreated(const mobrix::Booking& b) override {
    bookingId = b.id.value_or("");
    booking("lease: onBookingCreated", b);
  }
  void onBookingSuccessful(const mobrix::Booking& b) override { booking("lease: onBookingSuccessful", b); }
  void onPaymentFailed(const mobrix::Booking& b) override { booking("lease: onPaymentFailed", b); }
  void onBookingStarted(const std::string& id) override { log_.add("lease: onBookingStarted", id); }
  void onBookingEnded(const std::string& id) override { log_.add("lease: onBookingEnded", id); }
  void onBookingCancelled(const std::string& id) override { log_.add("lease: onBookingCancelled", id); }
  void onVehicleLocked(const std::string& s) override { log_.add("lease: onVehicleLocked", s); }
  void onVehicleUnlocked(const std::string& s) override { log_.add("lease: onVehicleUnlocked", s); }
  void onPaymentPending() override { log_.add("lease: onPaymentPending"); }
  void onBookingUpdated(const mobrix::Booking& b) override { booking("lease: onBookingUpdated", b); }
  void onPaymentInitialised(const std::string& order, const std::string& link) override {
    orderId = order;
    paymentLink = link;
    log_.add("lease: onPaymentInitialised", order + " " + link);
  }
  void onPaymentSuccess() override { log_.add("lease: onPaymentSuccess"); }
  void onError(const std::optional<std::string>& m) override { log_.add("lease: onError", m.value_or("")); }

 private:
  void booking(const std::string& key, const mobrix::Booking& b) {
    log_.add(key, b.id.value_or("") + " " + (b.status ? std::string(mobrix::rawValue(*b.status)) : std::string()));
  }
  RoadLog& log_;
};

// ---- the vehicle manager's reports ----

const char* name(mobrix::ConnectionStatus s) {
  switch (s) {
    case mobrix::ConnectionStatus::unableToFetchData: return "unableToFetchData";
    case mobrix::ConnectionStatus::notMarkedSold: return "notMarkedSold";
    case mobrix::ConnectionStatus::markedRental: return "markedRental";
    case mobrix::ConnectionStatus::enterPin: return "enterPin";
    case mobrix::ConnectionStatus::dataFetched: return "dataFetched";
    case mobrix::ConnectionStatus::noDeviceFound: return "noDeviceFound";
    case mobrix::ConnectionStatus::connected: return "connected";
    case mobrix::ConnectionStatus::connecting: return "connecting";
    case mobrix::ConnectionStatus::disconnected: return "disconnected";
    case mobrix::ConnectionStatus::failed: return "failed";
  }
  return "?";
}
const char* name(mobrix::CmdResponse s) {
  switch (s) {
    case mobrix::CmdResponse::success: return "success";
    case mobrix::CmdResponse::failed: return "failed";
    case mobrix::CmdResponse::vinNotFound: return "vinNotFound";
    case mobrix::CmdResponse::vehicleNotFound: return "vehicleNotFound";
    case mobrix::CmdResponse::setPin: return "setPin";
  }
  return "?";
}
const char* name(mobrix::PinStatus s) {
  switch (s) {
    case mobrix::PinStatus::success: return "success";
    case mobrix::PinStatus::incorrectPin: return "incorrectPin";
    case mobrix::PinStatus::unableToVerify: return "unableToVerify";
    case mobrix::PinStatus::failed: return "failed";
    case mobrix::PinStatus::wrongOldPin: return "wrongOldPin";
    case mobrix::PinStatus::badRequest: return "badRequest";
  }
  return "?";
}
const char* name(mobrix::BaseResponse s) {
  switch (s) {
    case mobrix::BaseResponse::success: return "success";
    case mobrix::BaseResponse::failed: return "failed";
    case mobrix::BaseResponse::noData: return "noData";
  }
  return "?";
}

class VehicleReports final : public mobrix::VehicleManagerDelegate {
 public:
  explicit VehicleReports(RoadLog& log) : log_(log) {}
  void onConnectionStatusUpdate(mobrix::ConnectionStatus s) override {
    log_.add(std::string("vehicle: onConnectionStatusUpdate(") + name(s) + ")");
  }
  void onVehicleLocked(mobrix::CmdResponse s) override { log_.add(std::string("vehicle: onVehicleLocked(") + name(s) + ")"); }
  void onVehicleUnLocked(mobrix::CmdResponse s) override {
    log_.add(std::string("vehicle: onVehicleUnLocked(") + name(s) + ")");
  }
  void onVehicleFound(mobrix::CmdResponse s) override { log_.add(std::string("vehicle: onVehicleFound(") + name(s) + ")"); }
  void onDeviceAvailable(const std::vector<mobrix::Device>& devices) override {
    std::string detail;
    for (const auto& d : devices) {
      const auto& vehicle = d.vehicle;
      detail += (detail.empty() ? "" : ", ") + d.deviceType.value_or("?") + " " +
                (vehicle && vehicle->vin ? *vehicle->vin : std::string("?"));
    }
    log_.add("vehicle: onDeviceAvailable(" + std::to_string(devices.size()) + ")", detail);
  }
  void onPinChange(mobrix::PinStatus s) override { log_.add(std::string("vehicle: onPinChange(") + name(s) + ")"); }
  void onPinVerified(mobrix::PinStatus s) override { log_.add(std::string("vehicle: onPinVerified(") + name(s) + ")"); }
  void onOnGoingRental(mobrix::BaseResponse s) override {
    log_.add(std::string("vehicle: onOnGoingRental(") + name(s) + ")");
  }
  void onDeviceDataRefreshed(mobrix::BaseResponse s) override {
    log_.add(std::string("vehicle: onDeviceDataRefreshed(") + name(s) + ")");
  }
  void onVehicleDataRefreshed(mobrix::BaseResponse s) override {
    log_.add(std::string("vehicle: onVehicleDataRefreshed(") + name(s) + ")");
  }
  void onError(const std::optional<std::string>& m) override { log_.add("vehicle: onError", m.value_or("")); }

 private:
  RoadLog& log_;
};

// ---- the host's own Bluetooth layer, over TbitBluetooth ----

// The name of a Bluetooth stack result code.
std::string codeName(std::int32_t code) {
  using namespace mobrix::tbit;
  switch (code) {
    case kTbitSuccess: return "success";
    case kTbitFailure: return "failure";
    case kTbitTimeout: return "timeout";
    case kTbitBluetoothUnusable: return "bluetoothUnusable";
    case kTbitDisconnected: return "disconnected";
    case kTbitNoBox: return "noBox";
    case kTbitConnectNotAccepted: return "connectNotAccepted";
    case kTbitBusy: return "busy";
    case kTbitAlreadyConnected: return "alreadyConnected";
  }
  // The box's own refusal of a command: -3000 minus the result byte of its reply.
  if (code <= -3001 && code >= -3255) return "refusedByTheBox";
  return "code " + std::to_string(code);
}

class HostBluetooth {
 public:
  explicit HostBluetooth(RoadLog& log) : log_(log) {
    // The stack announces a lost or dropped link; the host tells the framework.
    disconnectObserver_ = mobrix::platform::NotificationCenter::defaultCenter().addObserver(
        "BluetoothDisConnect", nullptr, std::nullopt, [this](const mobrix::platform::Notification&) {
          log_.add("bluetooth: link down");
          mobrix::EventBus::postToMainThread(mobrix::eventName::stateDisconnected, nullptr);
        });
  }
  ~HostBluetooth() { mobrix::platform::NotificationCenter::defaultCenter().removeObserver(disconnectObserver_); }

  void connect(const std::string& deviceNumber, const std::string& key) {
    mobrix::EventBus::postToMainThread(mobrix::eventName::stateConnecting, nullptr);
    mobrix::tbit::TbitBluetooth::connect(deviceNumber, key, [this](std::shared_ptr<mobrix::tbit::BikeState>, std::int32_t code) {
      log_.add("bluetooth: connect -> " + codeName(code), code == 0 ? "the box accepted the key" : "");
      if (code == 0) mobrix::EventBus::postToMainThread(mobrix::eventName::stateConnected, nullptr);
    });
  }

 private:
  RoadLog& log_;
  mobrix::platform::ObserverToken disconnectObserver_;
};

// The Bluetooth stack's log, collected by the host instead of the system log: every reply of the
// box is a line "finally:<frame>  code:<result>"; a reply other than success goes into the road.
class StackLog {
 public:
  explicit StackLog(RoadLog& log) : log_(log) {
    mobrix::tbit::TbitLog::shareManger().setSystemLogSink([this](std::string_view line) { heard(line); });
  }
  ~StackLog() { mobrix::tbit::TbitLog::shareManger().setSystemLogSink(nullptr); }
  StackLog(const StackLog&) = delete;
  StackLog& operator=(const StackLog&) = delete;

 private:
  void heard(std::string_view line) {
    constexpr std::string_view kReply = "finally:";
    constexpr std::string_view kCode = "code:";
    const auto at = line.rfind(kCode);
    if (line.substr(0, kReply.size()) != kReply || at == std::string_view::npos) return;
    const std::int32_t code = std::atoi(std::string(line.substr(at + kCode.size())).c_str());
    if (code != mobrix::tbit::kTbitSuccess) log_.add("bluetooth (stack log): the box replied " + codeName(code));
  }

  RoadLog& log_;
};

// The rider opens the payment page the backend named, with the platform's URL loading.
void payOnPage(RoadLog& log, const std::string& link) {
  mobrix::platform::UrlRequest request;
  request.url = link;
  mobrix::platform::UrlSession::shared().dataTask(
      request, [&log, link](mobrix::Response<mobrix::platform::UrlResponse> r) {
        if (r.error()) return log.add("rider: payment page failed", r.error()->localizedDescription());
        log.add("rider: paid on the payment page", "HTTP " + std::to_string(r.value()->status) + " " + link);
      });
}

std::vector<std::string> expectedRoad() {
  return {"login: onLoginSuccessful",
          "vehicle: onDeviceAvailable(2)",
          "bus: network_event_enter_pin_to_connect",
          "vehicle: onConnectionStatusUpdate(enterPin)",
          "bus: bt_event_request_connect_tbit",
          "vehicle: onPinVerified(success)",
          "vehicle: onConnectionStatusUpdate(connecting)",
          "bluetooth: connect -> success",
          "vehicle: onConnectionStatusUpdate(connected)",
          "bus: bt_event_request_connect_tbit",
          "vehicle: onVehicleUnLocked(success)",
          "sandbox: the box will refuse the next lock",
          "bluetooth (stack log): the box replied refusedByTheBox",
          "sandbox: vehicle API obeyed LOCK",
          "vehicle: onVehicleLocked(success)",
          "vehicle: onVehicleDataRefreshed(success)",
          "lease: onBookingCreated",
          "lease: onPaymentInitialised",
          "rider: paid on the payment page",
          "lease: onBookingSuccessful",
          "lease: onBookingStarted",
          "lease: onBookingEnded",
          "bluetooth: link down",
          "vehicle: onConnectionStatusUpdate(disconnected)"};
}

}  // namespace

int main() {
  std::printf("Mobrix %s: the whole road, offline\n", mobrix::config::kVersionString);
  auto* loop = mobrix::platform::MainQueue::runLoop();
  loop->adoptCurrentThread();
  mobrix::platform::UserDefaults::setApplicationName("mobrix-offline-road");

  // ---- the sandbox, where this build of the SDK looks for its backends ----
  std::unique_ptr<mobrix::sandbox::Sandbox> sandbox;
  try {
    sandbox = std::make_unique<mobrix::sandbox::Sandbox>();
  } catch (const mobrix::sandbox::SandboxError& e) {
    // An SDK built for other hosts, or a port that is taken: the text says which and what to do.
    std::fprintf(stderr, "The sandbox cannot start: %s\n", e.what());
    return 2;
  }
  // Trust the sandbox's CA the way Linux programs do; set before the first request.
  ::setenv("SSL_CERT_FILE", sandbox->caBundlePath().c_str(), 1);
  for (Backend backend : mobrix::sandbox::kBackends)
    std::printf("sandbox: %-15s %s\n", std::string(mobrix::sandbox::backendName(backend)).c_str(),
                sandbox->origin(backend).c_str());
  std::printf("sandbox: CA certificate %s\n\n", sandbox->caBundlePath().c_str());
  // The host's Bluetooth backend is the sandbox's central, with the rider's virtual box in range.
  auto central = mobrix::sandbox::SimulatedCentral::install(sandbox->central());

  const mobrix::sandbox::Fixture& world = sandbox->fixture();
  const std::string tbitVin = world.tbitVehicle.vin;
  RoadLog log;
  Road road(log);
  road.failOn("login: onLoginFailed");
  road.failOn("lease: onError");
  road.failOn("rider: payment page failed");
  road.failOn("vehicle: onError");

  // The framework posts its requests on the main queue; heard there without a further hop, they
  // land in the log in the order the framework made them, among the delegate's reports.
  mobrix::EventBus::Owner owner;
  for (const char* event : {mobrix::eventName::enterPinToConnect, mobrix::eventName::requestConnectTbit,
                            mobrix::eventName::requestConnectIconCox, mobrix::eventName::requestConnectToDevice})
    mobrix::EventBus::on(owner, event, nullptr, std::nullopt,
                         [&log](const mobrix::EventBus::Notification& n) { log.add("bus: " + n.name); });
  HostBluetooth bluetooth(log);
  StackLog stackLog(log);
  // Heard on the listener's thread before the answer leaves, so on the main queue it comes before
  // the SDK's completion of the command.
  sandbox->onObeyedCommand([&log](const std::string&, const std::string& command) {
    mobrix::platform::MainQueue::post([&log, command] { log.add("sandbox: vehicle API obeyed " + command); });
  });
  auto loginReports = std::make_shared<LoginReports>(log);
  auto leaseReports = std::make_shared<LeaseReports>(log);
  mobrix::ZentuLoginManager::shared().setDelegate(loginReports);
  mobrix::LeaseManager::shared().setDelegate(leaseReports);

  road.add({"log in", [&] { mobrix::ZentuLoginManager::shared().login(world.user.uid, kAppToken); },
            "login: onLoginSuccessful"});

  auto vehicleReports = std::make_shared<VehicleReports>(log);
  std::shared_ptr<mobrix::PnpDevice> pnp;
  mobrix::VehicleManager::shared().setDelegate(vehicleReports);
  // The host hands the SDK the user it knows from its own profile, which the owner's-vehicles query
  // filters by.
  road.add({"the owner's vehicles through GraphQL",
            [&] {
              mobrix::ZentuLoginManager::feedUserData(mobrix::ZentuUser({.id = world.user.id,
                                                                         .firstName = world.user.firstName,
                                                                         .lastName = world.user.lastName,
                                                                         .email = world.user.email,
                                                                         .phone = world.user.phone}));
              mobrix::VehicleManager::shared().getMyVehicles();
            },
            "vehicle: onDeviceAvailable(2)"});
  road.add({"connect by VIN " + tbitVin, [&] { mobrix::VehicleManager::shared().connectUsingVin(tbitVin); },
            "bus: bt_event_request_connect_tbit"});
  road.add({"the rider enters the PIN; verify it",
            [&] { mobrix::VehicleManager::shared().verifyPinToConnect(tbitVin, *world.tbitVehicle.device->pin); },
            "vehicle: onPinVerified(success)"});
  road.add({"the host's Bluetooth layer connects to the box",
            [&] {
              const auto device = mobrix::VehicleManager::shared().getDevice();
              bluetooth.connect(device->deviceId.value_or(""), device->key.value_or(""));
            },
            "vehicle: onConnectionStatusUpdate(connected)"});
  road.add({"getPnpDevice",
            [&] { pnp = mobrix::VehicleManager::shared().getPnpDevice(*mobrix::VehicleManager::shared().getDevice()); },
            "bus: bt_event_request_connect_tbit"});
  road.add({"unlock over Bluetooth", [&] { pnp->unlock(); }, "vehicle: onVehicleUnLocked(success)"});
  road.add({"lock: the box refuses, the backend locks instead",
            [&] {
              sandbox->refuseNextBoxLock();
              log.add("sandbox: the box will refuse the next lock");
              pnp->lock();
            },
            "vehicle: onVehicleLocked(success)"});
  road.add({"refresh the vehicle's live data", [&] { mobrix::VehicleManager::shared().refreshVehicleData(); },
            "vehicle: onVehicleDataRefreshed(success)"});

  const auto start = std::chrono::system_clock::now() + 1h;
  const mobrix::Booking wanted(start, start + 24h, mobrix::Booking::TYPE::SHORT_TERM, "offline road", world.rental.vin,
                               std::nullopt, static_cast<float>(world.rental.baseAmount), std::nullopt, std::nullopt,
                               std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  road.add({"book the rental vehicle " + world.rental.vin, [&] { mobrix::LeaseManager::shared().createBooking(wanted); },
            "lease: onPaymentInitialised"});
  road.add({"the rider pays", [&] { payOnPage(log, leaseReports->paymentLink); }, "rider: paid on the payment page"});
  road.add({"payment status",
            [&] { mobrix::LeaseManager::shared().getPaymentStatus(leaseReports->orderId, leaseReports->bookingId); },
            "lease: onBookingSuccessful"});
  road.add({"start the booking", [&] { mobrix::LeaseManager::shared().startBooking(leaseReports->bookingId); },
            "lease: onBookingStarted"});
  road.add({"end the booking",
            [&] { mobrix::LeaseManager::shared().endBooking(world.rental.vin, leaseReports->bookingId); },
            "lease: onBookingEnded"});
  road.add({"disconnect", [&] { pnp->disconnect(); }, "vehicle: onConnectionStatusUpdate(disconnected)"});

  const bool taken = road.run();
  const bool asExpected = log.keys() == expectedRoad();
  std::printf("\n");
  if (taken && asExpected) {
    std::printf("The road was taken: %zu events, in the expected order.\n", log.keys().size());
    return 0;
  }
  if (!taken) std::printf("The road stopped: %s.\n", road.failure().c_str());
  if (!asExpected) {
    std::printf("The log differs from the expected road, which is:\n");
    for (const auto& key : expectedRoad()) std::printf("     %s\n", key.c_str());
  }
  return 1;
}
