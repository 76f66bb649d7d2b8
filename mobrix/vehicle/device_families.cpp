#include "mobrix/vehicle/internal/device_families.hpp"

#include <cstdint>
#include <optional>

#include "mobrix/platform/main_queue.hpp"
#include "mobrix/tbit/internal/bluetooth_bridge.hpp"
#include "mobrix/tbit/tbit_bluetooth.hpp"

namespace mobrix {

// ---- Tbit ----

void TbitDevice::lock() { bluetoothCommand(VehicleCommand::lock); }

void TbitDevice::unlock() { bluetoothCommand(VehicleCommand::unlock); }

void TbitDevice::bluetoothCommand(VehicleCommand command) {
  tbit::TbitBle::shared();
  // The stack gets the command whatever becomes of the object; the result is the object's: the
  // result block holds it weakly, so once the host dropped it nothing is reported and no backend
  // command goes.
  auto run = [weak = weak_from_this(), command] {
    const bool locking = command == VehicleCommand::lock;
    auto onCode = [weak, command, locking](std::int32_t code) {
      auto onMapped = [&](std::optional<Error> failure) {
        auto self = weak.lock();
        if (!self) return;
        if (!failure) return self->vehicleManager_.onCommandResponse(
                          CmdResponse::success, locking ? kLockCommandWord : kUnlockCommandWord);
        // Any failure of the Bluetooth road (not ready, no box, refused, no answer) goes to the
        // backend; the Bluetooth error itself is not reported.
        self->sendCommand(command);
      };
      if (locking) tbit::TbitBle::lockResultHandler(code, onMapped);
      else tbit::TbitBle::unlockResultHandler(code, onMapped);
    };
    if (locking) tbit::TbitBluetooth::lock(std::move(onCode));
    else tbit::TbitBluetooth::unlock(std::move(onCode));
  };
  platform::MainQueue::runOrPost(std::move(run));
}

void TbitDevice::findVehicle() {
  tbit::TbitBle::shared();
  sendCommand(VehicleCommand::find);
}

void TbitDevice::disconnect() {
  tbit::TbitBle::shared();
  if (tbit::TbitBluetooth::sharedManager()->isConnected()) tbit::TbitBluetooth::disConnect();
}

bool TbitDevice::isConnected() {
  tbit::TbitBle::shared();
  return tbit::TbitBluetooth::sharedManager()->isConnected();
}

}  // namespace mobrix
