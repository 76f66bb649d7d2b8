// The small world the sandbox serves: one rider, the vehicles that rider owns (a Tbit box with a
// PIN and an IconCox box), a rental vehicle with its price, and the data feed's last snapshot.
// Plain values: a test or host copies Fixture::standard(), changes what it needs and hands it to
// the Sandbox. Texts that the backend sends as schema enums (statuses, types, protocols) are given
// in their wire spelling ("ACTIVATED", "TBIT", "PNP").
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mobrix::sandbox {

struct FixtureUser {
  std::string uid;          // what the host logs in with ("UID" of the login body)
  std::string id;           // the backend's user id (owner of vehicles, leasee of bookings)
  std::string firstName;
  std::string lastName;
  std::string email;
  std::string phone;
  std::string address;
  std::string bearerToken;  // the token a login answers with
  std::vector<std::string> permissions;
};

struct FixtureModel {
  std::string id;
  std::string name;
  std::optional<std::string> protocol;  // "PNP", "VIEW", ...; absent: the backend sends null
  std::optional<std::string> accessType;
};

struct FixtureDevice {
  std::string id;
  std::string deviceId;  // for a Tbit box: its 9-digit device number, which it advertises
  std::string macId;
  std::optional<std::string> type;  // "TBIT", "ICONCOX", ...
  std::string status;               // "ACTIVATED", "INITIALIZED", ...
  std::optional<std::string> key;   // a Tbit box's connect key, 32 hex digits
  std::optional<std::string> pin;
  std::optional<std::string> firmware;
};

struct FixtureVehicle {
  std::string id;
  std::string vin;
  std::string status;  // "SOLD", "RENTAL", ...
  std::optional<std::string> rentalStatus;
  std::optional<std::string> ownerId;  // a FixtureUser id; absent: no owner
  FixtureModel model;
  std::optional<FixtureDevice> device;
};

// A vehicle of the rental fleet as the bookings backend lists it, with its price.
struct FixtureRentalOffer {
  std::string vehicleId;
  std::string vin;
  std::string modelTag;
  std::string latitude;   // decimal text, as the bookings backend sends it
  std::string longitude;
  std::string leasorCompanyId;
  std::string leasorCompanyName;
  std::string pricingId;
  std::string pricingName;
  std::string pricingUnit;  // "DAY", "HOUR", ...
  long long baseAmount = 0;
  long long costPerUnit = 0;
};

// The data feed's last packet of a vehicle (the same for every VIN it knows).
struct FixtureSnapshot {
  double latitude = 0;
  double longitude = 0;
  double gpsSpeed = 0;
  double batterySOC = 0;
  double batteryVoltage = 0;
  long long odometer = 0;
  std::string timestamp;  // as the feed sends it, never parsed
};

struct Fixture {
  FixtureUser user;
  FixtureVehicle tbitVehicle;     // owned by the user; its device is the virtual box's
  FixtureVehicle iconCoxVehicle;  // owned by the user
  FixtureVehicle rentalVehicle;   // "RENTAL"; the same VIN as the rental offer
  FixtureRentalOffer rental;
  FixtureSnapshot snapshot;

  // The world of the demo: rider Asha Rao, her Tbit scooter (PIN 2468) and IconCox scooter
  // (PIN 1357), and a rental scooter at 120 a day.
  static Fixture standard();
  // Every vehicle of the fixture, in the order above.
  std::vector<const FixtureVehicle*> vehicles() const;
};

}  // namespace mobrix::sandbox
