// Conversion of the backend's booking record into the public Booking.
#pragma once

#include <optional>
#include <string_view>

#include "mobrix/backend/internal/booking_details.hpp"
#include "mobrix/lease/booking.hpp"

namespace mobrix {

// Nothing when the record lacks bookingTime, startTime, endTime, createdAt, type, vin, __v or
// status, or when a time text is not in the booking date format. remarks is "N/A", amount 0 and
// trips absent whatever the record holds; paymentOrderId is the record's orderId.
std::optional<Booking> bookingFromBookingDetails(const BookingDetails& record);

// Exact match of the status texts; any other text gives TERMINATED_FAILED_PAYMENT.
Booking::Status bookingStatusFromText(std::string_view text);

}  // namespace mobrix
