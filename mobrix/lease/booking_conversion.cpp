/*
 * Turns a backend booking record into a Booking by checking its required fields, parsing its four
 * time texts and filling the remaining fields from the record or with fixed values.
 */
#include "mobrix/lease/internal/booking_conversion.hpp"

#include "mobrix/lease/date_formatter.hpp"

namespace mobrix {

std::optional<Booking> bookingFromBookingDetails(const BookingDetails& r) {
  if (!r.bookingTime || !r.startTime || !r.endTime || !r.createdAt || !r.type || !r.vin || !r.v || !r.status)
    return std::nullopt;
  const DateFormatter formatter;
  const auto bookingTime = formatter.date(*r.bookingTime);
  const auto startTime = formatter.date(*r.startTime);
  const auto endTime = formatter.date(*r.endTime);
  const auto createdAt = formatter.date(*r.createdAt);
  // One unparsable time text is enough to drop the whole record.
  if (!bookingTime || !startTime || !endTime || !createdAt) return std::nullopt;

  // Any type text other than exactly "LONG_TERM" becomes SHORT_TERM; an absent type has already
  // returned above.
  Booking b({.startTime = *startTime,
             .endTime = *endTime,
             .type = *r.type == "LONG_TERM" ? Booking::TYPE::LONG_TERM : Booking::TYPE::SHORT_TERM,
             .remarks = "N/A",
             .vin = *r.vin,
             .id = r.id,
             .amount = 0.0f,
             .leasee = r.leasee,
             .leasor = r.leasor,
             .priceInfo = r.priceInfo,
             .v = *r.v,
             .updatedAt = r.updatedAt,
             .status = bookingStatusFromText(*r.status),
             .asset = r.asset,
             .paymentOrderId = r.orderId});
  // The constructor stamps both times with the current clock, so the record's own times are
  // written over them afterwards.
  b.bookingTime = *bookingTime;
  b.createdAt = *createdAt;
  return b;
}

Booking::Status bookingStatusFromText(std::string_view text) {
  // Any text the backend may add later reads as a failed-payment termination.
  const auto known = Booking::statusFromRawValue(text);
  if (!known) return Booking::Status::TERMINATED_FAILED_PAYMENT;
  return *known;
}

}  // namespace mobrix
