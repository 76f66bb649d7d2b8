// Bytes written by hand as hex text ("AA 02 00 0b", spaces optional), for golden values in the
// tbit tests. Read here, not through the stack's own hex conversion (the code under test).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace mobrix::testsupport {

inline std::vector<std::uint8_t> hex(std::string_view text) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> out;
  int high = -1;
  for (char c : text) {
    if (c == ' ') continue;
    const int value = digit(c);
    if (value < 0) {
      ADD_FAILURE() << "not a hex digit in \"" << text << "\"";
      return {};
    }
    if (high < 0) {
      high = value;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | value));
      high = -1;
    }
  }
  if (high >= 0) ADD_FAILURE() << "odd number of hex digits in \"" << text << "\"";
  return out;
}

}  // namespace mobrix::testsupport
