/*
 * Builds the backend's URL templates and fills their placeholders. endpointURL joins a host,
 * chosen by the production flag, with a path that may hold {{name}} placeholders. endpoint caches
 * every template once, using the process-wide host choice. fillURL replaces placeholders only with
 * values that pass isSafeURLFillValue, and rejects the whole URL otherwise, so a value cannot add
 * a path segment or a query part.
 */
#include "mobrix/backend/internal/endpoints.hpp"

#include <array>

namespace mobrix {

namespace {

// The table size assumes that vehicleSnapshot is the last enumerator and that the enumerators run
// from zero without gaps; a new last endpoint must change this line.
constexpr std::size_t kEndpointCount = static_cast<std::size_t>(Endpoint::vehicleSnapshot) + 1;

std::string authOrigin(bool production) {
  return production ? config::kAuthHostProduction : config::kAuthHostDevelopment;
}
std::string bookingsOrigin(bool production) {
  return production ? config::kBookingsHostProduction : config::kBookingsHostDevelopment;
}
std::string paymentsOrigin(bool production) {
  return production ? config::kPaymentsHostProduction : config::kPaymentsHostDevelopment;
}
// The vehicle command host and the data feed host have no development variant, so the production
// flag does not affect them.
std::string vehicleApiBase() { return std::string(config::kVehicleApiHost) + "/v2/"; }
std::string dataFeedBase() { return std::string(config::kDataFeedHost) + "/"; }

// This is the RFC 3986 unreserved set. Any other character, including / ? # % and space, makes a
// fill value unsafe.
bool isUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string endpointURL(Endpoint endpoint, bool production) {
  switch (endpoint) {
    case Endpoint::register_: return authOrigin(production) + "/user/register/open";
    case Endpoint::login: return authOrigin(production) + "/user/login/open";
    case Endpoint::updateUser: return authOrigin(production) + "/user/update";
    case Endpoint::listBookings:
      return bookingsOrigin(production) + "/users/bookings?first={{first_count}}&skip={{skip_count}}";
    case Endpoint::getBooking: return bookingsOrigin(production) + "/users/booking/{{boookingId}}";
    case Endpoint::createBooking: return bookingsOrigin(production) + "/users/booking/create";
    case Endpoint::startBooking: return bookingsOrigin(production) + "/users/booking/{{bookingId}}/start";
    case Endpoint::endBooking: return bookingsOrigin(production) + "/users/booking/{{bookingId}}/end";
    case Endpoint::cancelBooking: return bookingsOrigin(production) + "/users/booking/{{bookingId}}/cancel";
    case Endpoint::listRentalVehicles:
      return bookingsOrigin(production) + "/vehicles?first={{first_count}}&orderby=createdAt_ASC&skip={{skip_count}}";
    case Endpoint::getRentalVehicle: return bookingsOrigin(production) + "/vehicles/{{vin}}";
    case Endpoint::lock: return bookingsOrigin(production) + "/vehicles/{{vin}}/lock";
    case Endpoint::unlock: return bookingsOrigin(production) + "/vehicles/{{vin}}/unlock";
    case Endpoint::paymentInit: return bookingsOrigin(production) + "/users/booking/{{boookingId}}/payment/init";
    case Endpoint::paymentConfirm:
      return bookingsOrigin(production) + "/users/booking/{{boookingId}}/payment/confirm";
    case Endpoint::paymentFail: return bookingsOrigin(production) + "/users/booking/{{boookingId}}/payment/fail";
    case Endpoint::orderStatus:
      return paymentsOrigin(production) + "/" + "v1" + "/payments/orders/cashfree/orderstatus";
    case Endpoint::vehicleCommand: return vehicleApiBase() + "vehicles/{{vinstring}}/exec";
    case Endpoint::vehicleSnapshot: return dataFeedBase() + "v2/vehicleSnapshot?vin={{vin}}";
  }
  // Reached only for a value outside the enumeration, which gets an empty template.
  return {};
}

const std::string& endpoint(Endpoint which) {
  // Filled on the first call from useProductionHosts; a later change of that flag does not reach
  // the cached templates. The returned references stay valid for the rest of the process.
  static const std::array<std::string, kEndpointCount> table = [] {
    std::array<std::string, kEndpointCount> t;
    for (std::size_t i = 0; i < kEndpointCount; ++i) t[i] = endpointURL(static_cast<Endpoint>(i), useProductionHosts);
    return t;
  }();
  const auto index = static_cast<std::size_t>(which);
  // An out-of-range value falls back to the first entry, the register URL, instead of failing.
  return index < kEndpointCount ? table[index] : table[0];
}

bool isSafeURLFillValue(std::string_view value) {
  // Empty, "." and ".." are refused even though dots are unreserved, because each would change the
  // path's meaning once substituted into a segment.
  if (value.empty() || value == "." || value == "..") return false;
  for (char c : value)
    if (!isUnreserved(c)) return false;
  return true;
}

// Any unsafe value makes the result nullopt, even one for a placeholder the template lacks or an
// empty placeholder. Every occurrence of a placeholder is replaced. Example:
// "/vehicles/{{vin}}/lock" with vin "ABC123" gives "/vehicles/ABC123/lock", while "A/B" gives
// nullopt.
std::optional<std::string> fillURL(std::string_view urlTemplate,
                                   std::initializer_list<std::pair<std::string_view, URLFillValue>> values) {
  std::string url(urlTemplate);
  for (const auto& [placeholder, value] : values) {
    if (!isSafeURLFillValue(value.text())) return std::nullopt;
    if (placeholder.empty()) continue;
    // The search resumes just past the inserted text, so the loop never rescans what it has just
    // written.
    for (std::size_t at = url.find(placeholder); at != std::string::npos;
         at = url.find(placeholder, at + value.text().size()))
      url.replace(at, placeholder.size(), value.text());
  }
  return url;
}

}  // namespace mobrix
