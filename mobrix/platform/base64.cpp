/*
 * Base64 encoding and decoding with the '+' and '/' alphabet and '=' padding. Encoding packs each
 * three bytes into 24 bits and emits four characters, then pads the final short group. Decoding
 * needs a length that is a multiple of four and rejects any character outside the alphabet. It
 * accepts '=' only in the last two places of the final group.
 */
#include "mobrix/platform/internal/base64.hpp"

namespace mobrix::platform::internal {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64Encode(const std::vector<std::uint8_t>& in) {
  std::string out;
  // There are four characters for each group of three bytes, including a partial last group. For
  // example, 5 bytes reserve (7/3)*4 = 8.
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // With 5 bytes, the loop handles bytes 0 to 2 and leaves i = 3. Since i + 2 equals 5, the second
  // branch writes three characters and one '='.
  if (i + 1 == in.size()) {
    std::uint32_t v = std::uint32_t(in[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view in) {
  // Empty input passes this check and skips the loop, so it decodes to an empty vector.
  if (in.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(in.size() / 4 * 3);
  for (std::size_t i = 0; i < in.size(); i += 4) {
    const bool last = i + 4 == in.size();
    int d[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = in[i + k];
      // '=' counts as padding only at position 2 or 3 of the last group. Elsewhere it reaches
      // base64Digit, which returns -1, and the decode fails.
      if (c == '=' && last && k >= 2) {
        d[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      d[k] = base64Digit(c);
      if (d[k] < 0) return std::nullopt;
    }
    std::uint32_t v = (std::uint32_t(d[0]) << 18) | (std::uint32_t(d[1]) << 12) |
                      (std::uint32_t(d[2]) << 6) | std::uint32_t(d[3]);
    out.push_back(std::uint8_t(v >> 16));
    // The padding count sets how many bytes the group yields: 0 gives 3, 1 gives 2, and 2 gives 1.
    if (pad < 2) out.push_back(std::uint8_t(v >> 8));
    if (pad < 1) out.push_back(std::uint8_t(v));
  }
  return out;
}

}  // namespace mobrix::platform::internal
