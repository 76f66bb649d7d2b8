/*
 * Builds the sandbox: one TLS loopback listener per SDK backend, a shared SandboxState that
 * answers their requests, and a simulated BLE central holding one virtual box. The constructor
 * checks or picks the listener ports and names each listener's certificate. It then sends every
 * listener request through a fallback that finds the backend from the request's host and calls
 * SandboxState::answer. The listener fallback and the box handler hold the state only through weak
 * pointers, so it lives as long as the Sandbox. The public methods read or change that state under
 * its mutex, except the box refusal counters, which stay outside it.
 */
#include "mobrix/sandbox/sandbox.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "mobrix/config.hpp"
#include "sandbox_state.hpp"

namespace mobrix::sandbox {

using nlohmann::json;

namespace {

// The control command of the box protocol and the keys of lock and unlock in it.
constexpr std::uint8_t kControlCommand = 0x03;
constexpr std::uint8_t kLockKey = 0x01;
constexpr std::uint8_t kUnlockKey = 0x02;
// A control reply whose result byte is not 0 is a refusal; the stack reports -3000 minus it.
constexpr std::uint8_t kRefused = 0x01;

}  // namespace

// ---------------- shared helpers ----------------

namespace detail {

// Uses one clock reading. Whole seconds go through gmtime_r in UTC, and the milliseconds are the
// epoch count modulo 1000, so a reading 1234567 ms after the epoch ends in .567. The offset is
// always written as +0000 because the fields are UTC.
std::string nowText() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d+0000", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
  return text;
}

ScriptedAnswer envelope(int status, const std::string& message, json data) {
  return ScriptedAnswer::json(status, {{"status", status}, {"message", message}, {"data", std::move(data)}});
}

// The body names both method and path, for example "The sandbox has no GET /x.", with status 404
// in the body and as the HTTP code.
ScriptedAnswer notFound(const RecordedRequest& request) {
  return ScriptedAnswer::json(
      404, {{"status", 404}, {"message", "The sandbox has no " + request.method + " " + request.path + "."}});
}

}  // namespace detail

// ---------------- backends ----------------

std::string_view backendName(Backend backend) {
  // These names are also the listener names, and the fallback in the constructor matches
  // request.host against them, so renaming one here changes routing.
  switch (backend) {
    case Backend::graphql: return "graphql";
    case Backend::authentication: return "authentication";
    case Backend::bookings: return "bookings";
    case Backend::payments: return "payments";
    case Backend::vehicleApi: return "vehicle-api";
    case Backend::dataFeed: return "data-feed";
  }
  return "";
}

// Three backends have a production and a development host, so their lists hold two entries and the
// rest hold one.
std::vector<std::string> configuredOrigins(Backend backend) {
  switch (backend) {
    case Backend::graphql: return {config::kGraphQLUrl};
    case Backend::authentication: return {config::kAuthHostProduction, config::kAuthHostDevelopment};
    case Backend::bookings: return {config::kBookingsHostProduction, config::kBookingsHostDevelopment};
    case Backend::payments: return {config::kPaymentsHostProduction, config::kPaymentsHostDevelopment};
    case Backend::vehicleApi: return {config::kVehicleApiHost};
    case Backend::dataFeed: return {config::kDataFeedHost};
  }
  return {};
}

// ---------------- state ----------------

detail::SandboxState::SandboxState(Fixture initial) : fixture(std::move(initial)) {
  // The fixture's user is the only user at start, and its bearer token maps to its id, so caller()
  // recognises it from the first request.
  users.push_back(fixture.user);
  tokens[fixture.user.bearerToken] = fixture.user.id;
}

ScriptedAnswer detail::SandboxState::answer(Backend backend, const RecordedRequest& request) {
  switch (backend) {
    case Backend::graphql: return graphql(request);
    case Backend::authentication: return authentication(request);
    case Backend::bookings: return bookingsBackend(request);
    case Backend::payments: return paymentsBackend(request);
    case Backend::vehicleApi: return vehicleApi(request);
    case Backend::dataFeed: return dataFeed(request);
  }
  return detail::notFound(request);
}

// One counter serves every prefix and prints at least four digits: with nextId 7 and prefix "b"
// the result is "b-0007" and nextId becomes 8. Call it under the mutex.
std::string detail::SandboxState::newId(std::string_view prefix) {
  char number[16];
  std::snprintf(number, sizeof number, "%04d", nextId++);
  return std::string(prefix) + "-" + number;
}

// A missing header reads as an empty string and fails the prefix test. The pointer points into
// users and stays valid only until users changes size.
FixtureUser* detail::SandboxState::caller(const RecordedRequest& request) {
  const std::string authorization = request.header("Authorization").value_or("");
  constexpr std::string_view kBearer = "Bearer ";
  // The match is case-sensitive and needs the trailing space, so "bearer abc" or a bare "Bearer"
  // yields nullptr.
  if (authorization.compare(0, kBearer.size(), kBearer) != 0) return nullptr;
  auto token = tokens.find(authorization.substr(kBearer.size()));
  if (token == tokens.end()) return nullptr;
  for (FixtureUser& user : users)
    if (user.id == token->second) return &user;
  return nullptr;
}

// Only the fixture's three vehicles are searched, in this order. The pointer points into the live
// fixture, so changes made through it last for later answers.
FixtureVehicle* detail::SandboxState::vehicleByVin(const std::string& vin) {
  for (FixtureVehicle* v : {&fixture.tbitVehicle, &fixture.iconCoxVehicle, &fixture.rentalVehicle})
    if (v->vin == vin) return v;
  return nullptr;
}

// Linear search by id. The pointer points into the bookings vector and goes stale once a booking
// is added.
detail::BookingRecord* detail::SandboxState::booking(const std::string& id) {
  for (auto& b : bookings)
    if (b.id == id) return &b;
  return nullptr;
}

// ---------------- Sandbox ----------------

std::map<Backend, int> Sandbox::configuredPorts() {
  std::map<Backend, int> ports;
  for (Backend backend : kBackends) {
    std::optional<int> port;
    bool local = true;
    for (const std::string& origin : configuredOrigins(backend)) {
      const std::string host = LoopbackBackend::hostOf(origin);
      const auto named = LoopbackBackend::portOf(origin);
      if ((host != "localhost" && host != "127.0.0.1") || !named || (port && *port != *named)) local = false;
      port = named;
    }
    if (local && port) ports[backend] = *port;
  }
  return ports;
}

namespace {

// The port of each backend's listener. With requireSdkHosts, the ports the SDK sends its requests
// to, and a SandboxError where it sends them elsewhere: a sandbox nobody reaches would only let
// the host's first request fail far from the cause ("Could not resolve host").
std::map<Backend, int> listenerPorts(const Sandbox::Options& options) {
  // Without the check, the caller's ports are used as given.
  if (!options.requireSdkHosts) return options.ports;
  const std::map<Backend, int> sdk = Sandbox::configuredPorts();
  for (Backend backend : kBackends) {
    const std::string name(backendName(backend));
    const auto port = sdk.find(backend);
    if (port == sdk.end()) {
      std::vector<std::string> configured = configuredOrigins(backend);
      // std::unique drops only adjacent duplicates. That is enough here, where a production and a
      // development host given as the same string sit next to each other, so the message names
      // that host once.
      configured.erase(std::unique(configured.begin(), configured.end()), configured.end());
      std::string origins;
      for (const std::string& origin : configured) origins += (origins.empty() ? "" : " and ") + origin;
      throw SandboxError("This build of the Mobrix SDK is not built for the sandbox: it sends its " + name +
                         " requests to " + origins +
                         ", not to the sandbox on this machine. Build the SDK with "
                         "-DMOBRIX_SANDBOX_PORT_BASE=<port> (its backend hosts become https://localhost:<port+1> "
                         "to <port+6>), then start the sandbox again.");
    }
    // A port the caller asks for is accepted only when it equals the SDK's port, because the SDK
    // never connects anywhere else.
    const auto given = options.ports.find(backend);
    if (given != options.ports.end() && given->second != port->second)
      throw SandboxError("The Mobrix SDK sends its " + name + " requests to https://localhost:" +
                         std::to_string(port->second) + ", but the sandbox was asked to listen for them on port " +
                         std::to_string(given->second) + ". Leave the port to the sandbox, or build the SDK with "
                         "-DMOBRIX_SANDBOX_PORT_BASE=<port> for the ports you want.");
  }
  return sdk;
}

}  // namespace

Sandbox::Sandbox() : Sandbox(Options{}) {}

Sandbox::Sandbox(Options options)
    : initialFixture_(options.fixture), state_(std::make_shared<detail::SandboxState>(options.fixture)) {
  // Throws SandboxError before any listener exists when requireSdkHosts is set and the SDK build
  // does not point at localhost.
  const std::map<Backend, int> ports = listenerPorts(options);
  LoopbackBackend::Options listeners;
  listeners.caFile = options.caFile;
  for (Backend backend : kBackends) {
    LoopbackBackend::Listener listener;
    listener.name = std::string(backendName(backend));
    // Named "localhost" as a host program reaches it; the configured host names too, so that a
    // client which maps those hosts onto the listeners still passes the name check.
    listener.certificateNames = {"localhost"};
    for (const std::string& origin : configuredOrigins(backend)) {
      const std::string host = LoopbackBackend::hostOf(origin);
      if (!host.empty() && host != "localhost" &&
          std::find(listener.certificateNames.begin(), listener.certificateNames.end(), host) ==
              listener.certificateNames.end())
        listener.certificateNames.push_back(host);
    }
    // Backends missing from the map keep listener.port at its default.
    if (auto port = ports.find(backend); port != ports.end()) listener.port = port->second;
    listeners.listeners.push_back(std::move(listener));
  }
  backend_ = std::make_unique<LoopbackBackend>(std::move(listeners));
  // Set only after backend_ exists, because origin() reads the port from the listener.
  state_->paymentsOrigin = origin(Backend::payments);

  // The weak capture keeps the fallback from owning the state. Once the state is gone, requests
  // get LoopbackBackend's default answer.
  std::weak_ptr<detail::SandboxState> weak = state_;
  backend_->setFallback([weak](const RecordedRequest& request) {
    auto state = weak.lock();
    if (!state) return LoopbackBackend::defaultAnswer();
    // Each listener's requests reach the backend of the same name; any other host gets the 404
    // answer.
    for (Backend backend : kBackends)
      if (request.host == backendName(backend)) return state->answer(backend, request);
    return detail::notFound(request);
  });

  central_ = std::make_shared<SimulatedCentral>();
  VirtualBox::Config box;
  // If the fixture's tbit vehicle has no device, the box keeps VirtualBox::Config's defaults.
  if (state_->fixture.tbitVehicle.device) {
    box.deviceNumber = state_->fixture.tbitVehicle.device->deviceId;
    box.connectKey = state_->fixture.tbitVehicle.device->key.value_or("");
  }
  tbitBox_ = VirtualBox::make(box);
  // The box is captured weakly as well, so the handler it is given holds no strong reference back
  // to it.
  tbitBox_->on(kControlCommand, [weak, box = std::weak_ptr<VirtualBox>(tbitBox_)](const BoxRequest& request) {
    auto state = weak.lock();
    auto self = box.lock();
    if (!self) return BoxScript{};
    if (state) {
      // Example: two refuseNextBoxLock calls make the next two lock commands get a refusal reply
      // carrying the request's sequence id, and the third gets the box's default script. Keys with
      // no count always get the default.
      auto refusals = state->boxRefusals.find(request.key);
      if (refusals != state->boxRefusals.end() && refusals->second > 0) {
        --refusals->second;
        return VirtualBox::notifications(VirtualBox::replyFrame(
            request.sequenceId, {kControlCommand, 0x00, static_cast<std::uint8_t>(request.key | 0x80), 0x01, kRefused}));
      }
    }
    return self->defaultScript(request);
  });
  central_->addBox(tbitBox_);
}

Sandbox::~Sandbox() = default;

int Sandbox::port(Backend backend) const { return backend_->port(backendName(backend)); }

// Always https on localhost with the listener's actual port, whatever host the SDK was configured
// with.
std::string Sandbox::origin(Backend backend) const { return "https://localhost:" + std::to_string(port(backend)); }

const std::string& Sandbox::caBundlePath() const { return backend_->caBundlePath(); }

// The fixture as passed at construction. PINs changed through the backends show in pinOf, not
// here.
const Fixture& Sandbox::fixture() const { return initialFixture_; }

const std::shared_ptr<SimulatedCentral>& Sandbox::central() const { return central_; }

const std::shared_ptr<VirtualBox>& Sandbox::tbitBox() const { return tbitBox_; }

// The counter is changed without the mutex, as is the box handler that uses it up.
void Sandbox::refuseNextBoxLock() { ++state_->boxRefusals[kLockKey]; }

void Sandbox::refuseNextBoxUnlock() { ++state_->boxRefusals[kUnlockKey]; }

void Sandbox::refuseNextVehicleCommand(VehicleCommandRefusal refusal) {
  std::lock_guard lock(state_->mutex);
  state_->refusals.push_back(std::move(refusal));
}

// Returns false for an unknown order id. Paying an order that is already paid returns true again.
bool Sandbox::payOrder(const std::string& orderId) {
  std::lock_guard lock(state_->mutex);
  auto order = state_->orders.find(orderId);
  if (order == state_->orders.end()) return false;
  order->second.paid = true;
  return true;
}

// Reads the live fixture, so it reflects PINs set since construction. Returns nullopt for an
// unknown VIN or for a vehicle without a device.
std::optional<std::string> Sandbox::pinOf(const std::string& vin) const {
  std::lock_guard lock(state_->mutex);
  const FixtureVehicle* v = state_->vehicleByVin(vin);
  if (!v || !v->device) return std::nullopt;
  return v->device->pin;
}

// Returns a copy made under the lock, empty for a VIN with no recorded commands.
std::vector<std::string> Sandbox::obeyedCommands(const std::string& vin) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->obeyed.find(vin);
  return it == state_->obeyed.end() ? std::vector<std::string>{} : it->second;
}

void Sandbox::onObeyedCommand(ObeyedCommandListener listener) {
  std::lock_guard lock(state_->mutex);
  state_->obeyedListener = std::move(listener);
}

std::optional<std::string> Sandbox::bookingStatus(const std::string& bookingId) const {
  std::lock_guard lock(state_->mutex);
  const detail::BookingRecord* b = state_->booking(bookingId);
  if (!b) return std::nullopt;
  return b->status;
}

LoopbackBackend& Sandbox::backend() { return *backend_; }

const LoopbackBackend& Sandbox::backend() const { return *backend_; }

}  // namespace mobrix::sandbox
