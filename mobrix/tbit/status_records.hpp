// The records in which the Tbit stack hands a box's state to the host: the status record
// `BikeState` with its `Location` and `Controller`.
//
// The stack keeps one BikeState per stack instance (held by std::shared_ptr) and updates it in
// place with every reply; a field changes only when a reply carries the item that fills it.
// Counters and the box's other raw numbers are unsigned: the box sends them unsigned, and a
// counter at or above 2^31 must not turn negative.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "mobrix/tbit/bytes.hpp"

namespace mobrix::tbit {

// The box's last reported position. For project type 207, `la`/`lo` are whole degrees and the
// minute fields hold the remaining minutes (four decimals, rounded down); for every other
// project type `la`/`lo` are degrees with fraction and the minute fields stay 0.
struct Location {
  double lo = 0.0;
  double la = 0.0;
  double lo_minute = 0.0;
  double la_minute = 0.0;

  friend bool operator==(const Location&, const Location&) = default;
};

// The motor controller's values as the box relays them, in the box's own units.
struct Controller {
  std::uint32_t mileage_total = 0;
  Bytes mileage_total_data;  // the raw bytes mileage_total was read from (2 or 4, big-endian)
  std::uint32_t mileage_single = 0;
  std::vector<std::int32_t> errorArray;  // one 1/0 entry per fault bit, bit 0 first
  std::uint32_t battery = 0;
  std::uint32_t chargeCount = 0;
  bool charging = false;        // project type 207 only
  std::int32_t ctrState = 0;    // 1, 2 or 3; project type 207 only
  std::int32_t kickStand = 0;   // 1 when the kick stand flag is set; project type 207 only
  std::uint32_t speed = 0;
  std::uint32_t voltage = 0;
  std::uint32_t current = 0;
  std::uint32_t temperature = 0;
  std::vector<std::int32_t> status1;
  std::vector<std::int32_t> status2;
  std::vector<std::int32_t> status3;
  std::vector<std::int32_t> status4;

  friend bool operator==(const Controller&, const Controller&) = default;
};

// An entry of the result dictionary: the reply payload ("data") or an unsigned number ("key",
// "value").
using ValueDicEntry = std::variant<Bytes, std::uint32_t>;
using ValueDic = std::map<std::string, ValueDicEntry>;

struct BikeState {
  // Result of the last reply to a generic or control command: "data" (its whole payload), "key"
  // (item key), "value" (item value as a big-endian number). Replaced only by a reply item read
  // as a generic or control result (reply key Control_Key); every other reply (lock, unlock,
  // status, connect, update) leaves it as it was, so after such a reply it still holds the last
  // generic result.
  ValueDic valueDic;
  std::string battery;  // decimal text
  Location location;
  Controller controller;
  std::string GSM;  // decimal text
  std::string GPS;  // decimal text
  std::string BAT;  // decimal text
  std::vector<std::int32_t> systemStateArray;  // decoded system-state byte of the last reply frame
  std::uint32_t MCC = 0;
  std::uint32_t MNC = 0;
  std::uint32_t LAC = 0;
  std::uint32_t CellID = 0;
  std::uint32_t satellite = 0;  // project type 207 only
  std::int32_t gpsType = 0;     // project type 207 only

  friend bool operator==(const BikeState&, const BikeState&) = default;
};

}  // namespace mobrix::tbit
