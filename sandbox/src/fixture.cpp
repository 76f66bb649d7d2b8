/*
 * Builds the fixed data the sandbox serves: one rider, three vehicles, one rental offer and a
 * telemetry snapshot. Two vehicles are owned by the rider and differ in device type, one device
 * having a key and the other none. The third is an unowned rental vehicle whose device has no PIN.
 * vehicles gives the three as pointers in a fixed order for lookups.
 */
#include "mobrix/sandbox/fixture.hpp"

namespace mobrix::sandbox {

Fixture Fixture::standard() {
  Fixture f;
  // The user is set first because the owned vehicles copy its id as their owner id.
  f.user = FixtureUser{
      .uid = "sandbox-rider-asha",
      .id = "64f1c2a7e3b14d9c0e5a1101",
      .firstName = "Asha",
      .lastName = "Rao",
      .email = "asha.rao@example.com",
      .phone = "+919800000001",
      .address = "12 MG Road, Bengaluru",
      .bearerToken = "sandbox-bearer-asha-7f3e2c",
      .permissions = {"RIDER"},
  };
  // One model value shared by the two owned vehicles; each vehicle keeps its own copy.
  const FixtureModel pnpScooter{.id = "64f1c2a7e3b14d9c0e5a2001", .name = "Mobrix City 2", .protocol = "PNP",
                                .accessType = "KEYLESS"};
  // An owner id and no rental status make this a sold vehicle; its device carries both a key and a
  // PIN.
  f.tbitVehicle = FixtureVehicle{
      .id = "64f1c2a7e3b14d9c0e5a3001",
      .vin = "MD9MBXTB0N0000001",
      .status = "SOLD",
      .rentalStatus = std::nullopt,
      .ownerId = f.user.id,
      .model = pnpScooter,
      .device = FixtureDevice{.id = "64f1c2a7e3b14d9c0e5a4001",
                              .deviceId = "064829153",
                              .macId = "C4:7F:0E:12:34:56",
                              .type = "TBIT",
                              .status = "ACTIVATED",
                              .key = "5a3c9e017b42d86f1e0a9c3b7d2f4e61",
                              .pin = "2468",
                              .firmware = "TB-4.1.0"},
  };
  // Same model and owner as the vehicle above, but its device has no key, so answers about it give
  // a null key.
  f.iconCoxVehicle = FixtureVehicle{
      .id = "64f1c2a7e3b14d9c0e5a3002",
      .vin = "MD9MBXIC0N0000002",
      .status = "SOLD",
      .rentalStatus = std::nullopt,
      .ownerId = f.user.id,
      .model = pnpScooter,
      .device = FixtureDevice{.id = "64f1c2a7e3b14d9c0e5a4002",
                              .deviceId = "358942109876543",
                              .macId = "00:1A:7D:DA:71:13",
                              .type = "ICONCOX",
                              .status = "ACTIVATED",
                              .key = std::nullopt,
                              .pin = "1357",
                              .firmware = "IC-2.3"},
  };
  // The only vehicle with no owner and no device PIN, so owner filters never return it.
  f.rentalVehicle = FixtureVehicle{
      .id = "64f1c2a7e3b14d9c0e5a3003",
      .vin = "MD9MBXRN0N0000003",
      .status = "RENTAL",
      .rentalStatus = "AVAILABLE",
      .ownerId = std::nullopt,
      .model = FixtureModel{.id = "64f1c2a7e3b14d9c0e5a2002", .name = "Mobrix Fleet 1", .protocol = "PNP",
                            .accessType = "KEYLESS"},
      .device = FixtureDevice{.id = "64f1c2a7e3b14d9c0e5a4003",
                              .deviceId = "358942109870003",
                              .macId = "00:1A:7D:DA:71:14",
                              .type = "ICONCOX",
                              .status = "ACTIVATED",
                              .key = std::nullopt,
                              .pin = std::nullopt,
                              .firmware = "IC-2.3"},
  };
  // Built after rentalVehicle because it copies that vehicle's id and VIN.
  f.rental = FixtureRentalOffer{
      .vehicleId = f.rentalVehicle.id,
      .vin = f.rentalVehicle.vin,
      .modelTag = "FLEET-1",
      .latitude = "12.9352",
      .longitude = "77.6245",
      .leasorCompanyId = "64f1c2a7e3b14d9c0e5a5001",
      .leasorCompanyName = "Mobrix Rentals",
      .pricingId = "64f1c2a7e3b14d9c0e5a6001",
      .pricingName = "Day pass",
      .pricingUnit = "DAY",
      .baseAmount = 120,
      .costPerUnit = 120,
  };
  f.snapshot = FixtureSnapshot{.latitude = 12.9716,
                               .longitude = 77.5946,
                               .gpsSpeed = 0,
                               .batterySOC = 82.5,
                               .batteryVoltage = 51.8,
                               .odometer = 1432,
                               .timestamp = "2026-05-04T09:15:30.000Z"};
  return f;
}

// The pointers refer into this Fixture, so they are valid only while it lives; lookups scan them
// in this order and take the first match.
std::vector<const FixtureVehicle*> Fixture::vehicles() const { return {&tbitVehicle, &iconCoxVehicle, &rentalVehicle}; }

}  // namespace mobrix::sandbox
