/*
 * Converts BookingDetails to and from JSON with the generic jsoncoding helpers; path locates
 * decode errors.
 */
#include "mobrix/backend/internal/booking_details.hpp"

namespace mobrix {

BookingDetails BookingDetails::fromJson(const nlohmann::json& json, const std::string& path) {
  return jsoncoding::decode<BookingDetails>(json, path);
}

nlohmann::json BookingDetails::toJson() const { return jsoncoding::encode(*this); }

}  // namespace mobrix
