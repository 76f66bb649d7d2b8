// Services and characteristics through which the stack talks to a Tbit box. The three box
// characteristics carry the same UUIDs in the short-form (0xFEF6) and the long-form data service.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "mobrix/platform/ble_central.hpp"

namespace mobrix::tbit {

// Services asked for in a scan, in this order (the first three are the SIG services Immediate
// Alert, Link Loss and Tx Power).
inline constexpr std::array<std::string_view, 4> kScanServiceUuids = {"1802", "1803", "1804", "FEF6"};
inline constexpr std::uint16_t kDataServiceShortUuid = 0xFEF6;
inline constexpr std::string_view kDataServiceLongUuid = "0783b03e-8535-b5a0-7140-a304d2495cb7";
// Reply bytes from the box.
inline constexpr std::string_view kNotifyCharacteristicUuid = "0783b03e-8535-b5a0-7140-a304d2495cb8";
// Recognised and left alone.
inline constexpr std::string_view kIgnoredCharacteristicUuid = "0783b03e-8535-b5a0-7140-a304d2495cb9";
// Command frames to the box.
inline constexpr std::string_view kWriteCharacteristicUuid = "0783b03e-8535-b5a0-7140-a304d2495cba";
inline constexpr std::uint16_t kUpdateServiceUuid = 0xFEF5;
inline constexpr std::string_view kUpdateStatusCharacteristicUuid = "5F78DF94-798C-46F5-990A-B3EB6A065C88";
inline constexpr std::string_view kUpdateMemoryCharacteristicUuid = "6C53DB25-47A1-45FE-A022-7C92FB334FD4";

// The scan filter as UUIDs, in order.
std::vector<platform::BleUuid> tbitScanServices();

}  // namespace mobrix::tbit
