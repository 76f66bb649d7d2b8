// Ways to open the BlueZ central other than the system bus. Not installed.
#pragma once

#include <memory>
#include <string>

#include "mobrix/platform/bluez_central.hpp"
#include "mobrix/platform/internal/bluez/dbus_connection.hpp"
#include "mobrix/response.hpp"

namespace mobrix::platform::bluez {

// A central talking to org.bluez on the bus at a D-Bus address ("unix:path=/run/x/bus"), such as
// a test's private bus.
Response<std::shared_ptr<BluezCentral>> openBluezCentral(const std::string& busAddress);
// A central on a connection already open (the central keeps it).
std::shared_ptr<BluezCentral> makeBluezCentral(std::shared_ptr<DBusConnection> connection);

}  // namespace mobrix::platform::bluez
