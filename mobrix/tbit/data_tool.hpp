// Big-endian number/byte conversions and hexadecimal text conversions used all over the Tbit
// stack, plus the 2-byte CRC field of a frame.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "mobrix/tbit/bytes.hpp"

namespace mobrix::tbit {

class DataTool {
 public:
  DataTool() = delete;

  // The bytes read as one big-endian number: byte i is shifted left by ((length - 1 - i) * 8)
  // modulo 32 and all are OR-ed. 0 for an empty string. Callers pass 1 to 4 bytes.
  static std::uint32_t DataToUInt32(std::span<const std::uint8_t> data);
  // `length` bytes, big-endian (the shift taken modulo 32); empty for length 0 and for a length
  // above 65535, which no frame field has.
  static Bytes UInt32ToData(std::uint32_t value, std::uint64_t length);
  // Lower-case hex without leading zeros ("0" for 0).
  static std::string UInt32ToStr(std::uint32_t value);
  // Hex text to bytes, in pairs from the start; a text of odd length starts with a one-digit
  // group. nullopt for an empty text, and for a text holding anything but hex digits.
  static std::optional<Bytes> StrToData(std::string_view text);
  // Lower-case hex, two digits per byte; empty for an empty string.
  static std::string DataToStr(std::span<const std::uint8_t> data);
  // GetCrc16 of the bytes, high byte first.
  static Bytes getRealCrc(std::span<const std::uint8_t> data);
};

}  // namespace mobrix::tbit
