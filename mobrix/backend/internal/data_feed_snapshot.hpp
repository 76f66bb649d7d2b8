// The data feed's vehicle snapshot answer: the last values the vehicle's box reported, grouped
// by source. The live-data refresh reads a few of them and keeps VehicleSnapshot as JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace mobrix {

// Field lists: X(type, name). Keys equal the names.
#define MOBRIX_DATA_FEED_IGNITION_FIELDS(X) \
  X(std::int64_t, ignition)                 \
  X(std::int64_t, movement)                 \
  X(double, tripId)                         \
  X(std::string, type)                      \
  X(std::string, timestamp)                 \
  X(std::string, terminalID)                \
  X(std::string, vin)

#define MOBRIX_DATA_FEED_BATTERY_FIELDS(X) \
  X(double, batteryVoltageAdc)             \
  X(double, batteryCurrent)                \
  X(double, deviceBatteryVoltage)          \
  X(double, batterySOC)                    \
  X(double, batterySOH)                    \
  X(std::string, type)                     \
  X(std::string, timestamp)                \
  X(std::string, terminalID)               \
  X(std::string, vin)

#define MOBRIX_DATA_FEED_UART_FIELDS(X) \
  X(std::string, firmware)              \
  X(std::string, timestamp)             \
  X(float, wheelRpm)                    \
  X(std::int64_t, throttle)             \
  X(double, batteryVoltage)             \
  X(double, batteryVoltageAdc)          \
  X(double, batteryCurrent)             \
  X(std::int64_t, odometer)             \
  X(double, controllerTemperature)      \
  X(std::int64_t, mode)                 \
  X(bool, isSoftLockStatus)             \
  X(bool, isOverloadStatus)             \
  X(bool, isOverCurrentStatus)          \
  X(bool, isReverseStatus)              \
  X(bool, isParkingStatus)              \
  X(bool, isAntiTheftStatus)            \
  X(bool, isEabsStatus)                 \
  X(bool, isChargingStatus)             \
  X(bool, isRegenBrakingStatus)         \
  X(bool, isBrakeStatus)                \
  X(bool, isThrottleStatus)             \
  X(bool, isControllerStatus)           \
  X(bool, isMotorStatus)                \
  X(bool, isHillAssistStatus)           \
  X(bool, isHeadlight)                  \
  X(bool, isLeftIndicator)              \
  X(bool, isRightIndicator)             \
  X(std::int64_t, speedLimit)           \
  X(std::int64_t, currentLimit)         \
  X(std::int64_t, underVoltageLimit)    \
  X(std::int64_t, overVoltageLimit)     \
  X(std::int64_t, zeroThrottleRegenLimit) \
  X(std::int64_t, brakeRegenLimit)      \
  X(std::int64_t, pickupControlLimit)   \
  X(std::string, riderId)               \
  X(bool, isIgnition)                   \
  X(std::string, type)                  \
  X(std::string, tripId)                \
  X(std::string, terminalID)            \
  X(std::string, vin)

#define MOBRIX_DATA_FEED_LOCATION_FIELDS(X) \
  X(double, latitude)                       \
  X(double, longitude)                      \
  X(double, altitude)                       \
  X(std::int64_t, satellites)               \
  X(std::int64_t, xAcc)                     \
  X(std::int64_t, yAcc)                     \
  X(std::int64_t, zAcc)                     \
  X(double, gpsSpeed)                       \
  X(std::string, type)                      \
  X(std::string, timestamp)                 \
  X(std::string, terminalID)                \
  X(std::string, vin)

#define MOBRIX_DATA_FEED_ALARM_FIELDS(X) \
  X(std::int64_t, isTowing)              \
  X(std::int64_t, isCrashDetection)      \
  X(std::int64_t, isBatteryUnplug)       \
  X(std::int64_t, isDeviceBatteryLow)    \
  X(std::int64_t, isWheel)               \
  X(std::int64_t, isVibration)           \
  X(std::string, type)                   \
  X(std::string, timestamp)              \
  X(std::string, terminalID)             \
  X(std::string, vin)

#define MOBRIX_DATA_FEED_DECLARE_FIELD(type, name) std::optional<type> name;

struct DataFeedVehicleSnapshotModel {
  struct VehicleSnapshot {
    struct DataFeedIgnition {
      MOBRIX_DATA_FEED_IGNITION_FIELDS(MOBRIX_DATA_FEED_DECLARE_FIELD)
    };
    struct DataFeedBattery {
      MOBRIX_DATA_FEED_BATTERY_FIELDS(MOBRIX_DATA_FEED_DECLARE_FIELD)
    };
    struct DataFeedUart {
      MOBRIX_DATA_FEED_UART_FIELDS(MOBRIX_DATA_FEED_DECLARE_FIELD)
    };
    struct DataFeedSnapshotLocation {
      MOBRIX_DATA_FEED_LOCATION_FIELDS(MOBRIX_DATA_FEED_DECLARE_FIELD)
    };
    struct DataFeedAlarm {
      MOBRIX_DATA_FEED_ALARM_FIELDS(MOBRIX_DATA_FEED_DECLARE_FIELD)
    };

    std::optional<std::string> vin;
    std::optional<DataFeedIgnition> ignition;
    std::optional<DataFeedBattery> battery;
    std::optional<DataFeedUart> uart;
    std::optional<DataFeedSnapshotLocation> location;
    std::optional<DataFeedAlarm> alarm;

    // Throws DecodingError.
    static VehicleSnapshot fromJson(const nlohmann::json& json);
    // Absent fields and parts are left out; a present part with no field is an empty object.
    // Throws std::domain_error for a NaN or infinite number, which JSON cannot hold.
    nlohmann::json toJson() const;
  };

  std::int64_t status = 0;
  VehicleSnapshot data;

  // Throws DecodingError.
  static DataFeedVehicleSnapshotModel fromJson(const nlohmann::json& json);
};

#undef MOBRIX_DATA_FEED_DECLARE_FIELD

}  // namespace mobrix

namespace nlohmann {
template <>
struct adl_serializer<mobrix::DataFeedVehicleSnapshotModel::VehicleSnapshot> {
  static mobrix::DataFeedVehicleSnapshotModel::VehicleSnapshot from_json(const json& j) {
    return mobrix::DataFeedVehicleSnapshotModel::VehicleSnapshot::fromJson(j);
  }
  static void to_json(json& j, const mobrix::DataFeedVehicleSnapshotModel::VehicleSnapshot& s) { j = s.toJson(); }
};
}  // namespace nlohmann
