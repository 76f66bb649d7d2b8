// Fuzz target: the status report parser and field decoders on arbitrary payloads, for every
// project-type family, software version and header version; and the device-number decoding of
// advertised ids.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mobrix/tbit/ciphers.hpp"
#include "mobrix/tbit/frame_codec.hpp"
#include "mobrix/tbit/tbit_log.hpp"

namespace {

constexpr std::int32_t kProjectTypes[] = {207, 206, 205, 209, 100, 300, 0, 500};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mobrix::tbit;
  static const bool quiet = [] {
    TbitLog::shareManger().setSystemLogSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  if (size < 3) return 0;
  DeviceData codec;
  codec.setProjectType(kProjectTypes[data[0] % 8]);
  codec.setSoftWare(data[1] % 8);
  codec.setVersion(data[2] % 4);
  const std::span<const std::uint8_t> payload(data + 3, size - 3);
  codec.bikeState(payload);
  codec.systemState(payload.first(std::min<std::size_t>(payload.size(), 1)));
  (void)codec.location(payload);
  (void)codec.location_minute(payload);
  (void)codec.errorCode(payload.first(std::min<std::size_t>(payload.size(), 1)));

  const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  (void)DeviceCodes::getDecryptStr(text);
  (void)DeviceCodes::getEncryptStr(text);
  (void)DataTool::StrToData(text);
  return 0;
}
