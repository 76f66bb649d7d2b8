// TbitBle: turns the Bluetooth stack's lock and unlock result codes into the framework's error
// values for the Tbit device family. Internal to the framework.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "mobrix/error.hpp"
#include "mobrix/tbit/tbit_bluetooth.hpp"

namespace mobrix::tbit {

inline constexpr const char* kTbitBluetoothErrorDomain = "TbitBluetooth";

class TbitBle final : public TbitBluetoothDelegate {
 public:
  using Completion = std::function<void(std::optional<Error> error)>;

  // The one bridge instance, created on first use and kept for the life of the process.
  static TbitBle& shared();

  // Has no effect; the bridge is never installed as the stack's delegate.
  void connectedRssiCallBack(std::optional<std::int32_t> rssi) override;

  // Code 0: the completion gets no error. Any other code: an error in the domain
  // "TbitBluetooth" with that code and the message "Lock Failed. Code: <code>". The completion
  // runs exactly once, synchronously.
  static void lockResultHandler(std::int32_t code, const Completion& completion);
  // The same with "Unlock Failed. Code: <code>".
  static void unlockResultHandler(std::int32_t code, const Completion& completion);
};

}  // namespace mobrix::tbit
