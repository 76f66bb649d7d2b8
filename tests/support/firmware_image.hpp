// Firmware images for tests of the Tbit update: a fixed pattern of bytes, the image as the box
// receives it (followed by the XOR of its bytes), and the file a test hands the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace mobrix::testsupport {

inline std::vector<std::uint8_t> firmwareImage(std::size_t size) {
  std::vector<std::uint8_t> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
  return out;
}

inline std::vector<std::uint8_t> withChecksum(std::vector<std::uint8_t> image) {
  std::uint8_t checksum = 0;
  for (auto b : image) checksum ^= b;
  image.push_back(checksum);
  return image;
}

inline std::filesystem::path writeImageFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& image) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  return path;
}

}  // namespace mobrix::testsupport
