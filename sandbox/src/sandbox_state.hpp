// What the sandbox's backends know and remember, shared by the answers of every listener. Every
// member but the box refusals is guarded by `mutex`: the listeners answer on threads of their own.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "mobrix/sandbox/sandbox.hpp"

namespace mobrix::sandbox {

namespace detail {

// The SDK's fixed request token, which GraphQL, vehicle-command and data-feed requests carry as
// "token" (MOBRIX_REQUEST_TOKEN of the build the sandbox comes from).
inline constexpr const char* kRequestToken = MOBRIX_SANDBOX_REQUEST_TOKEN;

struct BookingRecord {
  std::string id;
  std::string vin;
  std::string leasee;  // user id
  std::string type;
  std::string startTime;
  std::string endTime;
  std::string bookingTime;
  std::string createdAt;
  std::string updatedAt;
  std::string status;
  std::string remarks;
  std::string stage;
  std::optional<std::string> priceInfo;
  std::optional<std::string> returnTime;
  std::optional<std::string> orderId;
  double amount = 0;
  long long version = 0;
};

struct OrderRecord {
  std::string id;
  std::string bookingId;
  double amount = 0;
  std::string createdAt;
  bool paid = false;
};

// "yyyy-MM-dd'T'HH:mm:ss.SSS+0000" of the current time, the bookings backend's date form.
std::string nowText();

// The backend's answers in the shapes the SDK decodes.
ScriptedAnswer envelope(int status, const std::string& message, nlohmann::json data);
ScriptedAnswer notFound(const RecordedRequest& request);

}  // namespace detail

namespace detail {

struct SandboxState {
  mutable std::mutex mutex;
  Fixture fixture;  // the world as it is now (set-PIN changes PINs)
  std::vector<FixtureUser> users;
  std::map<std::string, std::string> tokens;  // bearer token -> user id
  std::vector<detail::BookingRecord> bookings;
  std::map<std::string, detail::OrderRecord> orders;
  std::map<std::string, bool> rentalLocked;  // VIN -> locked
  std::deque<VehicleCommandRefusal> refusals;
  std::map<std::string, std::vector<std::string>> obeyed;  // VIN -> commands
  Sandbox::ObeyedCommandListener obeyedListener;
  int nextId = 1;
  std::string paymentsOrigin;

  // Main queue only: refusals the virtual box still has to give, by control key.
  std::map<std::uint8_t, int> boxRefusals;

  explicit SandboxState(Fixture initial);

  // The answer of one listener; each takes the lock itself.
  ScriptedAnswer answer(Backend backend, const RecordedRequest& request);

  // ---- under the lock ----
  std::string newId(std::string_view prefix);
  // The user a request's bearer token stands for; nullptr when the token is unknown or missing.
  FixtureUser* caller(const RecordedRequest& request);
  FixtureVehicle* vehicleByVin(const std::string& vin);
  detail::BookingRecord* booking(const std::string& id);

  // ---- the backends (rest_answers.cpp, graphql_answers.cpp) ----
  ScriptedAnswer authentication(const RecordedRequest& request);
  ScriptedAnswer bookingsBackend(const RecordedRequest& request);
  ScriptedAnswer paymentsBackend(const RecordedRequest& request);
  ScriptedAnswer vehicleApi(const RecordedRequest& request);
  ScriptedAnswer dataFeed(const RecordedRequest& request);
  ScriptedAnswer graphql(const RecordedRequest& request);
};

}  // namespace detail
}  // namespace mobrix::sandbox
