// The remote side of a device of the fake BlueZ service: what its radio would see of a
// Bluetooth LE peripheral. virtual_box_peripheral.hpp puts the sandbox's VirtualBox behind it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mobrix::testsupport::bluez {

class FakePeripheral {
 public:
  using Bytes = std::vector<std::uint8_t>;

  struct Characteristic {
    std::string uuid;                // any form; the service reports the 128-bit form
    std::vector<std::string> flags;  // BlueZ's flag names: "read", "write", "write-without-response", "notify", ...
  };
  struct Service {
    std::string uuid;
    bool primary = true;
    std::vector<Characteristic> characteristics;
  };
  struct Advertisement {
    std::optional<std::string> name;
    std::map<std::uint16_t, Bytes> manufacturerData;  // company id → the data after it
    std::vector<std::string> serviceUuids;
    std::int16_t rssi = -60;
  };

  // What the peripheral does on its own, reported to the fake adapter. Service and characteristic
  // are named with the UUID strings services() gave.
  class Link {
   public:
    virtual ~Link() = default;
    virtual void notified(const std::string& service, const std::string& characteristic, const Bytes& value) = 0;
    // The peripheral ended the link (or went away while connected).
    virtual void dropped() = 0;
  };

  virtual ~FakePeripheral() = default;

  // The fake's device attaches itself when the peripheral is added, and detaches (nullptr) when
  // it is removed.
  virtual void attach(Link* link) = 0;
  // In range and advertising (a connected peripheral is not asked).
  virtual bool advertising() const = 0;
  virtual Advertisement advertisement() const = 0;
  virtual std::vector<Service> services() const = 0;
  // Brings the link up: done(true) when it is up, done(false) when it failed; never called by a
  // peripheral that does not answer (the fake then times the attempt out).
  virtual void connect(std::function<void(bool)> done) = 0;
  // The central ends the link, or gives up a connect attempt.
  virtual void disconnect() = 0;
  virtual void setNotifying(const std::string& service, const std::string& characteristic, bool on) = 0;
  virtual void write(const std::string& service, const std::string& characteristic, const Bytes& value,
                     bool withResponse) = 0;
};

}  // namespace mobrix::testsupport::bluez
