/*
 * Turns the Tbit lock and unlock result codes into completions, with zero as success and any other
 * code as an Error carrying that code. shared() hands out one process-wide bridge that is never
 * deleted, and the RSSI callback ignores its value.
 */
#include "mobrix/tbit/internal/bluetooth_bridge.hpp"

#include <string>

namespace mobrix::tbit {

namespace {

// An empty completion drops the result. For example, code 7 with the lock prefix yields the
// message "Lock Failed. Code: 7".
void mapResult(std::int32_t code, const char* prefix, const TbitBle::Completion& completion) {
  if (!completion) return;
  if (code == 0) {
    completion(std::nullopt);
    return;
  }
  completion(Error(kTbitBluetoothErrorDomain, code, std::string(prefix) + std::to_string(code)));
}

}  // namespace

TbitBle& TbitBle::shared() {
  // Allocated once and never freed, so the reference stays valid even during static destruction.
  static auto* instance = new TbitBle;
  return *instance;
}

void TbitBle::connectedRssiCallBack(std::optional<std::int32_t>) {}

void TbitBle::lockResultHandler(std::int32_t code, const Completion& completion) {
  mapResult(code, "Lock Failed. Code: ", completion);
}

void TbitBle::unlockResultHandler(std::int32_t code, const Completion& completion) {
  mapResult(code, "Unlock Failed. Code: ", completion);
}

}  // namespace mobrix::tbit
