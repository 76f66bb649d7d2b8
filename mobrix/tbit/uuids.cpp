/*
 * Turns the UUID constants of uuids.hpp into platform BleUuid values. Every call builds a new
 * value and nothing is cached. The two 16-bit services (data short form and update) are built from
 * their numbers, and every other UUID is parsed from its text.
 */
#include "mobrix/tbit/uuids.hpp"

namespace mobrix::tbit {

using platform::BleUuid;

// Parses kScanServiceUuids in array order, so the result has four entries with FEF6 last, matching
// the scan filter order.
std::vector<BleUuid> tbitScanServices() {
  std::vector<BleUuid> out;
  for (auto text : kScanServiceUuids) out.push_back(BleUuid::parse(text));
  return out;
}

// The short-form data service, built from 0xFEF6, whereas dataServiceLong parses the 128-bit text.
BleUuid TbitUuids::dataServiceShort() { return BleUuid::fromUInt16(kDataServiceShortUuid); }
BleUuid TbitUuids::dataServiceLong() { return BleUuid::parse(kDataServiceLongUuid); }
BleUuid TbitUuids::notifyCharacteristic() { return BleUuid::parse(kNotifyCharacteristicUuid); }
BleUuid TbitUuids::ignoredCharacteristic() { return BleUuid::parse(kIgnoredCharacteristicUuid); }
BleUuid TbitUuids::writeCharacteristic() { return BleUuid::parse(kWriteCharacteristicUuid); }
BleUuid TbitUuids::updateService() { return BleUuid::fromUInt16(kUpdateServiceUuid); }
BleUuid TbitUuids::memoryDeviceCharacteristic() { return BleUuid::parse(kUpdateMemoryDeviceCharacteristicUuid); }
BleUuid TbitUuids::pinMapCharacteristic() { return BleUuid::parse(kUpdatePinMapCharacteristicUuid); }
BleUuid TbitUuids::memoryInformationCharacteristic() { return BleUuid::parse(kUpdateMemoryCharacteristicUuid); }
BleUuid TbitUuids::patchLengthCharacteristic() { return BleUuid::parse(kUpdatePatchLengthCharacteristicUuid); }
BleUuid TbitUuids::patchDataCharacteristic() { return BleUuid::parse(kUpdatePatchDataCharacteristicUuid); }
BleUuid TbitUuids::updateStatusCharacteristic() { return BleUuid::parse(kUpdateStatusCharacteristicUuid); }

}  // namespace mobrix::tbit
