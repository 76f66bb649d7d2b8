/*
 * Turns raw status bytes from reply payloads into flag lists and coordinates, picking the layout
 * from the family of projectType_. systemState is the one decoder that writes anything: for the
 * 207 family it also stores its results in the shared record's controller. Both coordinate
 * decoders go through degrees(), so they read the same first four bytes and differ only in which
 * part of the angle they keep.
 */
#include <cmath>

#include "mobrix/tbit/frame_codec.hpp"

namespace mobrix::tbit {

namespace {

std::int32_t bit(std::uint32_t b, unsigned n) { return ((b >> n) & 1U) ? 1 : 0; }

std::vector<std::int32_t> bitFlags(std::uint32_t b) {
  std::vector<std::int32_t> flags;
  // Room for nine, so the extra flag errorCode adds for the 207 family needs no regrowth.
  flags.reserve(9);
  for (unsigned n = 0; n < 8; ++n) flags.push_back(bit(b, n));
  return flags;
}

// The coordinate count in degrees; the box sends 1/1800000 degree per unit.
double degrees(std::span<const std::uint8_t> bytes) {
  // Only the first four bytes count, and callers check the length first. Example: 54000000 units
  // give 30.0 degrees.
  const std::uint32_t v = DataTool::DataToUInt32(bytes.first(4));
  return static_cast<double>(v) / 1800000.0;
}

}  // namespace

std::vector<std::int32_t> DeviceData::systemState(std::span<const std::uint8_t> byte) {
  const std::uint32_t b = DataTool::DataToUInt32(byte);
  std::vector<std::int32_t> list;
  switch (tbitFamilyOf(projectType_)) {
    case TbitFamily::family207: {
      const std::uint32_t low = b & 3U;
      // Bits 0-1: a value of 1 gives state 1, a value of 2 gives 3, and 0 or 3 give 2.
      const std::int32_t state = low == 1 ? 1 : (low == 2 ? 3 : 2);
      const std::uint32_t mid = b & 0x60U;
      // Bits 5-6 read as one number from 0 to 3, while bit 4 stays a flag of its own.
      const std::int32_t fifth = mid == 0x60 ? 3 : (mid == 0x40 ? 2 : (mid == 0x20 ? 1 : 0));
      list = {state, bit(b, 2), bit(b, 3), bit(b, 4), fifth, bit(b, 7)};
      Controller& controller = bikeState_->controller;
      controller.ctrState = state;
      controller.charging = bit(b, 2) == 1;
      controller.kickStand = bit(b, 7);
      break;
    }
    case TbitFamily::family206: {
      // Bit 5 wins over bit 4: 0x30 gives 2, 0x10 gives 1, neither gives 0.
      const std::int32_t fifth = bit(b, 5) ? 2 : (bit(b, 4) ? 1 : 0);
      list = {bit(b, 0), bit(b, 1), bit(b, 2), bit(b, 3), fifth, bit(b, 6), bit(b, 7)};
      break;
    }
    case TbitFamily::family205: {
      const std::uint32_t high = b & 0xC0U;
      // Bits 6-7: 0x40 gives 1, 0x80 gives 10, 0xC0 gives 11.
      const std::int32_t seventh = high == 0xC0 ? 11 : (high == 0x80 ? 10 : (high == 0x40 ? 1 : 0));
      list = {bit(b, 0), bit(b, 1), bit(b, 2), bit(b, 3), bit(b, 4), bit(b, 5), seventh};
      break;
    }
    // An unknown family answers an empty list and leaves the record alone.
    case TbitFamily::none:
      break;
  }
  return list;
}

std::vector<std::int32_t> DeviceData::errorCode(std::span<const std::uint8_t> byte) const {
  auto flags = bitFlags(DataTool::DataToUInt32(byte));
  if (tbitFamilyOf(projectType_) == TbitFamily::family207) flags.push_back(0);
  return flags;
}

std::vector<std::int32_t> DeviceData::controllerError(std::span<const std::uint8_t> byte) const {
  return bitFlags(DataTool::DataToUInt32(byte));
}

double DeviceData::location(std::span<const std::uint8_t> bytes) const {
  if (bytes.size() < 4) return 0.0;
  const double d = degrees(bytes);
  // The 207 family keeps whole degrees here; its minutes come from location_minute.
  if (tbitFamilyOf(projectType_) == TbitFamily::family207) return std::trunc(d);
  return d;
}

double DeviceData::location_minute(std::span<const std::uint8_t> bytes) const {
  if (bytes.size() < 4) return 0.0;
  const double d = degrees(bytes);
  // Example: 54900000 units are 30.5 degrees, so 30.0 minutes. floor cuts to four decimals and
  // never rounds up.
  const double m = (d - std::trunc(d)) * 60.0;
  return std::floor(m * 10000.0) / 10000.0;
}

}  // namespace mobrix::tbit
