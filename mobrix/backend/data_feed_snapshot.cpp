#include "mobrix/backend/internal/data_feed_snapshot.hpp"

#include <cmath>
#include <stdexcept>

#include "mobrix/backend/internal/json_coding.hpp"

namespace mobrix {

namespace {
using jsoncoding::Json;
using jsoncoding::ObjectReader;
using Snapshot = DataFeedVehicleSnapshotModel::VehicleSnapshot;

void read(const ObjectReader& r, const char* key, std::optional<std::string>& out) { out = r.optionalString(key); }
void read(const ObjectReader& r, const char* key, std::optional<std::int64_t>& out) { out = r.optionalInt(key); }
void read(const ObjectReader& r, const char* key, std::optional<double>& out) { out = r.optionalDouble(key); }
void read(const ObjectReader& r, const char* key, std::optional<float>& out) { out = r.optionalFloat(key); }
void read(const ObjectReader& r, const char* key, std::optional<bool>& out) { out = r.optionalBool(key); }

template <class T>
void write(Json& j, const char* key, const std::optional<T>& v) {
  if (!v) return;
  if constexpr (std::is_same_v<T, float>) {
    if (!std::isfinite(*v)) throw std::domain_error(std::string("not a finite number: ") + key);
    j[key] = jsoncoding::floatNumber(*v);
  } else if constexpr (std::is_same_v<T, double>) {
    if (!std::isfinite(*v)) throw std::domain_error(std::string("not a finite number: ") + key);
    j[key] = *v;
  } else {
    j[key] = *v;
  }
}

#define MOBRIX_READ_FIELD(type, name) read(r, #name, out.name);
#define MOBRIX_WRITE_FIELD(type, name) write(j, #name, v.name);

#define MOBRIX_PART_CODING(Part, FIELDS)                  \
  Snapshot::Part decode##Part(const ObjectReader& r) {    \
    Snapshot::Part out;                                   \
    FIELDS(MOBRIX_READ_FIELD)                             \
    return out;                                           \
  }                                                       \
  Json encode##Part(const Snapshot::Part& v) {            \
    Json j = Json::object();                              \
    FIELDS(MOBRIX_WRITE_FIELD)                            \
    return j;                                             \
  }

MOBRIX_PART_CODING(DataFeedIgnition, MOBRIX_DATA_FEED_IGNITION_FIELDS)
MOBRIX_PART_CODING(DataFeedBattery, MOBRIX_DATA_FEED_BATTERY_FIELDS)
MOBRIX_PART_CODING(DataFeedUart, MOBRIX_DATA_FEED_UART_FIELDS)
MOBRIX_PART_CODING(DataFeedSnapshotLocation, MOBRIX_DATA_FEED_LOCATION_FIELDS)
MOBRIX_PART_CODING(DataFeedAlarm, MOBRIX_DATA_FEED_ALARM_FIELDS)

#undef MOBRIX_PART_CODING
#undef MOBRIX_WRITE_FIELD
#undef MOBRIX_READ_FIELD

template <class Part, class F>
std::optional<Part> readPart(const ObjectReader& r, const char* key, F decode) {
  auto obj = r.optionalObject(key);
  if (!obj) return std::nullopt;
  return decode(*obj);
}

Snapshot decodeSnapshot(const ObjectReader& r) {
  Snapshot s;
  s.vin = r.optionalString("vin");
  s.ignition = readPart<Snapshot::DataFeedIgnition>(r, "ignition", decodeDataFeedIgnition);
  s.battery = readPart<Snapshot::DataFeedBattery>(r, "battery", decodeDataFeedBattery);
  s.uart = readPart<Snapshot::DataFeedUart>(r, "uart", decodeDataFeedUart);
  s.location = readPart<Snapshot::DataFeedSnapshotLocation>(r, "location", decodeDataFeedSnapshotLocation);
  s.alarm = readPart<Snapshot::DataFeedAlarm>(r, "alarm", decodeDataFeedAlarm);
  return s;
}
}  // namespace

Snapshot Snapshot::fromJson(const nlohmann::json& json) { return decodeSnapshot(ObjectReader(json, "")); }

nlohmann::json Snapshot::toJson() const {
  Json j = Json::object();
  if (vin) j["vin"] = *vin;
  if (ignition) j["ignition"] = encodeDataFeedIgnition(*ignition);
  if (battery) j["battery"] = encodeDataFeedBattery(*battery);
  if (uart) j["uart"] = encodeDataFeedUart(*uart);
  if (location) j["location"] = encodeDataFeedSnapshotLocation(*location);
  if (alarm) j["alarm"] = encodeDataFeedAlarm(*alarm);
  return j;
}

DataFeedVehicleSnapshotModel DataFeedVehicleSnapshotModel::fromJson(const nlohmann::json& json) {
  const ObjectReader r(json, "");
  DataFeedVehicleSnapshotModel out;
  out.status = r.requiredInt("status");
  out.data = decodeSnapshot(r.requiredObject("data"));
  return out;
}

}  // namespace mobrix
