// Every service and characteristic through which the stack talks to a Tbit box. The three box
// characteristics carry the same UUIDs in the short-form (0xFEF6) and the long-form data service.
// The stack compares UUIDs base-aware (mobrix/platform/ble_central.hpp), so a central may report
// any of them in its 128-bit form.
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

// The box's data service and its characteristics.
inline constexpr std::uint16_t kDataServiceShortUuid = 0xFEF6;
inline constexpr std::string_view kDataServiceLongUuid = "0783b03e-8535-b5a0-7140-a304d2495cb7";
// Reply bytes from the box.
inline constexpr std::string_view kNotifyCharacteristicUuid = "0783b03e-8535-b5a0-7140-a304d2495cb8";
// Recognised and left alone.
inline constexpr std::string_view kIgnoredCharacteristicUuid = "0783b03e-8535-b5a0-7140-a304d2495cb9";
// Command frames to the box.
inline constexpr std::string_view kWriteCharacteristicUuid = "0783b03e-8535-b5a0-7140-a304d2495cba";

// The firmware-update service (SUOTA) and its characteristics.
inline constexpr std::uint16_t kUpdateServiceUuid = 0xFEF5;
// Memory type and bank, end of transfer, reboot (4 bytes, little-endian, with response).
inline constexpr std::string_view kUpdateMemoryDeviceCharacteristicUuid = "8082CAA8-41A6-4021-91C6-56F9B954CC34";
// Pin map of the external memory (4 bytes, little-endian, with response).
inline constexpr std::string_view kUpdatePinMapCharacteristicUuid = "724249F0-5EC3-4B5F-8804-42345AF08651";
// Memory information from the box.
inline constexpr std::string_view kUpdateMemoryCharacteristicUuid = "6C53DB25-47A1-45FE-A022-7C92FB334FD4";
// Block length (2 bytes, little-endian, with response).
inline constexpr std::string_view kUpdatePatchLengthCharacteristicUuid = "9D84B9A3-000C-49D8-9183-855B673FDA31";
// Image bytes (without response).
inline constexpr std::string_view kUpdatePatchDataCharacteristicUuid = "457871E8-D516-4CA1-9116-57D0B17B9CB2";
// Status of the update, notified by the box.
inline constexpr std::string_view kUpdateStatusCharacteristicUuid = "5F78DF94-798C-46F5-990A-B3EB6A065C88";

// The scan filter as UUIDs, in order.
std::vector<platform::BleUuid> tbitScanServices();

// The same services and characteristics as UUIDs.
struct TbitUuids {
  static platform::BleUuid dataServiceShort();
  static platform::BleUuid dataServiceLong();
  static platform::BleUuid notifyCharacteristic();
  static platform::BleUuid ignoredCharacteristic();
  static platform::BleUuid writeCharacteristic();
  static platform::BleUuid updateService();
  static platform::BleUuid memoryDeviceCharacteristic();
  static platform::BleUuid pinMapCharacteristic();
  static platform::BleUuid memoryInformationCharacteristic();
  static platform::BleUuid patchLengthCharacteristic();
  static platform::BleUuid patchDataCharacteristic();
  static platform::BleUuid updateStatusCharacteristic();
};

}  // namespace mobrix::tbit
