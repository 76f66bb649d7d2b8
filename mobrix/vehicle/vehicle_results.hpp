// The result enums of the vehicle manager (PinStatus, from the PIN calls, is in
// mobrix/backend/pin_status.hpp) and LatLng.
#pragma once

#include "mobrix/backend/pin_status.hpp"

namespace mobrix {

// Reported by the connect flow (unableToFetchData, noDeviceFound, notMarkedSold, markedRental,
// enterPin, failed) and from the host's connection-state events (connecting, connected,
// disconnected). dataFetched is never reported.
enum class ConnectionStatus {
  unableToFetchData,
  notMarkedSold,
  markedRental,
  enterPin,
  dataFetched,
  noDeviceFound,
  connected,
  connecting,
  disconnected,
  failed,
};

enum class BaseResponse { success, failed, noData };

// Mobrix reports success and vehicleNotFound.
enum class CmdResponse { success, failed, vinNotFound, vehicleNotFound, setPin };

// A position; only Mobrix makes one.
class LatLng {
 public:
  LatLng(double lat, double lng) : lat_(lat), lng_(lng) {}
  double lat() const { return lat_; }
  double long_() const { return lng_; }

 private:
  double lat_;
  double lng_;
};

}  // namespace mobrix
