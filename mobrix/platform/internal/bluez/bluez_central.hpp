// Ways to open the BlueZ central other than the system bus. Not installed.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "mobrix/platform/bluez_central.hpp"
#include "mobrix/platform/internal/bluez/dbus_connection.hpp"
#include "mobrix/response.hpp"

namespace mobrix::platform::bluez {

// What a test may change of the central (a host gets the defaults).
struct BluezCentralSettings {
  // How long a GATT call (WriteValue, StartNotify, StopNotify) may stay unanswered.
  std::chrono::milliseconds gattCallTimeout = BluezCentral::kGattCallTimeout;
};

// A central talking to org.bluez on the bus at a D-Bus address ("unix:path=/run/x/bus"), such as
// a test's private bus.
Response<std::shared_ptr<BluezCentral>> openBluezCentral(const std::string& busAddress,
                                                         BluezCentralSettings settings = {});
// A central on a connection already open (the central keeps it).
std::shared_ptr<BluezCentral> makeBluezCentral(std::shared_ptr<DBusConnection> connection,
                                               BluezCentralSettings settings = {});

}  // namespace mobrix::platform::bluez
