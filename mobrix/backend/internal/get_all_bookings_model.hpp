// The bookings backend's answer to the bookings list request.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "mobrix/backend/internal/booking_details.hpp"
#include "mobrix/backend/internal/json_coding.hpp"
#include "mobrix/backend/internal/rest_envelope.hpp"

namespace mobrix {

// Holds the data part of the bookings list answer; the field table below decodes and encodes it,
// and RestEnvelope wraps it as GetAllBookingsModel.
struct GetAllBookingsData {
  std::optional<std::vector<BookingDetails>> bookings;
  // Like bookings, absent when the key is missing or null. A bookings element that fails to decode
  // fails the whole answer.
  std::optional<std::int64_t> count;
};

template <>
struct jsoncoding::Record<GetAllBookingsData> {
  static constexpr auto fields =
      fieldTable(field("bookings", &GetAllBookingsData::bookings), field("count", &GetAllBookingsData::count));
};

using GetAllBookingsModel = RestEnvelope<GetAllBookingsData>;

}  // namespace mobrix
