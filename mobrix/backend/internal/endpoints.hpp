// The REST endpoint table: one URL template per REST operation under the build's host switch, and
// the filling of its placeholders.
//
// Filling templates: use fillURL. It accepts only values that stay one path segment or query
// value (unreserved characters, not "." or ".."); on a refused value it returns nullopt and the
// caller must fail at once with invalidURLError() and send nothing:
//
//   auto url = fillURL(endpoint(Endpoint::getRentalVehicle), {{kPlaceholderVin, vin}});
//   if (!url) return completion(Response<...>::error(invalidURLError()));
//   SessionService::shared().request(*url, std::nullopt, RequestMethod::get, tokens.headers(), ...);
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "mobrix/config.hpp"

namespace mobrix {

enum class Endpoint {
  register_,           // POST auth   /user/register/open
  login,               // POST auth   /user/login/open
  updateUser,          // POST auth   /user/update
  listBookings,        // GET  bookings /users/bookings?first={{first_count}}&skip={{skip_count}}
  getBooking,          // GET  bookings /users/booking/{{boookingId}}
  createBooking,       // POST bookings /users/booking/create
  startBooking,        // POST bookings /users/booking/{{bookingId}}/start
  endBooking,          // POST bookings /users/booking/{{bookingId}}/end
  cancelBooking,       // POST bookings /users/booking/{{bookingId}}/cancel
  listRentalVehicles,  // GET  bookings /vehicles?first={{first_count}}&orderby=createdAt_ASC&skip={{skip_count}}
  getRentalVehicle,    // GET  bookings /vehicles/{{vin}}
  lock,                // POST bookings /vehicles/{{vin}}/lock
  unlock,              // POST bookings /vehicles/{{vin}}/unlock
  paymentInit,         // POST bookings /users/booking/{{boookingId}}/payment/init
  paymentConfirm,      // POST bookings /users/booking/{{boookingId}}/payment/confirm
  paymentFail,         // POST bookings /users/booking/{{boookingId}}/payment/fail
  orderStatus,         // POST payments /v1/payments/orders/cashfree/orderstatus
  vehicleCommand,      // POST vehicle API base + vehicles/{{vinstring}}/exec
  vehicleSnapshot,     // GET  data-feed base + v2/vehicleSnapshot?vin={{vin}}
};

// Placeholders as they stand in the templates. The booking id has two spellings: three o's in get
// booking and the payment endpoints, two in start, end and cancel booking.
inline constexpr std::string_view kPlaceholderFirstCount = "{{first_count}}";
inline constexpr std::string_view kPlaceholderSkipCount = "{{skip_count}}";
inline constexpr std::string_view kPlaceholderBoookingId = "{{boookingId}}";
inline constexpr std::string_view kPlaceholderBookingId = "{{bookingId}}";
inline constexpr std::string_view kPlaceholderVin = "{{vin}}";
inline constexpr std::string_view kPlaceholderVinString = "{{vinstring}}";

// True selects the production hosts of the authentication, bookings and payments backends.
inline constexpr bool useProductionHosts = config::kUseProductionHosts;

// The endpoint's URL template under the given host setting. Pure: lets both settings be checked
// whatever the build says.
std::string endpointURL(Endpoint endpoint, bool production);

// The endpoint's URL template under this build's host setting; computed once, thread-safe.
const std::string& endpoint(Endpoint endpoint);

// A value to fill into a URL template: a text, or an integer written in decimal.
class URLFillValue {
 public:
  URLFillValue(std::string text) : text_(std::move(text)) {}
  URLFillValue(std::string_view text) : text_(text) {}
  URLFillValue(const char* text) : text_(text ? text : "") {}
  template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>)
  URLFillValue(I number) : text_(std::to_string(number)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// True when value may be filled in: non-empty, only letters, digits, '-', '.', '_', '~', and
// neither "." nor "..".
bool isSafeURLFillValue(std::string_view value);

// Replaces every occurrence of each placeholder by its value. nullopt when any value is refused
// (see isSafeURLFillValue); placeholders not named stay as they are.
std::optional<std::string> fillURL(std::string_view urlTemplate,
                                   std::initializer_list<std::pair<std::string_view, URLFillValue>> values);

}  // namespace mobrix
