// A create-booking request body that a host may encode or decode. Mobrix itself builds the body of
// a new booking from a Booking (LeaseManager::createBooking) and never uses this record.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "mobrix/backend/decoding_error.hpp"
#include "mobrix/backend/encoding_error.hpp"

namespace mobrix {

struct CreateBookingBody {
  using Date = std::chrono::system_clock::time_point;

  std::string vin;
  std::string type;
  Date startTime;  // JSON: a number of seconds since 2001-01-01 00:00:00 UTC
  Date endTime;
  std::int64_t amount = 0;
  std::int64_t amountPaid = 0;
  std::string priceInfo;
  std::string remarks;
  std::string stage;

  // Every key required. Throws DecodingError.
  static CreateBookingBody fromJson(const nlohmann::json& json);
  // Writes all nine keys. Throws EncodingError when a text is not valid UTF-8.
  nlohmann::json toJson() const;
};

}  // namespace mobrix

namespace nlohmann {
template <>
struct adl_serializer<mobrix::CreateBookingBody> {
  static mobrix::CreateBookingBody from_json(const json& j) { return mobrix::CreateBookingBody::fromJson(j); }
  static void to_json(json& j, const mobrix::CreateBookingBody& b) { j = b.toJson(); }
};
}  // namespace nlohmann
