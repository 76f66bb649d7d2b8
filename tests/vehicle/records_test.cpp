// Device, Vehicle and Model: their JSON form (keys copied from the backend's clients), and the
// mappers from the GraphQL device selections, which store the current device and vehicle.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mobrix/backend/decoding_error.hpp"
#include "mobrix/backend/device.hpp"
#include "mobrix/backend/internal/device_mappers.hpp"
#include "mobrix/vehicle/internal/vehicle_repository.hpp"
#include "tests/vehicle/vehicle_fixture.hpp"

namespace mobrix::testsupport {
namespace {

// Every field of Device, Vehicle and Model is set by position, so the values must follow the
// declared field order. kFullDeviceJson is the same record written out by hand.
Device fullDevice() {
  // The numbers line up, in order, with the numeric model keys of kFullDeviceJson, and the four
  // flags with its four boolean keys.
  Model m{"m-1", "Zip", "PNP", "KEYLESS", 10.0, 2.5, 45.0, 25.0, 12.5, 3.0, 4.0, 30.0, 58.0, 40.0, 16.0, 54.6, 42.0,
          true, false, true, false};
  Vehicle v{"VIN-1", "SOLD", "o-1", "Ann", "Lee", "ann@example.com", "+100", "Bob", "Ray", "+200", "veh-1", m,
            "Dist", "+300", "+301", "Road 1", 1, 0, "ACTIVATED", "2026-01-01", "PAID", "2024-05-17", 1234.5};
  return Device{"dev-1", "AA:BB", "861000", "TBIT", "ACTIVATED", "k", false, v, "1.0", "1.1", "UPDATED", true, "1234"};
}

// The JSON form with every key, written out by hand.
const char* kFullDeviceJson = R"({
  "id": "dev-1", "macId": "AA:BB", "deviceId": "861000", "deviceType": "TBIT", "status": "ACTIVATED",
  "key": "k", "isPinResetRequired": false, "firmware": "1.0", "expectedFirmware": "1.1",
  "deviceUpdateStatus": "UPDATED", "odoResetRequired": true, "pin": "1234",
  "vehicle": {
    "vin": "VIN-1", "status": "SOLD", "ownerId": "o-1", "ownerFirstName": "Ann", "ownerLastName": "Lee",
    "ownerEmailId": "ann@example.com", "ownerPhoneNo": "+100", "buyerFirstName": "Bob", "buyerLastName": "Ray",
    "buyerPhoneNo": "+200", "vehicleId": "veh-1", "distributorName": "Dist", "distributorPhoneNo1": "+300",
    "distributorPhoneNo2": "+301", "distributorAddress": "Road 1", "followMeHeadlamp": 1, "childSpeedLock": 0,
    "warrantyStatus": "ACTIVATED", "warrantyExpiryTime": "2026-01-01", "invoiceStatus": "PAID",
    "invoiceCreationDate": "2024-05-17", "odoValue": 1234.5,
    "model": {
      "id": "m-1", "name": "Zip", "modelProtocol": "PNP", "modelAccessType": "KEYLESS", "speedDivisor": 10,
      "odoDivisor": 2.5, "maxSpeed": 45, "speedLimit": 25, "pickupLimit": 12.5, "brakeRegenLimit": 3,
      "zeroThrottleRegenLimit": 4, "currentLimit": 30, "overVoltageLimit": 58, "underVoltageLimit": 40,
      "wheelDiameter": 16, "batteryMaxVoltageLimit": 54.6, "batteryMinVoltageLimit": 42, "isHillAssist": true,
      "isParking": false, "isRegenBraking": true, "eAbs": false
    }
  }
})";

// A round trip through fromJson and toJson must give back the same JSON. Default records serialize
// to an empty object, so unset fields are left out rather than written as null.
TEST(DeviceRecords, JsonFormUsesTheRecordsKeys) {
  const Json expected = Json::parse(kFullDeviceJson);
  EXPECT_TRUE(sameJson(fullDevice().toJson(), expected));
  EXPECT_TRUE(sameJson(Device::fromJson(expected).toJson(), expected));
  EXPECT_EQ(Device{}.toJson(), Json::object());
  EXPECT_EQ(Vehicle{}.toJson(), Json::object());
  EXPECT_EQ(Model{}.toJson(), Json::object());

  // A null vehicle is read as no vehicle, and an unknown key such as colour is ignored without
  // error.
  const Device empty = Device::fromJson(Json::parse(R"({"vehicle": null, "colour": "red"})"));
  EXPECT_EQ(empty.toJson(), Json::object());
  // Whole numbers are accepted for double fields, e.g. 10 gives speedDivisor 10.0 and odoValue
  // 1234 gives 1234.0, and 1 is accepted for the integer headlamp field.
  EXPECT_EQ(Model::fromJson(Json::parse(R"({"speedDivisor": 10})")).speedDivisor, 10.0);
  EXPECT_EQ(Vehicle::fromJson(Json::parse(R"({"followMeHeadlamp": 1, "odoValue": 1234})")).odoValue, 1234.0);
}

// Any type mismatch at any depth throws DecodingError: a string for a bool, a number for a string,
// a string for an object, 1.5 for an integer field, 1 for a bool, and a string for a number.
TEST(DeviceRecords, AWrongTypeAnywhereFailsTheWholeRecord) {
  const char* wrong[] = {
      R"({"isPinResetRequired": "true"})",
      R"({"deviceId": 861000})",
      R"({"vehicle": "VIN-1"})",
      R"({"vehicle": {"followMeHeadlamp": 1.5}})",
      R"({"vehicle": {"model": {"isParking": 1}}})",
      R"({"vehicle": {"model": {"maxSpeed": "45"}}})",
  };
  for (const char* json : wrong) {
    SCOPED_TRACE(json);
    // The cast to void discards the decoded value, since only the throw is tested.
    EXPECT_THROW((void)Device::fromJson(Json::parse(json)), DecodingError);
  }
}

// ---- mappers ----

// A fetch-device selection with every part the mappers read.
Json fullSelection() {
  // Starts from the fixture's default selection and adds every part the mappers read. The nulls
  // (owner lastName, buyer, address, warranty status) check that null parts are left out of the
  // mapped record.
  Json device = deviceSelection({});
  device["type"] = "LORA";
  Json& v = device["vehicle"];
  v["owner"] = {{"__typename", "User"}, {"id", "o-1"}, {"firstName", "Ann"}, {"lastName", nullptr},
                {"email", "ann@example.com"}, {"phone", "+100"}};
  v["buyer"] = nullptr;
  v["distributor"] = {{"__typename", "Company"}, {"name", "Dist"}, {"phone", "+300"}, {"phone1", "+301"}, {"address", nullptr}};
  // followMeHomeHeadLamp in the selection becomes followMeHeadlamp in the record.
  v["config"] = {{"__typename", "VehicleConfig"}, {"childSpeedLock", 0}, {"followMeHomeHeadLamp", 1}};
  v["warranty"] = {{"__typename", "Warranty"}, {"status", nullptr}, {"expiry", "2026-01-01"}};
  v["metrics"] = {{"__typename", "VehicleMetrics"}, {"odometer", 1234.5}};
  // The expected invoiceStatus is PAID, the status of the first passbook entry, not the second
  // entry's PENDING; invoiceCreationDate comes from the invoice's createdAt.
  v["invoice"] = {{"__typename", "Invoice"}, {"id", "i-1"}, {"createdAt", "2024-05-17"},
                  {"passbook", Json::array({{{"__typename", "PassbookTx"}, {"status", "PAID"}, {"createdAt", "x"}},
                                            {{"__typename", "PassbookTx"}, {"status", "PENDING"}, {"createdAt", "y"}}})}};
  // These model config keys are renamed: accessType to modelAccessType, pickupControlLimit to
  // pickupLimit, batteryMaxVoltage to batteryMaxVoltageLimit and eabsStatus to eAbs.
  v["model"]["config"] = {{"__typename", "ModelConfig"}, {"accessType", "KEYLESS"}, {"pickupControlLimit", 12.5},
                          {"batteryMaxVoltage", 54.6}, {"eabsStatus", true}};
  return device;
}

class MapperTest : public VehicleTest {};

// The mapper returns the device and also stores it and its vehicle, so the manager's readers
// return the same JSON.
TEST_F(MapperTest, FetchDeviceSelectionBecomesTheStoredDevice) {
  const auto mapped = mapFetchDeviceResult(FetchedDevice(fullSelection()));
  ASSERT_TRUE(mapped.isObject());
  // deviceType comes from the selection's type, odoValue from metrics.odometer, and
  // odoResetRequired is false; the key and the other device fields come from the fixture.
  const Json expected = Json::parse(R"({
    "id": "dev-1", "macId": "AA:BB", "deviceId": "861000", "deviceType": "LORA", "status": "ACTIVATED",
    "key": "00112233445566778899aabbccddeeff", "isPinResetRequired": false, "firmware": "1.0",
    "expectedFirmware": "1.1", "deviceUpdateStatus": "UPDATED", "odoResetRequired": false, "pin": "1234",
    "vehicle": {
      "vin": "VIN-1", "status": "SOLD", "ownerId": "o-1", "ownerFirstName": "Ann", "ownerEmailId": "ann@example.com",
      "ownerPhoneNo": "+100", "vehicleId": "veh-1", "distributorName": "Dist", "distributorPhoneNo1": "+300",
      "distributorPhoneNo2": "+301", "followMeHeadlamp": 1, "childSpeedLock": 0, "warrantyExpiryTime": "2026-01-01",
      "invoiceStatus": "PAID", "invoiceCreationDate": "2024-05-17", "odoValue": 1234.5,
      "model": {"id": "m-1", "name": "Zip", "modelProtocol": "PNP", "modelAccessType": "KEYLESS",
                "pickupLimit": 12.5, "batteryMaxVoltageLimit": 54.6, "eAbs": true}
    }
  })");
  EXPECT_TRUE(sameJson(mapped.value()->toJson(), expected));
  EXPECT_TRUE(sameJson(manager().getDevice()->toJson(), expected));
  EXPECT_TRUE(sameJson(manager().getVehicle()->toJson(), expected["vehicle"]));
}

// The by-VIN and set-PIN mappers keep invoiceStatus but set invoiceCreationDate to "".
TEST_F(MapperTest, OnlyTheFetchDeviceAnswerCarriesAnInvoiceDate) {
  const Json selection = fullSelection();
  const auto byVin = mapFetchVehicleDeviceResult(FetchedVehicleDevice(selection));
  ASSERT_TRUE(byVin.isObject());
  EXPECT_EQ(byVin.value()->vehicle->invoiceCreationDate, "");
  EXPECT_EQ(byVin.value()->vehicle->invoiceStatus, "PAID");
  const auto setPin = mapSetPinDeviceResult(SetPinDevice(selection));
  ASSERT_TRUE(setPin.isObject());
  EXPECT_EQ(setPin.value()->vehicle->invoiceCreationDate, "");

  Json emptyPassbook = selection;
  emptyPassbook["vehicle"]["invoice"]["passbook"] = Json::array();
  // With an empty passbook there is no status to take, so invoiceStatus is unset.
  EXPECT_EQ(mapFetchDeviceResult(FetchedDevice(emptyPassbook)).value()->vehicle->invoiceStatus, std::nullopt);
}

// The fixture with vehicleStatus cleared stands for a device without a vehicle. Its mapped vehicle
// is only an empty model, and it overwrites the full vehicle stored first; the by-VIN mapper also
// adds an empty invoice date.
TEST_F(MapperTest, ADeviceWithoutVehicleReplacesTheStoredVehicleWithAnEmptyOne) {
  // Stores a full pair first, so the replacement by the empty vehicle can be seen.
  ASSERT_TRUE(mapFetchDeviceResult(FetchedDevice(fullSelection())).isObject());
  DeviceFixture bare;
  bare.vehicleStatus = std::nullopt;
  const auto mapped = mapFetchDeviceResult(FetchedDevice(deviceSelection(bare)));
  ASSERT_TRUE(mapped.isObject());
  EXPECT_EQ(mapped.value()->vehicle->toJson(), Json::parse(R"({"model": {}})"));
  EXPECT_EQ(manager().getVehicle()->toJson(), Json::parse(R"({"model": {}})"));
  const auto byVin = mapFetchVehicleDeviceResult(FetchedVehicleDevice(deviceSelection(bare)));
  EXPECT_EQ(byVin.value()->vehicle->toJson(), Json::parse(R"({"model": {}, "invoiceCreationDate": ""})"));
}

// A device that cannot be stored must not leave its vehicle beside the previous device.
TEST_F(MapperTest, AFailedMappingLeavesTheStoredPairAsItWas) {
  // Stores a full pair as the baseline the failed mapping must leave untouched.
  ASSERT_TRUE(mapFetchDeviceResult(FetchedDevice(fullSelection())).isObject());
  const Json before = manager().getDevice()->toJson();

  DeviceFixture next;
  next.vin = "VIN-NEW";
  Json unstorable = deviceSelection(next);
  unstorable["firmware"] = "\xff";  // not UTF-8: the device cannot be encoded, its vehicle can
  const auto mapped = mapFetchDeviceResult(FetchedDevice(unstorable));
  ASSERT_TRUE(mapped.isError());
  // The mapping returns an error with this exact text instead of a device.
  EXPECT_EQ(mapped.error()->localizedDescription(), "Unable to encode object into data");
  // Both halves stay as they were: the earlier device and VIN-1, not VIN-NEW.
  EXPECT_TRUE(sameJson(manager().getDevice()->toJson(), before));
  EXPECT_EQ(manager().getVehicle()->vin, "VIN-1");

  // The connect flow reports it and asks the host for nothing.
  VehicleRepository().handleFetchedDevice(Response<std::optional<FetchedDevice>>::object(FetchedDevice(unstorable)),
                                          [this](ConnectionStatus s) { delegate->line("status:" + text(s)); });
  // Draining the main queue runs the callback before the log is checked.
  mq.drain();
  // The only report is unableToFetchData.
  EXPECT_EQ(log(), std::vector<std::string>{"status:unableToFetchData"});
}

}  // namespace
}  // namespace mobrix::testsupport
