/*
 * Writes and reads booking date texts by hand with std::chrono calendar types, so neither
 * direction depends on the C locale or strftime. string splits an instant into whole seconds and
 * milliseconds and shifts it by the local zone's offset before the calendar split; date reads a
 * fixed-width layout field by field, subtracts the text's offset and range-checks the result
 * before narrowing to the clock's unit.
 */
#include "mobrix/lease/date_formatter.hpp"

#include <cstdio>
#include <ctime>

namespace mobrix {

namespace {
using namespace std::chrono;

// Zero-pads the value to at least width digits; width 3 with 89 gives "089".
void appendNumber(std::string& out, long long value, int width) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%0*lld", width, value);
  out.append(buf, static_cast<std::size_t>(n));
}

// Reads exactly `width` ASCII digits at `pos`.
bool readDigits(std::string_view s, std::size_t& pos, int width, int& value) {
  // On failure neither pos is advanced nor value written, so both keep their old contents.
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

std::string DateFormatter::string(Date date) const {
  // Whole seconds throughout: converting them back to the clock's own unit (to_time_t does)
  // would overflow at the ends of its range.
  const auto ms = floor<milliseconds>(date);
  // Flooring rather than truncating keeps the fraction positive before the epoch: -1500 ms gives
  // secs of -2 s and a fraction of 500, written ".500".
  const auto secs = floor<seconds>(ms);
  const auto t = static_cast<std::time_t>(secs.time_since_epoch().count());
  std::tm local{};
  localtime_r(&t, &local);
  // tm_gmtoff is the zone's offset east of UTC at this instant, daylight saving included; +05:30
  // gives 19800.
  const long offsetSeconds = local.tm_gmtoff;
  // Calendar fields from the instant plus the zone's offset, on the proleptic Gregorian calendar.
  const auto localSecs = secs + seconds(offsetSeconds);
  const auto day = floor<days>(localSecs);
  const year_month_day ymd(day);
  const hh_mm_ss<seconds> tod(localSecs - day);

  std::string out;
  // 28 is the length of yyyy-MM-ddTHH:mm:ss.SSS+hhmm with a four-digit year.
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
  // 19800 seconds gives 19800/3600 = 5 hours and (19800%3600)/60 = 30 minutes, written "+0530".
  appendNumber(out, absOffset / 3600, 2);
  appendNumber(out, (absOffset % 3600) / 60, 2);
  return out;
}

std::optional<DateFormatter::Date> DateFormatter::date(std::string_view s) const {
  std::size_t pos = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0, ms = 0;
  // Every field has a fixed digit count, so "2021-3-04T..." or a text without the millisecond part
  // fails here.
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
    // The colon is optional, so "+05:30" and "+0530" read alike.
    if (pos < s.size() && s[pos] == ':') ++pos;
    if (!readDigits(s, pos, 2, om)) return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    offsetMinutes = sign * (oh * 60 + om);
  }
  // Any text after the offset makes the whole text no date.
  if (pos != s.size()) return std::nullopt;
  const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // ok() rejects days the month lacks, such as 02-30 or 02-29 of a non-leap year; a seconds field
  // of 60 is rejected too.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 59) return std::nullopt;
  // The offset is subtracted to reach UTC: 05:06:07.089+0530 becomes 23:36:07.089 of the previous
  // day.
  const sys_time<milliseconds> instant =
      sys_days(ymd) + hours(h) + minutes(mi) + seconds(se) + milliseconds(ms) - minutes(offsetMinutes);
  // Four-digit years reach beyond what a Date can hold (1677 to 2262 with nanoseconds): such a
  // text is no date, rather than an overflow.
  const auto earliest = ceil<milliseconds>(Date::min().time_since_epoch());
  const auto latest = floor<milliseconds>(Date::max().time_since_epoch());
  if (instant.time_since_epoch() < earliest || instant.time_since_epoch() > latest) return std::nullopt;
  return time_point_cast<Date::duration>(instant);
}

DateFormatter DateFormatterCache::createDateFormatter() { return DateFormatter(); }

}  // namespace mobrix
