// Device-number scrambling and connect keys as instance operations of TbitBluetooth.
#include <string>

#include "mobrix/tbit/ciphers.hpp"
#include "mobrix/tbit/tbit_bluetooth.hpp"

namespace mobrix::tbit {

std::string TbitBluetooth::getEncryptStr(const std::string& deviceNumber) const {
  return DeviceCodes::getEncryptStr(deviceNumber);
}

std::string TbitBluetooth::getDecryptStr(const std::string& advertisedId) const {
  return DeviceCodes::getDecryptStr(advertisedId);
}

std::string TbitBluetooth::keyWithNo(const std::string& deviceNumber, std::int32_t type) const {
  return DeviceCodes::keyWithNo(deviceNumber, type);
}

}  // namespace mobrix::tbit
