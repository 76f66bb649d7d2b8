// The formatter of the booking date format "yyyy-MM-dd'T'HH:mm:ss.SSSZ" (e.g.
// 2021-03-04T05:06:07.089+0530), in which the bookings backend writes every booking time.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace mobrix {

// Formats and parses the booking date format. Digits are ASCII and the calendar Gregorian,
// whatever the process locale. Formatting writes the machine's local time with its UTC offset,
// for every Date from the earliest to the latest; parsing takes the instant from the offset in
// the text ("+hhmm" or "-hhmm"; "Z" and "+hh:mm" are read too) and gives nothing for a text
// outside the range a Date holds.
class DateFormatter {
 public:
  // The same type as Booking::Date.
  using Date = std::chrono::system_clock::time_point;

  static constexpr std::string_view kDateFormat = "yyyy-MM-dd'T'HH:mm:ss.SSSZ";

  std::string_view dateFormat() const { return kDateFormat; }
  std::string string(Date date) const;
  std::optional<Date> date(std::string_view text) const;
};

class DateFormatterCache {
 public:
  // A new formatter of the booking date format on every call.
  static DateFormatter createDateFormatter();
};

}  // namespace mobrix
