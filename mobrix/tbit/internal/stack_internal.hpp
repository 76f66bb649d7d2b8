// Pieces shared by the translation units of TbitBluetooth. Not installed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mobrix/platform/ble_central.hpp"
#include "mobrix/platform/main_queue.hpp"
#include "mobrix/tbit/command.hpp"
#include "mobrix/tbit/tbit_bluetooth.hpp"

namespace mobrix::tbit {

// A result callback that runs at most once, shared by every path that may answer one caller
// (the reply, the timeout, the end of the connect search, a disconnection).
class TbitBluetooth::OnceBikeBlock {
 public:
  explicit OnceBikeBlock(BikeStateBlock block) : block_(std::move(block)) {}
  void operator()(std::shared_ptr<BikeState> state, std::int32_t code) {
    if (done_) return;
    done_ = true;
    auto block = std::move(block_);
    block_ = nullptr;
    if (block) block(std::move(state), code);
  }
  bool done() const { return done_; }

 private:
  BikeStateBlock block_;
  bool done_ = false;
};

namespace internal {

// Answers a refused call with `code`: a code block gets the code alone, a value block no value
// and the code.
inline void refuse(const CodeBlock& block, std::int32_t code) {
  if (block) block(code);
}
template <class Value>
void refuse(const std::function<void(Value, std::int32_t)>& block, std::int32_t code) {
  if (block) block(Value{}, code);
}

// Posts "BluetoothDisConnect" (no object) to the host.
void postBluetoothDisConnect();

}  // namespace internal
}  // namespace mobrix::tbit
