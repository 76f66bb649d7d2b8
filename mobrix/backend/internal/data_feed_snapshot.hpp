// The data feed's vehicle snapshot answer: the last values the vehicle's box reported, grouped
// by source. The live-data refresh reads a few of them and keeps VehicleSnapshot as JSON. Every
// field is optional; keys equal the field names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "mobrix/backend/internal/json_coding.hpp"

namespace mobrix {

// The whole answer is decoded by fromJson alone and has no toJson at this level. Only the nested
// VehicleSnapshot can be turned back into JSON, and it is what callers keep.
struct DataFeedVehicleSnapshotModel {
  // One snapshot: five optional parts, one per source. Each part carries its own type, timestamp,
  // terminalID and vin beside the top-level vin, so nothing in the type ties the parts to one
  // moment or one id.
  struct VehicleSnapshot {
    // ignition and movement are whole numbers here, not booleans like the uart part's isIgnition.
    // tripId is a double here but a string in DataFeedUart, so the two trip ids cannot be compared
    // without converting one.
    struct DataFeedIgnition {
      std::optional<std::int64_t> ignition;
      std::optional<std::int64_t> movement;
      std::optional<double> tripId;
      // type, timestamp, terminalID and vin recur in every part under the same keys, so code
      // reading one of them must say which part it means.
      std::optional<std::string> type;
      std::optional<std::string> timestamp;
      std::optional<std::string> terminalID;
      std::optional<std::string> vin;
    };
    // All five measurements are doubles. Under toJson, a NaN or infinite value in any of them
    // makes the whole snapshot fail to encode, not just this part.
    struct DataFeedBattery {
      std::optional<double> batteryVoltageAdc;
      std::optional<double> batteryCurrent;
      std::optional<double> deviceBatteryVoltage;
      std::optional<double> batterySOC;
      std::optional<double> batterySOH;
      std::optional<std::string> type;
      std::optional<std::string> timestamp;
      std::optional<std::string> terminalID;
      std::optional<std::string> vin;
    };
    // The controller's report and the largest part: wheelRpm is the only float in the record, the
    // status flags are booleans and the limits are whole numbers.
    struct DataFeedUart {
      std::optional<std::string> firmware;
      std::optional<std::string> timestamp;
      // A float rather than a double, so a value stored here keeps only single precision:
      // 1234.567891 becomes 1234.56787109375.
      std::optional<float> wheelRpm;
      std::optional<std::int64_t> throttle;
      std::optional<double> batteryVoltage;
      std::optional<double> batteryVoltageAdc;
      std::optional<double> batteryCurrent;
      std::optional<std::int64_t> odometer;
      std::optional<double> controllerTemperature;
      std::optional<std::int64_t> mode;
      // From here to isRightIndicator each flag is an optional bool, with three states in code:
      // absent, true or false. isIgnition further down is one more.
      std::optional<bool> isSoftLockStatus;
      std::optional<bool> isOverloadStatus;
      std::optional<bool> isOverCurrentStatus;
      std::optional<bool> isReverseStatus;
      std::optional<bool> isParkingStatus;
      std::optional<bool> isAntiTheftStatus;
      std::optional<bool> isEabsStatus;
      std::optional<bool> isChargingStatus;
      std::optional<bool> isRegenBrakingStatus;
      std::optional<bool> isBrakeStatus;
      std::optional<bool> isThrottleStatus;
      std::optional<bool> isControllerStatus;
      std::optional<bool> isMotorStatus;
      std::optional<bool> isHillAssistStatus;
      std::optional<bool> isHeadlight;
      std::optional<bool> isLeftIndicator;
      std::optional<bool> isRightIndicator;
      // These six limits share their names with Model's limit fields in device_records.hpp, but
      // they are separate values and nothing here links the two.
      std::optional<std::int64_t> speedLimit;
      std::optional<std::int64_t> currentLimit;
      std::optional<std::int64_t> underVoltageLimit;
      std::optional<std::int64_t> overVoltageLimit;
      std::optional<std::int64_t> zeroThrottleRegenLimit;
      std::optional<std::int64_t> brakeRegenLimit;
      std::optional<std::int64_t> pickupControlLimit;
      std::optional<std::string> riderId;
      std::optional<bool> isIgnition;
      std::optional<std::string> type;
      std::optional<std::string> tripId;
      std::optional<std::string> terminalID;
      std::optional<std::string> vin;
    };
    // Position and motion. latitude, longitude, altitude and gpsSpeed are doubles, while
    // satellites and the three acceleration axes are whole numbers and cannot hold a fraction.
    struct DataFeedSnapshotLocation {
      std::optional<double> latitude;
      std::optional<double> longitude;
      std::optional<double> altitude;
      std::optional<std::int64_t> satellites;
      std::optional<std::int64_t> xAcc;
      std::optional<std::int64_t> yAcc;
      std::optional<std::int64_t> zAcc;
      std::optional<double> gpsSpeed;
      std::optional<std::string> type;
      std::optional<std::string> timestamp;
      std::optional<std::string> terminalID;
      std::optional<std::string> vin;
    };
    // The alarm flags are whole numbers, not booleans as in the uart part, so each can hold a
    // value other than 0 or 1.
    struct DataFeedAlarm {
      std::optional<std::int64_t> isTowing;
      std::optional<std::int64_t> isCrashDetection;
      std::optional<std::int64_t> isBatteryUnplug;
      std::optional<std::int64_t> isDeviceBatteryLow;
      std::optional<std::int64_t> isWheel;
      std::optional<std::int64_t> isVibration;
      std::optional<std::string> type;
      std::optional<std::string> timestamp;
      std::optional<std::string> terminalID;
      std::optional<std::string> vin;
    };

    // The snapshot's own vin, separate from the vin inside each part.
    std::optional<std::string> vin;
    std::optional<DataFeedIgnition> ignition;
    std::optional<DataFeedBattery> battery;
    std::optional<DataFeedUart> uart;
    // Any part may be absent, so reading location's latitude means testing two levels of optional:
    // the part, then the field.
    std::optional<DataFeedSnapshotLocation> location;
    std::optional<DataFeedAlarm> alarm;

    // Throws DecodingError.
    static VehicleSnapshot fromJson(const nlohmann::json& json);
    // Absent fields and parts are left out; a present part with no field is an empty object.
    // Throws EncodingError for a NaN or infinite number or a text that is not valid UTF-8.
    nlohmann::json toJson() const;
  };

  // status and data are not optional members, unlike every field inside the snapshot.
  std::int64_t status = 0;
  // data is the VehicleSnapshot itself, with no further wrapping.
  VehicleSnapshot data;

  // Throws DecodingError.
  static DataFeedVehicleSnapshotModel fromJson(const nlohmann::json& json);
};

template <>
struct jsoncoding::Record<DataFeedVehicleSnapshotModel::VehicleSnapshot::DataFeedIgnition> {
  using T = DataFeedVehicleSnapshotModel::VehicleSnapshot::DataFeedIgnition;
  // Each table below uses keys equal to the member names. A JSON key and its member are tied only
  // by this pairing, so renaming a member without its key string keeps the JSON shape.
  static constexpr auto fields = fieldTable(field("ignition", &T::ignition),
                                            field("movement", &T::movement),
                                            field("tripId", &T::tripId),
                                            field("type", &T::type),
                                            field("timestamp", &T::timestamp),
                                            field("terminalID", &T::terminalID),
                                            field("vin", &T::vin));
};

template <>
struct jsoncoding::Record<DataFeedVehicleSnapshotModel::VehicleSnapshot::DataFeedBattery> {
  using T = DataFeedVehicleSnapshotModel::VehicleSnapshot::DataFeedBattery;
  static constexpr auto fields = fieldTable(field("batteryVoltageAdc", &T::batteryVoltageAdc),
                                            field("batteryCurrent", &T::batteryCurrent),
                                            field("deviceBatteryVoltage", &T::deviceBatteryVoltage),
                                            field("batterySOC", &T::batterySOC),
                                            field("batterySOH", &T::batterySOH),
                                            field("type", &T::type),
                                            field("timestamp", &T::timestamp),
                                            field("terminalID", &T::terminalID),
                                            field("vin", &T::vin));
};

template <>
struct jsoncoding::Record<DataFeedVehicleSnapshotModel::VehicleSnapshot::DataFeedUart> {
  using T = DataFeedVehicleSnapshotModel::VehicleSnapshot::DataFeedUart;
  // At forty entries this is the longest table in this header. A member's JSON side comes only
  // from its entry here, so a member added to DataFeedUart needs an entry too.
  static constexpr auto fields = fieldTable(field("firmware", &T::firmware),
                                            field("timestamp", &T::timestamp),
                                            field("wheelRpm", &T::wheelRpm),
                                            field("throttle", &T::throttle),
                                            field("batteryVoltage", &T::batteryVoltage),
                                            field("batteryVoltageAdc", &T::batteryVoltageAdc),
                                            field("batteryCurrent", &T::batteryCurrent),
                                            field("odometer", &T::odometer),
                                            field("controllerTemperature", &T::controllerTemperature),
                                            field("mode", &T::mode),
                                            field("isSoftLockStatus", &T::isSoftLockStatus),
                                            field("isOverloadStatus", &T::isOverloadStatus),
                                            field("isOverCurrentStatus", &T::isOverCurrentStatus),
                                            field("isReverseStatus", &T::isReverseStatus),
                                            field("isParkingStatus", &T::isParkingStatus),
                                            field("isAntiTheftStatus", &T::isAntiTheftStatus),
                                            field("isEabsStatus", &T::isEabsStatus),
                                            field("isChargingStatus", &T::isChargingStatus),
                                            field("isRegenBrakingStatus", &T::isRegenBrakingStatus),
                                            field("isBrakeStatus", &T::isBrakeStatus),
                                            field("isThrottleStatus", &T::isThrottleStatus),
                                            field("isControllerStatus", &T::isControllerStatus),
                                            field("isMotorStatus", &T::isMotorStatus),
                                            field("isHillAssistStatus", &T::isHillAssistStatus),
                                            field("isHeadlight", &T::isHeadlight),
                                            field("isLeftIndicator", &T::isLeftIndicator),
                                            field("isRightIndicator", &T::isRightIndicator),
                                            field("speedLimit", &T::speedLimit),
                                            field("currentLimit", &T::currentLimit),
                                            field("underVoltageLimit", &T::underVoltageLimit),
                                            field("overVoltageLimit", &T::overVoltageLimit),
                                            field("zeroThrottleRegenLimit", &T::zeroThrottleRegenLimit),
                                            field("brakeRegenLimit", &T::brakeRegenLimit),
                                            field("pickupControlLimit", &T::pickupControlLimit),
                                            field("riderId", &T::riderId),
                                            field("isIgnition", &T::isIgnition),
                                            field("type", &T::type),
                                            field("tripId", &T::tripId),
                                            field("terminalID", &T::terminalID),
                                            field("vin", &T::vin));
};

template <>
struct jsoncoding::Record<DataFeedVehicleSnapshotModel::VehicleSnapshot::DataFeedSnapshotLocation> {
  using T = DataFeedVehicleSnapshotModel::VehicleSnapshot::DataFeedSnapshotLocation;
  // latitude and longitude are separate optional fields, so in code one can be present without the
  // other.
  static constexpr auto fields = fieldTable(field("latitude", &T::latitude),
                                            field("longitude", &T::longitude),
                                            field("altitude", &T::altitude),
                                            field("satellites", &T::satellites),
                                            field("xAcc", &T::xAcc),
                                            field("yAcc", &T::yAcc),
                                            field("zAcc", &T::zAcc),
                                            field("gpsSpeed", &T::gpsSpeed),
                                            field("type", &T::type),
                                            field("timestamp", &T::timestamp),
                                            field("terminalID", &T::terminalID),
                                            field("vin", &T::vin));
};

template <>
struct jsoncoding::Record<DataFeedVehicleSnapshotModel::VehicleSnapshot::DataFeedAlarm> {
  using T = DataFeedVehicleSnapshotModel::VehicleSnapshot::DataFeedAlarm;
  static constexpr auto fields = fieldTable(field("isTowing", &T::isTowing),
                                            field("isCrashDetection", &T::isCrashDetection),
                                            field("isBatteryUnplug", &T::isBatteryUnplug),
                                            field("isDeviceBatteryLow", &T::isDeviceBatteryLow),
                                            field("isWheel", &T::isWheel),
                                            field("isVibration", &T::isVibration),
                                            field("type", &T::type),
                                            field("timestamp", &T::timestamp),
                                            field("terminalID", &T::terminalID),
                                            field("vin", &T::vin));
};

template <>
struct jsoncoding::Record<DataFeedVehicleSnapshotModel::VehicleSnapshot> {
  using T = DataFeedVehicleSnapshotModel::VehicleSnapshot;
  // Each part is coded through its own table above, so all five must be declared wherever a
  // VehicleSnapshot is decoded or encoded.
  static constexpr auto fields = fieldTable(field("vin", &T::vin),
                                            field("ignition", &T::ignition),
                                            field("battery", &T::battery),
                                            field("uart", &T::uart),
                                            field("location", &T::location),
                                            field("alarm", &T::alarm));
};

// Not the status/data/message envelope: there is no message.
template <>
struct jsoncoding::Record<DataFeedVehicleSnapshotModel> {
  // Only status and data are listed: a "message" key in the answer has no entry here.
  static constexpr auto fields = fieldTable(field("status", &DataFeedVehicleSnapshotModel::status),
                                            field("data", &DataFeedVehicleSnapshotModel::data));
};

}  // namespace mobrix

namespace nlohmann {
// Lets nlohmann's own conversions use the snapshot's coder. j.get<VehicleSnapshot>() goes through
// fromJson and can throw DecodingError, and json j = snapshot goes through toJson with its
// EncodingError cases. from_json returns the value rather than filling one in.
template <>
struct adl_serializer<mobrix::DataFeedVehicleSnapshotModel::VehicleSnapshot> {
  static mobrix::DataFeedVehicleSnapshotModel::VehicleSnapshot from_json(const json& j) {
    return mobrix::DataFeedVehicleSnapshotModel::VehicleSnapshot::fromJson(j);
  }
  // The target json is wholly replaced by toJson's result, so anything it held before is dropped.
  static void to_json(json& j, const mobrix::DataFeedVehicleSnapshotModel::VehicleSnapshot& s) { j = s.toJson(); }
};
}  // namespace nlohmann
