// The sandbox's VirtualBox as a peripheral of the fake BlueZ service. The only place the fake leans on the
// virtual box and the simulated central: the box keeps its own API (scripts, silence, perform a
// disconnect or power-off) and its writes and answers travel over D-Bus.
#pragma once

#include <memory>

#include "tests/support/bluez_fake/fake_peripheral.hpp"
#include "mobrix/sandbox/virtual_box.hpp"

namespace mobrix::testsupport::bluez {

// The box advertises its data service UUID, its name, its RSSI and its manufacturer data (the
// first two bytes, little-endian, become the company id key). Characteristic flags: the notify
// characteristic "read" + "notify", the write characteristic "read" + "write-without-response" +
// "write", every other one all four.
std::shared_ptr<FakePeripheral> makeVirtualBoxPeripheral(std::shared_ptr<sandbox::VirtualBox> box);

}  // namespace mobrix::testsupport::bluez
