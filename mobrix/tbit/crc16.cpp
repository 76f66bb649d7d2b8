/*
 * Builds the lookup table once at static initialization, eight shift-and-XOR rounds per byte
 * value, then folds each input byte through it from an all-ones register, inverted at the end.
 */
#include "mobrix/tbit/crc16.hpp"

namespace mobrix::tbit {

namespace {

constexpr std::array<std::uint16_t, 256> makeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t c = static_cast<std::uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      c = (c & 1U) ? static_cast<std::uint16_t>((c >> 1) ^ 0x8408U) : static_cast<std::uint16_t>(c >> 1);
    }
    table[i] = c;
  }
  return table;
}

}  // namespace

const std::array<std::uint16_t, 256> crctab16 = makeTable();

std::uint16_t GetCrc16(const std::uint8_t* data, std::int32_t length) {
  if (data == nullptr || length <= 0) return 0x0000;
  std::uint16_t c = 0xFFFF;
  for (std::int32_t i = 0; i < length; ++i) {
    // The low register byte mixed with the data byte picks the entry, and the high byte shifts
    // down into the low one.
    c = static_cast<std::uint16_t>(crctab16[(data[i] ^ c) & 0xFFU] ^ (c >> 8));
  }
  return static_cast<std::uint16_t>(c ^ 0xFFFFU);
}

}  // namespace mobrix::tbit
