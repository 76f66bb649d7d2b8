// The sandbox: every backend the SDK talks to, answering from a small fixture, plus a simulated
// Bluetooth central with the virtual box of the fixture's Tbit vehicle. A host (or a test) runs the
// SDK's real flows against it with no network and no hardware.
//
// How the SDK reaches it. The sandbox listens on 127.0.0.1 under the name "localhost", one TLS
// listener per backend (GraphQL, authentication, bookings, payments, vehicle API, data feed), and
// writes the certificate of its throw-away CA to caBundlePath(). The SDK's hosts are build
// settings: build it with MOBRIX_SANDBOX_PORT_BASE=<base> (or each MOBRIX_*_HOST and
// MOBRIX_GRAPHQL_URL set to https://localhost:<port>), start the sandbox, which listens on those
// ports (Sandbox::configuredPorts() reads them back from the build), and trust its CA the way
// Linux programs do, with SSL_CERT_FILE=<caBundlePath()> set before the first request. Beside an
// SDK built for other hosts the sandbox refuses to start (SandboxError), rather than let every
// request fail later. The sandbox uses no test hook of the SDK.
//
// What it answers (wire shapes as the SDK decodes them):
//   authentication  POST /user/login/open, /user/register/open, /user/update
//   GraphQL         POST / : device.get, vehicles.get, vehicles.getAll, vehicles.verifyPin,
//                   device.setPin (any document selecting from them; the answer holds exactly
//                   the fields the document selects, every non-null field filled)
//   bookings        GET /vehicles, /vehicles/{vin}, /users/bookings, /users/booking/{id};
//                   POST /vehicles/{vin}/lock|unlock, /users/booking/create,
//                   /users/booking/{id}/start|end|cancel, /users/booking/{id}/payment/init|
//                   confirm|fail
//   payments        POST /v1/payments/orders/cashfree/orderstatus; GET /pay/{orderId} is the
//                   payment page (visiting it pays the order)
//   vehicle API     POST /v2/vehicles/{vin}/exec with "LOCK", "UNLOCK" or "FIND" and the PIN
//   data feed       GET /v2/vehicleSnapshot?vin=...
// Token-bearing requests need "Authorization: Bearer <token>" of a user the sandbox knows (the
// fixture user's token, valid from the start, or one a registration issued); the GraphQL,
// vehicle-command and data-feed requests also need the SDK's fixed "token" value. A refused
// request gets the backend's 401 answer.
//
// Threads: the listeners answer on threads of their own; the scripting and state calls below are
// safe from any thread. The central and the box run on the SDK's main queue like every central,
// and refuseNextBoxLock/Unlock must be called there too.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mobrix/platform/ble_central.hpp"
#include "mobrix/sandbox/fixture.hpp"
#include "mobrix/sandbox/loopback_backend.hpp"
#include "mobrix/sandbox/sandbox_error.hpp"
#include "mobrix/sandbox/simulated_central.hpp"
#include "mobrix/sandbox/virtual_box.hpp"

namespace mobrix::sandbox {

namespace detail {
struct SandboxState;
}

enum class Backend { graphql, authentication, bookings, payments, vehicleApi, dataFeed };
inline constexpr std::array<Backend, 6> kBackends = {Backend::graphql,  Backend::authentication,
                                                     Backend::bookings, Backend::payments,
                                                     Backend::vehicleApi, Backend::dataFeed};

// "graphql", "authentication", "bookings", "payments", "vehicle-api", "data-feed": the name of
// the backend's listener (RecordedRequest::host).
std::string_view backendName(Backend backend);

// The origins this build of the SDK sends the backend's requests to (the production and the
// development host where the backend has both), from its build settings.
std::vector<std::string> configuredOrigins(Backend backend);

// One answer the vehicle API gives instead of obeying (see Sandbox::refuseNextVehicleCommand).
struct VehicleCommandRefusal {
  std::string command;  // "LOCK", "UNLOCK", "FIND"; empty: whichever comes next
  int status = 403;
  std::optional<std::string> data;  // the answer's "data" text, the SDK's error text
};

class Sandbox {
 public:
  struct Options {
    Fixture fixture = Fixture::standard();
    // The port of each backend's listener. A backend left out listens on the port this build of
    // the SDK sends its requests to (configuredPorts()), or, with requireSdkHosts off, on a free
    // port the system picks. A port that is taken fails the construction with a SandboxError
    // naming it.
    std::map<Backend, int> ports;
    // Where the CA certificate is written; empty: ca.pem in a fresh private temporary folder that
    // goes with the sandbox.
    std::filesystem::path caFile;
    // On: the sandbox starts only where the SDK beside it sends its requests. A backend whose
    // configured hosts are not https://localhost:<port> (or whose port differs from the one given
    // in `ports`) fails the construction with a SandboxError that names the backend and its host
    // and says how to build the SDK for the sandbox (-DMOBRIX_SANDBOX_PORT_BASE). Off: for a
    // program that reaches the listeners its own way (origin(), or a host mapping of its own).
    bool requireSdkHosts = true;
  };

  // The ports at which this build of the SDK expects each backend on this machine: a backend all
  // of whose configured origins are https://localhost:<port> with one port. Backends pointed
  // elsewhere are left out (a build with the placeholder hosts gives an empty map).
  static std::map<Backend, int> configuredPorts();

  // With the default options: on the ports of configuredPorts(), and only when this build of the
  // SDK points every backend at them.
  Sandbox();
  explicit Sandbox(Options options);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  int port(Backend backend) const;
  // "https://localhost:<port>".
  std::string origin(Backend backend) const;
  const std::string& caBundlePath() const;
  // The fixture the sandbox started from (set-PIN and registrations change what it serves, not
  // this).
  const Fixture& fixture() const;

  // ---- Bluetooth ----
  // A central hosting the Tbit vehicle's virtual box (its device number and connect key are the
  // fixture's). Install it for the SDK with SimulatedCentral::install(sandbox.central()).
  const std::shared_ptr<SimulatedCentral>& central() const;
  const std::shared_ptr<VirtualBox>& tbitBox() const;
  // The box answers the next lock (unlock) command with a refusal, which the stack reports as
  // -3001; later ones are obeyed again. Main queue only.
  void refuseNextBoxLock();
  void refuseNextBoxUnlock();

  // ---- scripting the backends ----
  // The vehicle API answers the next command that matches with the refusal instead of obeying.
  // Refusals queue up and are used in order.
  void refuseNextVehicleCommand(VehicleCommandRefusal refusal);
  // The rider paid the payment order (what visiting its payment page does). False for an order
  // the sandbox never made.
  bool payOrder(const std::string& orderId);

  // ---- state ----
  // The PIN the vehicle's device has now (set-PIN changes it).
  std::optional<std::string> pinOf(const std::string& vin) const;
  // The commands the vehicle API obeyed, in order ("LOCK", "UNLOCK", "FIND"), for one VIN.
  std::vector<std::string> obeyedCommands(const std::string& vin) const;
  // Hears each command the vehicle API obeys, on a listener's thread, before the answer leaves:
  // posted to the SDK's main queue, it runs there before the SDK's completion of that command.
  // One listener at a time (an empty function removes it); it must not call the sandbox.
  using ObeyedCommandListener = std::function<void(const std::string& vin, const std::string& command)>;
  void onObeyedCommand(ObeyedCommandListener listener);
  // The status of a booking ("PENDING_PAYMENT", "BOOKED", "ACTIVE", ...); nullopt when unknown.
  std::optional<std::string> bookingStatus(const std::string& bookingId) const;

  // The listeners: every request they received, and routes of a test's own that win over the
  // sandbox's answers (listener names are backendName()).
  LoopbackBackend& backend();
  const LoopbackBackend& backend() const;

 private:
  Fixture initialFixture_;
  std::shared_ptr<detail::SandboxState> state_;
  std::unique_ptr<LoopbackBackend> backend_;
  std::shared_ptr<SimulatedCentral> central_;
  std::shared_ptr<VirtualBox> tbitBox_;
};

}  // namespace mobrix::sandbox
