// The sandbox's REST backends: authentication, bookings, payments, vehicle API and data feed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "mobrix/config.hpp"
#include "sandbox_state.hpp"

namespace mobrix::sandbox {

using nlohmann::json;
using detail::BookingRecord;
using detail::envelope;
using detail::notFound;

namespace {

// Empty segments are skipped: "/users//booking/b1/" gives ["users", "booking", "b1"], and "/"
// gives an empty list.
std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < path.size()) {
    if (path[at] == '/') {
      ++at;
      continue;
    }
    const std::size_t end = path.find('/', at);
    out.push_back(path.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? path.size() : end;
  }
  return out;
}

bool fixedTokenSent(const RecordedRequest& request) {
  // Only the first "token" header is compared against the fixed request token.
  return request.header("token").value_or("") == detail::kRequestToken;
}

// A count from the query ("first", "skip"); `fallback` when absent or not a number.
long long queryCount(const RecordedRequest& request, std::string_view name, long long fallback) {
  const auto text = request.queryValue(name);
  if (!text || text->empty()) return fallback;
  long long value = 0;
  // sscanf reads a leading number, so "12abc" gives 12. Text that starts with no number, and
  // negative values, fall back.
  if (std::sscanf(text->c_str(), "%lld", &value) != 1 || value < 0) return fallback;
  return value;
}

// A missing member, a non-string member (null included) or a body that is not an object all give
// nullopt. The update handler relies on this to treat null as "leave unchanged".
std::optional<std::string> textMember(const std::optional<json>& body, const char* key) {
  if (!body || !body->is_object()) return std::nullopt;
  auto it = body->find(key);
  if (it == body->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

json orNull(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// openId repeats the UID, and company, unionId and id_token are always null.
json loginUser(const FixtureUser& user) {
  return {{"id", user.id},
          {"lastName", user.lastName},
          {"firstName", user.firstName},
          {"phone", user.phone},
          {"permissions", user.permissions},
          {"firebase", {{"uid", user.uid}}},
          {"company", nullptr},
          {"unionId", nullptr},
          {"address", user.address},
          {"openId", user.uid},
          {"id_token", nullptr},
          {"email", user.email},
          {"status", "ACTIVE"}};
}

ScriptedAnswer loginAnswer(const FixtureUser& user, const std::string& token, const std::string& message) {
  return envelope(200, message, {{"token", token}, {"user", loginUser(user)}});
}

// An answer with only status and message, as the authentication backend refuses: the SDK cannot
// decode it (its login answers need "data"), and reports the decoding failure.
ScriptedAnswer bareRefusal(int status, const std::string& message) {
  return ScriptedAnswer::json(status, {{"status", status}, {"message", message}});
}

// Two decimals are always shown: 1234.5 gives "1234.50".
std::string money(double amount) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", amount);
  return text;
}

// These statuses hold the vehicle. ENDED, TERMINATED and TERMINATED_FAILED_PAYMENT release it.
bool isOpen(const BookingRecord& b) {
  return b.status == "PENDING_PAYMENT" || b.status == "PAYMENT_INITIALISED" || b.status == "BOOKED" ||
         b.status == "ACTIVE";
}

}  // namespace

// ---------------- authentication ----------------

ScriptedAnswer detail::SandboxState::authentication(const RecordedRequest& request) {
  // Only POST is served here. The body is parsed before the lock is taken, since parsing touches
  // no shared state.
  if (request.method != "POST") return notFound(request);
  const auto body = request.jsonBody();
  std::lock_guard lock(mutex);
  if (request.path == "/user/login/open") {
    const auto uid = textMember(body, "UID");
    if (!uid || uid->empty()) return bareRefusal(400, "UID is required");
    for (const FixtureUser& user : users)
      if (user.uid == *uid) {
        // The login records the user's bearer token in tokens, mapped to the user id, before
        // answering. The token handed back is the user's fixed bearer token.
        tokens[user.bearerToken] = user.id;
        return loginAnswer(user, user.bearerToken, "Login successful");
      }
    return bareRefusal(404, "No user with this UID");
  }
  if (request.path == "/user/register/open") {
    const auto uid = textMember(body, "UID");
    const auto firstName = textMember(body, "firstName");
    const auto lastName = textMember(body, "lastName");
    const auto address = textMember(body, "address");
    // Only the UID must be non-empty; the names and address may be empty strings as long as they
    // are strings.
    if (!uid || uid->empty() || !firstName || !lastName || !address)
      return bareRefusal(400, "firstName, lastName, address and UID are required");
    for (const FixtureUser& user : users)
      if (user.uid == *uid) return bareRefusal(409, "A user with this UID exists");
    FixtureUser user;
    user.uid = *uid;
    user.id = newId("user");
    user.firstName = *firstName;
    user.lastName = *lastName;
    user.address = *address;
    // The token is derived from the new id, so each registered user gets a distinct one.
    user.bearerToken = "sandbox-bearer-" + user.id;
    user.permissions = {"RIDER"};
    users.push_back(user);
    tokens[user.bearerToken] = user.id;
    return loginAnswer(user, user.bearerToken, "Registration successful");
  }
  if (request.path == "/user/update") {
    FixtureUser* found = caller(request);
    if (!found) return bareRefusal(401, "Unauthorized");
    FixtureUser& user = *found;
    // A member sent as null leaves the field as it is.
    if (auto v = textMember(body, "firstName")) user.firstName = *v;
    if (auto v = textMember(body, "lastName")) user.lastName = *v;
    if (auto v = textMember(body, "address")) user.address = *v;
    if (auto v = textMember(body, "email")) user.email = *v;
    if (auto v = textMember(body, "phone")) user.phone = *v;
    // fixture.user is held separately from the users list, so it is refreshed when the fixture's
    // own user is the one updated.
    if (fixture.user.id == user.id) fixture.user = user;
    return loginAnswer(user, user.bearerToken, "User updated");
  }
  return notFound(request);
}

// ---------------- bookings ----------------

namespace {

json bookingDetails(const BookingRecord& b, const detail::SandboxState& state) {
  // asset and leasor come from the fixture's rental offer, not from the booking. startOdo and
  // endOdo both read the current snapshot odometer.
  json out = {{"_id", b.id},
              {"vin", b.vin},
              {"asset", state.fixture.rental.vehicleId},
              {"leasee", b.leasee},
              {"leasor", state.fixture.rental.leasorCompanyId},
              {"type", b.type},
              {"bookingTime", b.bookingTime},
              {"startTime", b.startTime},
              {"endTime", b.endTime},
              {"createdAt", b.createdAt},
              {"updatedAt", b.updatedAt},
              {"status", b.status},
              {"trips", json::array()},
              {"bookingData", {{"startOdo", state.fixture.snapshot.odometer}, {"endOdo", state.fixture.snapshot.odometer}}},
              {"__v", b.version}};
  if (b.priceInfo) out["priceInfo"] = *b.priceInfo;
  if (b.returnTime) out["returnTime"] = *b.returnTime;
  if (b.orderId) {
    out["orderId"] = *b.orderId;
    // An orderId with no matching order, or one not yet paid, is reported as ACTIVE. The link
    // leads to the payments backend's /pay/ page, and a GET there pays the order.
    auto order = state.orders.find(*b.orderId);
    const bool paid = order != state.orders.end() && order->second.paid;
    out["orderDetails"] = {{"status", paid ? "PAID" : "ACTIVE"},
                           {"paymentLink", state.paymentsOrigin + "/pay/" + *b.orderId}};
  }
  return out;
}

json rentalPricing(const FixtureRentalOffer& offer) {
  // A single pricing entry, with amountPayable and minimumPayableAmount both equal to the base
  // amount.
  return json::array({{{"status", "ACTIVE"},
                       {"baseAmount", offer.baseAmount},
                       {"costPerUnit", offer.costPerUnit},
                       {"amountPayable", offer.baseAmount},
                       {"id", offer.pricingId},
                       {"unit", offer.pricingUnit},
                       {"minimumPayableAmount", offer.baseAmount},
                       {"updatedAt", "2026-01-05T10:00:00.000+0000"},
                       {"createdAt", "2026-01-05T10:00:00.000+0000"},
                       {"type", "RENTAL"},
                       {"name", offer.pricingName}}});
}

}  // namespace

ScriptedAnswer detail::SandboxState::bookingsBackend(const RecordedRequest& request) {
  // The body is parsed and the path split before the lock is taken. Every route below needs a
  // known caller.
  const auto body = request.jsonBody();
  const std::vector<std::string> path = segments(request.path);
  std::lock_guard lock(mutex);
  const FixtureUser* user = caller(request);
  if (!user) return envelope(401, "Unauthorized", json::object());
  const FixtureRentalOffer& offer = fixture.rental;
  // Any open booking of the offer's VIN, by any user, marks the vehicle as busy for everyone.
  const bool vehicleBusy = std::any_of(bookings.begin(), bookings.end(),
                                       [&](const BookingRecord& b) { return b.vin == offer.vin && isOpen(b); });

  // ---- rental vehicles ----
  if (!path.empty() && path[0] == "vehicles") {
    if (path.size() == 1 && request.method == "GET") {
      json vehicles = json::array();
      // The one vehicle appears only on the first page: skip=1 gives an empty list, while count
      // stays 1 either way.
      if (queryCount(request, "skip", 0) == 0 && queryCount(request, "first", 10) > 0)
        vehicles.push_back({{"isDeliverable", false},
                            {"updatedAt", "2026-01-05T10:00:00.000+0000"},
                            {"isHealthy", true},
                            {"rentalStatus", vehicleBusy ? "BOOKED" : "AVAILABLE"},
                            {"id", offer.vehicleId},
                            {"lastMarkedLatitude", offer.latitude},
                            {"status", "ACTIVE"},
                            {"vin", offer.vin},
                            {"createdAt", "2026-01-05T10:00:00.000+0000"},
                            {"lastMarkedLongitude", offer.longitude},
                            {"modelTag", offer.modelTag}});
      return envelope(200, "Vehicles", {{"vehicles", vehicles}, {"count", 1}});
    }
    // Only the fixture offer's VIN is known; any other VIN gets 404.
    if (path.size() < 2 || path[1] != offer.vin) return envelope(404, "Vehicle not found", json::object());
    if (path.size() == 2 && request.method == "GET")
      return envelope(200, "Vehicle",
                      {{"id", offer.vehicleId},
                       {"isDeliverable", false},
                       {"updatedAt", "2026-01-05T10:00:00.000+0000"},
                       {"lastMarkedLatitude", offer.latitude},
                       {"vin", offer.vin},
                       {"modelTag", offer.modelTag},
                       {"rentalStatus", vehicleBusy ? "BOOKED" : "AVAILABLE"},
                       {"isHealthy", true},
                       {"lastMarkedLongitude", offer.longitude},
                       {"pricingInfo", rentalPricing(offer)},
                       {"createdAt", "2026-01-05T10:00:00.000+0000"},
                       {"status", "ACTIVE"}});
    if (path.size() == 3 && request.method == "POST" && (path[2] == "lock" || path[2] == "unlock")) {
      // Locking or unlocking needs the caller's own ACTIVE booking of the vehicle. The state is
      // kept in rentalLocked, which ending a booking checks.
      const bool rides = std::any_of(bookings.begin(), bookings.end(), [&](const BookingRecord& b) {
        return b.vin == offer.vin && b.leasee == user->id && b.status == "ACTIVE";
      });
      // The rental lock and unlock answer in the vehicle-command shape, "data" unexamined.
      if (!rides)
        return ScriptedAnswer::json(
            403, {{"data", json::object()}, {"message", "No active booking of this vehicle"}, {"status", 403}});
      const bool lock = path[2] == "lock";
      rentalLocked[offer.vin] = lock;
      return ScriptedAnswer::json(
          200, {{"data", json::object()}, {"message", lock ? "Vehicle locked" : "Vehicle unlocked"}, {"status", 200}});
    }
    return notFound(request);
  }

  if (path.size() < 2 || path[0] != "users") return notFound(request);

  // ---- bookings ----
  if (path[1] == "bookings" && path.size() == 2 && request.method == "GET") {
    json list = json::array();
    const long long first = queryCount(request, "first", 10);
    long long skip = queryCount(request, "skip", 0);
    long long count = 0;
    for (const BookingRecord& b : bookings) {
      if (b.leasee != user->id) continue;
      ++count;
      if (skip > 0) {
        --skip;
        continue;
      }
      if (static_cast<long long>(list.size()) < first) list.push_back(bookingDetails(b, *this));
    }
    return envelope(200, "Bookings", {{"bookings", list}, {"count", count}});
  }
  if (path[1] != "booking" || path.size() < 3) return notFound(request);

  if (path.size() == 3 && path[2] == "create" && request.method == "POST") {
    const auto vin = textMember(body, "vin");
    const auto startTime = textMember(body, "startTime");
    const auto endTime = textMember(body, "endTime");
    const auto type = textMember(body, "type");
    // amount must be a JSON number. A numeric string fails this check and gets the 400 answer.
    const bool amountGiven = body && body->is_object() && body->contains("amount") && body->at("amount").is_number();
    if (!vin || !startTime || !endTime || !type || !amountGiven)
      return envelope(400, "vin, amount, startTime, endTime and type are required", json::object());
    if (*vin != offer.vin) return envelope(404, "Vehicle not found", json::object());
    // Creation is refused while the vehicle has any open booking, even one held by the same
    // caller.
    if (vehicleBusy) return envelope(409, "Vehicle is not available", json::object());
    BookingRecord b;
    b.id = newId("booking");
    b.vin = *vin;
    b.leasee = user->id;
    b.type = *type;
    b.startTime = *startTime;
    b.endTime = *endTime;
    b.bookingTime = b.createdAt = b.updatedAt = detail::nowText();
    b.status = "PENDING_PAYMENT";
    b.remarks = textMember(body, "remarks").value_or("");
    b.stage = textMember(body, "stage").value_or("");
    // priceInfo is kept only when sent as a string. bookingDetails adds it only when present.
    b.priceInfo = textMember(body, "priceInfo");
    // body is known to be an object holding a numeric amount here, since amountGiven checked both.
    b.amount = body->at("amount").get<double>();
    bookings.push_back(b);
    return envelope(200, "Booking created", bookingDetails(b, *this));
  }

  // A booking held by another user answers 404, the same as an unknown id.
  BookingRecord* b = booking(path[2]);
  if (!b || b->leasee != user->id) return envelope(404, "Booking not found", json::object());
  // Every transition sets the status, stamps updatedAt, bumps the version, and returns the
  // refreshed details.
  auto changed = [&](const std::string& status, const std::string& message) {
    b->status = status;
    b->updatedAt = detail::nowText();
    ++b->version;
    return envelope(200, message, bookingDetails(*b, *this));
  };
  auto wrongState = [&] { return envelope(409, "Booking is " + b->status, json::object()); };

  if (path.size() == 3 && request.method == "GET") {
    // The amount is rounded half away from zero to a whole number: 149.5 gives 150.
    return envelope(200, "Booking",
                    {{"amount", std::llround(b->amount)},
                     {"bookingDetails", bookingDetails(*b, *this)},
                     {"leasor", {{"company", {{"id", offer.leasorCompanyId}, {"name", offer.leasorCompanyName}}},
                                 {"id", offer.leasorCompanyId},
                                 {"type", "COMPANY"}}},
                     {"leasee", {{"id", user->id},
                                 {"type", "USER"},
                                 {"user", {{"firstName", user->firstName},
                                           {"id", user->id},
                                           {"email", user->email},
                                           {"phone", user->phone}}}}},
                     {"asset", {{"vehicle", {{"vin", offer.vin}, {"id", offer.vehicleId}, {"status", "ACTIVE"}}},
                                {"id", offer.vehicleId},
                                {"type", "VEHICLE"}}}});
  }
  if (request.method != "POST") return notFound(request);
  const std::string& action = path.size() == 4 ? path[3] : std::string();
  // The flow runs PENDING_PAYMENT, then init to PAYMENT_INITIALISED, then confirm after payment to
  // BOOKED, then start to ACTIVE, then end to ENDED. Cancel and fail move a booking that has not
  // started to TERMINATED or TERMINATED_FAILED_PAYMENT.
  if (path.size() == 4 && action == "start") {
    if (b->status != "BOOKED") return wrongState();
    return changed("ACTIVE", "Booking started");
  }
  if (path.size() == 4 && action == "end") {
    if (b->status != "ACTIVE") return wrongState();
    // operator[] inserts false for a VIN that was never locked, so such a vehicle counts as
    // unlocked.
    if (!rentalLocked[b->vin]) return envelope(409, "Lock the vehicle before ending the booking", json::object());
    b->returnTime = detail::nowText();
    return changed("ENDED", "Booking ended");
  }
  if (path.size() == 4 && action == "cancel") {
    if (b->status != "PENDING_PAYMENT" && b->status != "PAYMENT_INITIALISED" && b->status != "BOOKED")
      return wrongState();
    return changed("TERMINATED", "Booking cancelled");
  }
  if (path.size() == 5 && path[3] == "payment") {
    const bool awaitsPayment = b->status == "PENDING_PAYMENT" || b->status == "PAYMENT_INITIALISED";
    // Init is allowed again from PAYMENT_INITIALISED. Each call makes a new order, and the
    // booking's orderId moves to the newest one.
    if (path[4] == "init") {
      if (!awaitsPayment) return wrongState();
      detail::OrderRecord order;
      order.id = newId("order");
      order.bookingId = b->id;
      order.amount = b->amount;
      order.createdAt = detail::nowText();
      orders[order.id] = order;
      b->orderId = order.id;
      return changed("PAYMENT_INITIALISED", "Payment initialised");
    }
    if (path[4] == "confirm") {
      const auto orderId = textMember(body, "paymentOrderId");
      auto order = orderId ? orders.find(*orderId) : orders.end();
      // The order must exist and belong to this booking; a paymentOrderId that is missing or not a
      // string counts as not found.
      if (order == orders.end() || order->second.bookingId != b->id)
        return envelope(404, "Payment order not found", json::object());
      if (!order->second.paid) return envelope(402, "Payment not received", json::object());
      // A confirm repeated on a BOOKED booking answers 200 without another transition, leaving its
      // version unchanged.
      if (b->status == "BOOKED") return envelope(200, "Payment confirmed", bookingDetails(*b, *this));
      if (!awaitsPayment) return wrongState();
      return changed("BOOKED", "Payment confirmed");
    }
    if (path[4] == "fail") {
      if (!awaitsPayment) return wrongState();
      return changed("TERMINATED_FAILED_PAYMENT", "Payment failed");
    }
  }
  return notFound(request);
}

// ---------------- payments ----------------

ScriptedAnswer detail::SandboxState::paymentsBackend(const RecordedRequest& request) {
  const std::vector<std::string> path = segments(request.path);
  std::lock_guard lock(mutex);
  // The payment page of an order: visiting it pays.
  if (request.method == "GET" && path.size() == 2 && path[0] == "pay") {
    auto order = orders.find(path[1]);
    if (order == orders.end()) return ScriptedAnswer::text(404, "No such payment order.\n");
    order->second.paid = true;
    return ScriptedAnswer::text(200, "Paid " + money(order->second.amount) + " INR for booking " +
                                         order->second.bookingId + ".\n");
  }
  if (request.method != "POST" || request.path != "/v1/payments/orders/cashfree/orderstatus") return notFound(request);
  // A new trace id is made for each order-status request, errors included.
  const std::string traceId = newId("trace");
  auto answer = [&](int status, const std::string& message, json details) {
    return ScriptedAnswer::json(status == 200 ? 200 : status, {{"status", status},
                                                               {"details", std::move(details)},
                                                               {"message", message},
                                                               {"traceId", traceId}});
  };
  if (!caller(request)) return answer(401, "Unauthorized", json::object());
  const auto orderId = textMember(request.jsonBody(), "orderId");
  auto order = orderId ? orders.find(*orderId) : orders.end();
  if (order == orders.end()) return answer(404, "Order not found", json::object());
  const detail::OrderRecord& o = order->second;
  // A paid order reports PAID, SUCCESS and UPI, with its creation time as txTime. An unpaid one
  // reports ACTIVE and PENDING, with null txTime and null paymentMode.
  return answer(200, "Order status",
                {{"orderId", o.id},
                 {"orderDetails", {{"orderStatus", o.paid ? "PAID" : "ACTIVE"},
                                   {"orderAmount", money(o.amount)},
                                   {"orderExpiryTime", "2099-12-31T23:59:59+05:30"},
                                   {"status", "OK"},
                                   {"txStatus", o.paid ? "SUCCESS" : "PENDING"},
                                   {"txTime", o.paid ? json(o.createdAt) : json(nullptr)},
                                   {"txMsg", o.paid ? "Transaction successful" : "Awaiting payment"},
                                   {"paymentMode", o.paid ? json("UPI") : json(nullptr)},
                                   {"orderCurrency", "INR"}}}});
}

// ---------------- vehicle API ----------------

ScriptedAnswer detail::SandboxState::vehicleApi(const RecordedRequest& request) {
  const std::vector<std::string> path = segments(request.path);
  // Only POST /v2/vehicles/<vin>/exec is served.
  if (request.method != "POST" || path.size() != 4 || path[0] != "v2" || path[1] != "vehicles" || path[3] != "exec")
    return notFound(request);
  auto answer = [](int status, const std::string& message, std::optional<std::string> data) {
    return ScriptedAnswer::json(status, {{"data", orNull(data)}, {"message", message}, {"status", status}});
  };
  const auto body = request.jsonBody();
  // A unique_lock is used because the lock is released before the listener is called.
  std::unique_lock lock(mutex);
  // Both the fixed "token" header and a known caller are required.
  if (!fixedTokenSent(request) || !caller(request)) return answer(401, "Unauthorized", "Unauthorized");
  const FixtureVehicle* vehicle = vehicleByVin(path[2]);
  if (!vehicle || !vehicle->device) return answer(404, "Not Found", "Vehicle not found");
  const auto command = textMember(body, "command");
  const auto pin = textMember(body, "pin");
  if (!command || (*command != "LOCK" && *command != "UNLOCK" && *command != "FIND"))
    return answer(400, "Bad Request", "Unknown command");
  // A device with no PIN refuses every PIN.
  if (!pin || !vehicle->device->pin || *pin != *vehicle->device->pin) return answer(403, "Forbidden", "Wrong PIN");
  // The first queued refusal whose command matches, where an empty command matches any, is used
  // once and removed. It is copied before erase destroys it, and the function returns at once, so
  // the invalidated iterator is never advanced.
  for (auto it = refusals.begin(); it != refusals.end(); ++it)
    if (it->command.empty() || it->command == *command) {
      const VehicleCommandRefusal refusal = *it;
      refusals.erase(it);
      return answer(refusal.status, "Refused", refusal.data);
    }
  // A command is recorded as obeyed only when no refusal applied.
  obeyed[vehicle->vin].push_back(*command);
  // The listener and VIN are copied and the lock is released, so the listener runs without the
  // state's mutex held.
  const Sandbox::ObeyedCommandListener listener = obeyedListener;
  const std::string vin = vehicle->vin;
  lock.unlock();
  if (listener) listener(vin, *command);
  return answer(200, "OK", *command + " sent to the vehicle");
}

// ---------------- data feed ----------------

ScriptedAnswer detail::SandboxState::dataFeed(const RecordedRequest& request) {
  if (request.method != "GET" || request.path != "/v2/vehicleSnapshot") return notFound(request);
  std::lock_guard lock(mutex);
  if (!fixedTokenSent(request) || !caller(request))
    return ScriptedAnswer::json(401, {{"status", 401}, {"data", json::object()}});
  // The VIN comes from the query string, not from the path.
  const std::string vin = request.queryValue("vin").value_or("");
  if (!vehicleByVin(vin)) return ScriptedAnswer::json(404, {{"status", 404}, {"data", json::object()}});
  // Every known VIN gets the same fixture snapshot. Only the vin and terminalID fields differ
  // between vehicles.
  const FixtureSnapshot& s = fixture.snapshot;
  // terminalID is empty text for a vehicle that has no device.
  const std::string terminal = vehicleByVin(vin)->device ? vehicleByVin(vin)->device->deviceId : std::string();
  // Each section gets the same type, timestamp, terminalID and vin fields, added to its own
  // values.
  auto part = [&](const char* type, json fields) {
    fields["type"] = type;
    fields["timestamp"] = s.timestamp;
    fields["terminalID"] = terminal;
    fields["vin"] = vin;
    return fields;
  };
  return ScriptedAnswer::json(
      200, {{"status", 200},
            {"data",
             {{"vin", vin},
              {"ignition", part("IGNITION", {{"ignition", 0}, {"movement", 0}, {"tripId", 0}})},
              {"battery", part("BATTERY", {{"batteryVoltageAdc", s.batteryVoltage},
                                           {"batteryCurrent", 0.0},
                                           {"deviceBatteryVoltage", 4.1},
                                           {"batterySOC", s.batterySOC},
                                           {"batterySOH", 97.0}})},
              {"uart", part("UART", {{"firmware", "MC-1.8"},
                                     {"wheelRpm", 0.0},
                                     {"throttle", 0},
                                     {"batteryVoltage", s.batteryVoltage},
                                     {"odometer", s.odometer},
                                     {"mode", 2},
                                     {"isParkingStatus", true},
                                     {"isChargingStatus", false},
                                     {"isHeadlight", false},
                                     {"speedLimit", 45},
                                     {"isIgnition", false},
                                     {"tripId", ""}})},
              {"location", part("LOCATION", {{"latitude", s.latitude},
                                             {"longitude", s.longitude},
                                             {"altitude", 920.0},
                                             {"satellites", 9},
                                             {"gpsSpeed", s.gpsSpeed}})},
              {"alarm", part("ALARM", {{"isTowing", 0},
                                       {"isCrashDetection", 0},
                                       {"isBatteryUnplug", 0},
                                       {"isDeviceBatteryLow", 0},
                                       {"isWheel", 0},
                                       {"isVibration", 0}})}}}});
}

}  // namespace mobrix::sandbox
