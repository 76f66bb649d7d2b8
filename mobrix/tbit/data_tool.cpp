/*
 * Converts between big-endian byte runs, 32-bit numbers and lower-case hex text, and turns
 * GetCrc16 into the two-byte frame field. Every function is static and keeps no state; the hex
 * functions share one digit table and one parser that returns -1 for a non-digit.
 */
#include "mobrix/tbit/data_tool.hpp"

#include <limits>

#include "mobrix/tbit/crc16.hpp"

namespace mobrix::tbit {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::uint32_t DataTool::DataToUInt32(std::span<const std::uint8_t> data) {
  std::uint32_t result = 0;
  const std::size_t length = data.size();
  for (std::size_t i = 0; i < length; ++i) {
    // E.g. 01 02 03 gives shifts 16, 8 and 0, and so 0x010203; with five bytes the first one's
    // shift of 32 becomes 0.
    const unsigned shift = static_cast<unsigned>(((length - 1 - i) * 8) % 32);
    result |= static_cast<std::uint32_t>(data[i]) << shift;
  }
  return result;
}

Bytes DataTool::UInt32ToData(std::uint32_t value, std::uint64_t length) {
  Bytes out;
  // A length beyond any frame field is a caller's mistake; never allocate for it.
  if (length == 0 || length > 0xFFFF) return out;
  out.reserve(static_cast<std::size_t>(length));
  for (std::uint64_t i = 0; i < length; ++i) {
    // E.g. 0x1234 at length 3 gives 00 12 34; at length 6 the shifts 40 and 32 become 8 and 0,
    // giving 12 34 00 00 12 34.
    const unsigned shift = static_cast<unsigned>(((length - 1 - i) * 8) % 32);
    out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFFU));
  }
  return out;
}

std::string DataTool::UInt32ToStr(std::uint32_t value) {
  if (value == 0) return "0";
  std::string out;
  while (value != 0) {
    // Prepending each low nibble builds the text from the right: 0x1A0 gives "0", then "a0", then
    // "1a0".
    out.insert(out.begin(), kHexDigits[value & 0xFU]);
    value >>= 4;
  }
  return out;
}

std::optional<Bytes> DataTool::StrToData(std::string_view text) {
  if (text.empty()) return std::nullopt;
  Bytes out;
  out.reserve((text.size() + 1) / 2);
  std::size_t i = 0;
  // E.g. "abc" gives 0a bc.
  if (text.size() % 2 == 1) {
    const int v = hexValue(text[0]);
    if (v < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(v));
    i = 1;
  }
  for (; i + 1 < text.size(); i += 2) {
    const int hi = hexValue(text[i]);
    const int lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
  }
  return out;
}

std::string DataTool::DataToStr(std::span<const std::uint8_t> data) {
  std::string out;
  out.reserve(data.size() * 2);
  for (std::uint8_t b : data) {
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0xFU]);
  }
  return out;
}

Bytes DataTool::getRealCrc(std::span<const std::uint8_t> data) {
  // Clamped so that GetCrc16's signed length cannot go negative.
  const auto length = data.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())
                          ? std::numeric_limits<std::int32_t>::max()
                          : static_cast<std::int32_t>(data.size());
  const std::uint16_t crc = GetCrc16(data.data(), length);
  return Bytes{static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc & 0xFFU)};
}

}  // namespace mobrix::tbit
