// The public rental booking record, and the formatter of the booking date format
// "yyyy-MM-dd'T'HH:mm:ss.SSSZ" (e.g. 2021-03-04T05:06:07.089+0530).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mobrix {

struct Booking {
  using Date = std::chrono::system_clock::time_point;

  enum class TYPE { SHORT_TERM, LONG_TERM };
  enum class Status {
    PENDING_PAYMENT,
    BOOKED,
    TERMINATED,
    ACTIVE,
    ENDED,
    PAYMENT_INITIALISED,
    TERMINATED_FAILED_PAYMENT,
  };

  // The case whose raw string equals `raw` exactly, or nothing.
  static std::optional<TYPE> typeFromRawValue(std::string_view raw);
  static std::optional<Status> statusFromRawValue(std::string_view raw);

  // The host's way to make a booking for LeaseManager::createBooking. bookingTime and createdAt
  // are the time of the call (the clock is read twice, in that order).
  Booking(Date startTime, Date endTime, TYPE type, std::string remarks, std::string vin, std::optional<std::string> id,
          float amount, std::optional<std::string> leasee, std::optional<std::string> leasor,
          std::optional<std::string> priceInfo, std::int64_t v, std::optional<std::string> updatedAt,
          std::optional<Status> status, std::optional<std::vector<std::string>> trips, std::optional<std::string> asset,
          std::optional<std::string> paymentOrderId);

  Date bookingTime;
  Date startTime;
  Date endTime;
  Date createdAt;
  TYPE type;
  std::string remarks;
  std::string vin;
  std::optional<std::string> id;
  float amount;
  std::optional<std::string> leasee;
  std::optional<std::string> leasor;
  std::optional<std::string> priceInfo;
  std::int64_t v;
  std::optional<std::string> updatedAt;
  std::optional<Status> status;
  std::optional<std::vector<std::string>> trips;
  std::optional<std::string> asset;
  std::optional<std::string> paymentOrderId;
};

std::string_view rawValue(Booking::TYPE type);
std::string_view rawValue(Booking::Status status);

// Formats and parses the booking date format. Digits are ASCII and the calendar Gregorian,
// whatever the process locale. Formatting writes the machine's local time with its UTC offset,
// for every Date from the earliest to the latest; parsing takes the instant from the offset in
// the text ("+hhmm" or "-hhmm"; "Z" and "+hh:mm" are read too) and gives nothing for a text
// outside the range a Date holds.
class DateFormatter {
 public:
  static constexpr std::string_view kDateFormat = "yyyy-MM-dd'T'HH:mm:ss.SSSZ";

  std::string_view dateFormat() const { return kDateFormat; }
  std::string string(Booking::Date date) const;
  std::optional<Booking::Date> date(std::string_view text) const;
};

class DateFormatterCache {
 public:
  // A new formatter of the booking date format on every call.
  static DateFormatter createDateFormatter();
};

}  // namespace mobrix
