#include "mobrix/lease/booking.hpp"

#include <array>
#include <cstdio>
#include <ctime>

#include "mobrix/lease/internal/booking_conversion.hpp"

namespace mobrix {

namespace {
constexpr std::array<std::string_view, 2> kTypeRaw{"SHORT_TERM", "LONG_TERM"};
constexpr std::array<std::string_view, 7> kStatusRaw{
    "PENDING_PAYMENT", "BOOKED", "TERMINATED", "ACTIVE", "ENDED", "PAYMENT_INITIALISED", "TERMINATED_FAILED_PAYMENT"};
}  // namespace

std::optional<Booking::TYPE> Booking::typeFromRawValue(std::string_view raw) {
  for (std::size_t i = 0; i < kTypeRaw.size(); ++i)
    if (kTypeRaw[i] == raw) return static_cast<TYPE>(i);
  return std::nullopt;
}

std::optional<Booking::Status> Booking::statusFromRawValue(std::string_view raw) {
  for (std::size_t i = 0; i < kStatusRaw.size(); ++i)
    if (kStatusRaw[i] == raw) return static_cast<Status>(i);
  return std::nullopt;
}

std::string_view rawValue(Booking::TYPE type) { return kTypeRaw[static_cast<std::size_t>(type)]; }
std::string_view rawValue(Booking::Status status) { return kStatusRaw[static_cast<std::size_t>(status)]; }

Booking::Booking(Date startTime_, Date endTime_, TYPE type_, std::string remarks_, std::string vin_,
                 std::optional<std::string> id_, float amount_, std::optional<std::string> leasee_,
                 std::optional<std::string> leasor_, std::optional<std::string> priceInfo_, std::int64_t v_,
                 std::optional<std::string> updatedAt_, std::optional<Status> status_,
                 std::optional<std::vector<std::string>> trips_, std::optional<std::string> asset_,
                 std::optional<std::string> paymentOrderId_)
    : bookingTime(std::chrono::system_clock::now()),
      startTime(startTime_),
      endTime(endTime_),
      createdAt(std::chrono::system_clock::now()),
      type(type_),
      remarks(std::move(remarks_)),
      vin(std::move(vin_)),
      id(std::move(id_)),
      amount(amount_),
      leasee(std::move(leasee_)),
      leasor(std::move(leasor_)),
      priceInfo(std::move(priceInfo_)),
      v(v_),
      updatedAt(std::move(updatedAt_)),
      status(status_),
      trips(std::move(trips_)),
      asset(std::move(asset_)),
      paymentOrderId(std::move(paymentOrderId_)) {}

// ---- booking date format ----

namespace {
using namespace std::chrono;

void appendNumber(std::string& out, long long value, int width) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%0*lld", width, value);
  out.append(buf, static_cast<std::size_t>(n));
}

// Reads exactly `width` ASCII digits at `pos`.
bool readDigits(std::string_view s, std::size_t& pos, int width, int& value) {
  if (pos + static_cast<std::size_t>(width) > s.size()) return false;
  int v = 0;
  for (int i = 0; i < width; ++i) {
    const char c = s[pos + static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += static_cast<std::size_t>(width);
  value = v;
  return true;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}
}  // namespace

std::string DateFormatter::string(Booking::Date date) const {
  // Whole seconds throughout: converting them back to the clock's own unit (to_time_t does)
  // would overflow at the ends of its range.
  const auto ms = floor<milliseconds>(date);
  const auto secs = floor<seconds>(ms);
  const auto t = static_cast<std::time_t>(secs.time_since_epoch().count());
  std::tm local{};
  localtime_r(&t, &local);
  const long offsetSeconds = local.tm_gmtoff;
  // Calendar fields from the instant plus the zone's offset, on the proleptic Gregorian calendar.
  const auto localSecs = secs + seconds(offsetSeconds);
  const auto day = floor<days>(localSecs);
  const year_month_day ymd(day);
  const hh_mm_ss<seconds> tod(localSecs - day);

  std::string out;
  out.reserve(28);
  appendNumber(out, static_cast<int>(ymd.year()), 4);
  out += '-';
  appendNumber(out, static_cast<unsigned>(ymd.month()), 2);
  out += '-';
  appendNumber(out, static_cast<unsigned>(ymd.day()), 2);
  out += 'T';
  appendNumber(out, tod.hours().count(), 2);
  out += ':';
  appendNumber(out, tod.minutes().count(), 2);
  out += ':';
  appendNumber(out, tod.seconds().count(), 2);
  out += '.';
  appendNumber(out, (ms - secs).count(), 3);
  out += offsetSeconds < 0 ? '-' : '+';
  const long absOffset = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  appendNumber(out, absOffset / 3600, 2);
  appendNumber(out, (absOffset % 3600) / 60, 2);
  return out;
}

std::optional<Booking::Date> DateFormatter::date(std::string_view s) const {
  std::size_t pos = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0, ms = 0;
  if (!readDigits(s, pos, 4, y) || !expect(s, pos, '-') || !readDigits(s, pos, 2, mo) || !expect(s, pos, '-') ||
      !readDigits(s, pos, 2, d) || !expect(s, pos, 'T') || !readDigits(s, pos, 2, h) || !expect(s, pos, ':') ||
      !readDigits(s, pos, 2, mi) || !expect(s, pos, ':') || !readDigits(s, pos, 2, se) || !expect(s, pos, '.') ||
      !readDigits(s, pos, 3, ms))
    return std::nullopt;
  int offsetMinutes = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else {
    if (pos >= s.size() || (s[pos] != '+' && s[pos] != '-')) return std::nullopt;
    const int sign = s[pos] == '-' ? -1 : 1;
    ++pos;
    int oh = 0, om = 0;
    if (!readDigits(s, pos, 2, oh)) return std::nullopt;
    if (pos < s.size() && s[pos] == ':') ++pos;
    if (!readDigits(s, pos, 2, om)) return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    offsetMinutes = sign * (oh * 60 + om);
  }
  if (pos != s.size()) return std::nullopt;
  const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  if (!ymd.ok() || h > 23 || mi > 59 || se > 59) return std::nullopt;
  const sys_time<milliseconds> instant =
      sys_days(ymd) + hours(h) + minutes(mi) + seconds(se) + milliseconds(ms) - minutes(offsetMinutes);
  // Four-digit years reach beyond what a Date can hold (1677 to 2262 with nanoseconds): such a
  // text is no date, rather than an overflow.
  const auto earliest = ceil<milliseconds>(Booking::Date::min().time_since_epoch());
  const auto latest = floor<milliseconds>(Booking::Date::max().time_since_epoch());
  if (instant.time_since_epoch() < earliest || instant.time_since_epoch() > latest) return std::nullopt;
  return time_point_cast<Booking::Date::duration>(instant);
}

DateFormatter DateFormatterCache::createDateFormatter() { return DateFormatter(); }

// ---- conversion of the backend's booking record ----

std::optional<Booking> bookingFromBookingDetails(const BookingDetails& r) {
  if (!r.bookingTime || !r.startTime || !r.endTime || !r.createdAt || !r.type || !r.vin || !r.v || !r.status)
    return std::nullopt;
  const DateFormatter formatter;
  const auto bookingTime = formatter.date(*r.bookingTime);
  const auto startTime = formatter.date(*r.startTime);
  const auto endTime = formatter.date(*r.endTime);
  const auto createdAt = formatter.date(*r.createdAt);
  if (!bookingTime || !startTime || !endTime || !createdAt) return std::nullopt;

  Booking b(*startTime, *endTime, *r.type == "LONG_TERM" ? Booking::TYPE::LONG_TERM : Booking::TYPE::SHORT_TERM,
            "N/A", *r.vin, r.id, 0.0f, r.leasee, r.leasor, r.priceInfo, *r.v, r.updatedAt,
            bookingStatusFromText(*r.status), std::nullopt, r.asset, r.orderId);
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
