// The keys of the framework's preference store (see platform::UserDefaults::standard()). Public
// because the host writes two of them itself: rentalVin and activeRentalVin.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace mobrix {

// The raw strings in rawValue are what the store files hold. Renaming an enumerator is harmless,
// but changing its string loses values saved under the old one. A new key needs an enumerator
// here, an entry in allPreferenceKeys with the array size raised, and a case in rawValue.
enum class PreferenceKey {
  vehiclePin,
  authToken,
  appToken,
  vinString,
  userPhone,
  userEmail,
  userFullName,
  rentalVin,
  userModel,
  vehicleModel,
  deviceModel,
  activeRentalVin,
  lastKnownLatitude,
  lastKnownLongitude,
  lastKnownSpeed,
  lastConnectedDeviceVin,
  batteryStatus,
  livePacketJson,
  livePacketRefreshedTimestamp,
  devicePin,
  deviceOdoResetRequired,
};

// Every key, in declaration order.
inline constexpr std::array<PreferenceKey, 21> allPreferenceKeys = {
    PreferenceKey::vehiclePin,       PreferenceKey::authToken,
    PreferenceKey::appToken,         PreferenceKey::vinString,
    PreferenceKey::userPhone,        PreferenceKey::userEmail,
    PreferenceKey::userFullName,     PreferenceKey::rentalVin,
    PreferenceKey::userModel,        PreferenceKey::vehicleModel,
    PreferenceKey::deviceModel,      PreferenceKey::activeRentalVin,
    PreferenceKey::lastKnownLatitude, PreferenceKey::lastKnownLongitude,
    PreferenceKey::lastKnownSpeed,   PreferenceKey::lastConnectedDeviceVin,
    PreferenceKey::batteryStatus,    PreferenceKey::livePacketJson,
    PreferenceKey::livePacketRefreshedTimestamp, PreferenceKey::devicePin,
    PreferenceKey::deviceOdoResetRequired,
};

// The key string stored in the preference file.
constexpr std::string_view rawValue(PreferenceKey key) {
  // The switch has no default, so a compiler's switch warning can flag an enumerator that lacks a
  // case. Two naming styles coexist, "zentu..." and snake case, and each is stored exactly as
  // written.
  switch (key) {
    case PreferenceKey::vehiclePin: return "zentuVehiclePIN";
    case PreferenceKey::authToken: return "zentuAuthToken";
    case PreferenceKey::appToken: return "zentuAppToken";
    case PreferenceKey::vinString: return "zentuVinString";
    case PreferenceKey::userPhone: return "zentuPhone";
    case PreferenceKey::userEmail: return "zentuEmail";
    case PreferenceKey::userFullName: return "zentuUserFullName";
    case PreferenceKey::rentalVin: return "zentuRentalVIN";
    case PreferenceKey::userModel: return "zentuUserModel";
    case PreferenceKey::vehicleModel: return "zentuVehicleModel";
    case PreferenceKey::deviceModel: return "zentuDeviceModel";
    case PreferenceKey::activeRentalVin: return "active_rental_vin_for_user_key";
    case PreferenceKey::lastKnownLatitude: return "vehicle_last_known_latitude";
    case PreferenceKey::lastKnownLongitude: return "vehicle_last_known_longitude";
    case PreferenceKey::lastKnownSpeed: return "vehicle_last_known_speed";
    case PreferenceKey::lastConnectedDeviceVin: return "last_connected_device_vin";
    case PreferenceKey::batteryStatus: return "vehicle_status_battery_key";
    case PreferenceKey::livePacketJson: return "live_packet_json_key";
    case PreferenceKey::livePacketRefreshedTimestamp: return "last_live_packet_refreshed_timestamp";
    case PreferenceKey::devicePin: return "device_pin_key";
    case PreferenceKey::deviceOdoResetRequired: return "device_is_od_reset_required_key";
  }
  // Reached only for a value outside the enumerators, for example one cast from an integer.
  return {};
}

// An owning copy for store calls that take std::string, such as feedUserData's setObject.
inline std::string keyString(PreferenceKey key) { return std::string(rawValue(key)); }

// The key whose string is exactly `raw` (case-sensitive), if any.
constexpr std::optional<PreferenceKey> preferenceKeyFromRawValue(std::string_view raw) {
  // A linear scan in declaration order over all 21 keys. All strings differ, so at most one
  // matches: "zentuAuthToken" gives authToken, while "ZentuAuthToken" gives nullopt.
  for (PreferenceKey key : allPreferenceKeys)
    if (rawValue(key) == raw) return key;
  return std::nullopt;
}

}  // namespace mobrix
