/*
 * Runs a fake bluetoothd on the private bus. The constructor starts it and runs the main queue
 * until it owns org.bluez or reports a start error. stopFake releases it, and connect opens
 * separate client connections to the same bus.
 */
#include "tests/support/bluez_fake/bluez_test_bed.hpp"

#include <stdexcept>

#include "tests/support/bluez_fake/virtual_box_peripheral.hpp"

namespace mobrix::testsupport::bluez {

BluezTestBed::BluezTestBed(FakeBluez::Options options, std::shared_ptr<platform::Clock> clock)
    : queue_(std::move(clock)) {
  startFake(std::move(options));
}

BluezTestBed::~BluezTestBed() { stopFake(); }

void BluezTestBed::startFake(FakeBluez::Options options) {
  fake_ = FakeBluez::start(busAddress(), std::move(options));
  // Stops early on a start error instead of waiting out the timeout; a timeout or an error both
  // throw.
  if (!runUntil([&] { return fake_->ready() || fake_->startError(); }) || !fake_->ready())
    throw std::runtime_error("the fake bluez did not get org.bluez");
}

void BluezTestBed::stopFake() {
  fake_.reset();
  queue_.drain();
}

std::shared_ptr<platform::bluez::DBusConnection> BluezTestBed::connect() {
  auto connection = platform::bluez::DBusConnection::openBus(busAddress());
  if (connection.isError()) throw std::runtime_error(connection.error()->localizedDescription());
  return *connection.value();
}

bool BluezTestBed::runUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  return queue_.runUntil(pred, timeout);
}

std::string BluezTestBed::addBox(std::shared_ptr<sandbox::VirtualBox> box, FakeBluez::DeviceOptions options) {
  return fake_->addDevice(makeVirtualBoxPeripheral(std::move(box)), std::move(options));
}

}  // namespace mobrix::testsupport::bluez
