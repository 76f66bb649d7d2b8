// What a test of the BlueZ plumbing needs: a main queue on the real clock (D-Bus is real I/O),
// the test program's private bus, and a fake bluetoothd that owns org.bluez on it.
//
//   BluezTestBed bed;                                   // fake ready, adapter hci0 powered
//   auto box = sandbox::VirtualBox::make({});
//   auto device = bed.addBox(box);                      // in range, found by discovery
//   auto client = BluezClient::create(bed.connect(), observer);
//   ASSERT_TRUE(bed.runUntil([&] { return client->available(); }));
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "mobrix/platform/internal/bluez/dbus_connection.hpp"
#include "tests/support/bluez_fake/fake_bluez.hpp"
#include "tests/support/bluez_fake/private_bus.hpp"
#include "tests/support/main_queue_support.hpp"
#include "mobrix/sandbox/virtual_box.hpp"

namespace mobrix::testsupport::bluez {

class BluezTestBed {
 public:
  // Starts the fake and waits (bounded) until it owns org.bluez; throws when it cannot. The main
  // queue runs on `clock` (nullptr: the steady clock).
  explicit BluezTestBed(FakeBluez::Options options = {}, std::shared_ptr<platform::Clock> clock = nullptr);
  ~BluezTestBed();
  BluezTestBed(const BluezTestBed&) = delete;
  BluezTestBed& operator=(const BluezTestBed&) = delete;

  ScopedMainQueue& queue() { return queue_; }
  FakeBluez& fake() { return *fake_; }
  const std::string& busAddress() const { return PrivateBus::shared().address(); }

  // A new client connection to the private bus.
  std::shared_ptr<platform::bluez::DBusConnection> connect();
  // Runs the main queue until pred holds or the timeout passes; returns pred().
  bool runUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Puts a virtual box in range of the adapter; returns its device path.
  std::string addBox(std::shared_ptr<sandbox::VirtualBox> box, FakeBluez::DeviceOptions options = {});
  // The fake leaves the bus (clients see org.bluez go); startFake() brings a new one.
  void stopFake();
  void startFake(FakeBluez::Options options = {});

 private:
  ScopedMainQueue queue_;
  std::shared_ptr<FakeBluez> fake_;
};

}  // namespace mobrix::testsupport::bluez
