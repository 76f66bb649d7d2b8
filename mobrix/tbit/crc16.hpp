// CRC-16/X-25 of Tbit frame payloads: reflected polynomial 0x1021 (0x8408), initial value 0xFFFF,
// final XOR 0xFFFF. Check value: 0x906E for the nine ASCII digits "123456789".
#pragma once

#include <array>
#include <cstdint>

namespace mobrix::tbit {

// The 256 entries of the reflected polynomial 0x8408 (entry 1 is 0x1189).
extern const std::array<std::uint16_t, 256> crctab16;

// CRC of `length` bytes at `data`, one table lookup per byte. A length of 0 or less (or a null
// pointer) yields 0x0000, so an empty payload carries the CRC 00 00.
std::uint16_t GetCrc16(const std::uint8_t* data, std::int32_t length);

}  // namespace mobrix::tbit
