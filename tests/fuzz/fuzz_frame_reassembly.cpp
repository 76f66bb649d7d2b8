// Fuzz target: reply reassembly. The input is cut into notification values (each prefixed by a
// length byte) and fed to the codec of a project type picked by the first byte; every frame that
// is handed on must be complete and consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "mobrix/tbit/frame_codec.hpp"
#include "mobrix/tbit/tbit_log.hpp"

namespace {

constexpr std::int32_t kProjectTypes[] = {207, 206, 205, 209, 100, 300, 0, 500};

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mobrix::tbit;
  static const bool quiet = [] {
    TbitLog::shareManger().setSystemLogSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  DeviceData codec;
  codec.setProjectType(kProjectTypes[data[0] % 8]);
  codec.setSoftWare(data[0] >> 4);
  std::size_t pos = 1;
  while (pos < size) {
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(data[pos] % 40) + 1, size - pos - 1);
    ++pos;
    if (length == 0) break;
    codec.setCacheData(std::span<const std::uint8_t>(data + pos, length), [&] {
      check(codec.isFinished());
      check(codec.data().has_value());
      const Bytes& frame = *codec.data();
      check(frame.size() >= kFrameHeaderLength && frame[0] == kFrameStartByte);
      check(frame.size() == kFrameHeaderLength + ((static_cast<std::size_t>(frame[4]) << 8) | frame[5]));
      check(codec.ACK_Data().size() == 8);
    });
    if (codec.cacheData()) {
      check(!codec.cacheData()->empty() && (*codec.cacheData())[0] == kFrameStartByte);
    }
    pos += length;
  }
  return 0;
}
