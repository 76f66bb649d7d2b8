// The generated GraphQL types against plain nlohmann on the same work:
//   - a vehicle log sample (generated input) -> JSON, vs building the same JSON object by hand;
//   - a vehicle-fetch answer and a rental-invoices answer -> typed Data (parse, completeness check,
//     typed reads), vs a bare parse.
// Each pair runs in the same program; compare the times as a ratio.
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "mobrix/graphql/inputs/arguments/VehicleLiveLogInput.hpp"
#include "mobrix/graphql/operations/FetchRentalInvoicesQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchVehicleQueryQuery.hpp"

namespace {

using nlohmann::json;
using mobrix::graphql::VehicleLiveLogInput;
using mobrix::graphql::VehicleLogType;

VehicleLiveLogInput makeLogSample() {
  return VehicleLiveLogInput({.vin = "MBX0001234567890",
                              .riderId = "rider-42",
                              .type = VehicleLogType::live,
                              .tripId = "trip-0001",
                              .timestamp = "2026-12-12T10:00:00Z",
                              .firmware = "1.4.2",
                              .timestampVerified = true,
                              .batteryCurrent = 12.5,
                              .batterySoc = 81.0,
                              .batteryVoltage = 52.1,
                              .headlight = false,
                              .heading = 271.5,
                              .latitude = 12.9716,
                              .longitude = 77.5946,
                              .mode = 2,
                              .odometer = 10234.7,
                              .speed = 23.4,
                              .throttle = 0.4,
                              .brakeStatus = false,
                              .chargingStatus = nullptr});
}

json makeLogByHand() {
  json j = json::object();
  j["vin"] = "MBX0001234567890";
  j["riderId"] = "rider-42";
  j["type"] = "LIVE";
  j["tripId"] = "trip-0001";
  j["timestamp"] = "2026-12-12T10:00:00Z";
  j["firmware"] = "1.4.2";
  j["timestampVerified"] = true;
  j["batteryCurrent"] = 12.5;
  j["batterySoc"] = 81.0;
  j["batteryVoltage"] = 52.1;
  j["headlight"] = false;
  j["heading"] = 271.5;
  j["latitude"] = 12.9716;
  j["longitude"] = 77.5946;
  j["mode"] = 2;
  j["odometer"] = 10234.7;
  j["speed"] = 23.4;
  j["throttle"] = 0.4;
  j["brakeStatus"] = false;
  j["chargingStatus"] = nullptr;
  return j;
}

void BM_InputToJSON_Generated(benchmark::State& state) {
  VehicleLiveLogInput sample = makeLogSample();
  for (auto _ : state) {
    auto r = sample.toJSON();
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_InputToJSON_Generated);

void BM_InputBuildAndToJSON_Generated(benchmark::State& state) {
  for (auto _ : state) {
    auto r = makeLogSample().toJSON();
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_InputBuildAndToJSON_Generated);

void BM_InputToJSON_ByHand(benchmark::State& state) {
  for (auto _ : state) {
    json j = makeLogByHand();
    benchmark::DoNotOptimize(j);
  }
}
BENCHMARK(BM_InputToJSON_ByHand);

// An answer that fills every selected field, synthesised from the selection's field descriptions.
json synthesise(mobrix::graphql::FieldDescriptions fields, const std::string& typeName) {
  using mobrix::graphql::ResultValueKind;
  json object = json::object();
  for (const auto& field : fields) {
    std::string_view type = field.type;
    bool list = type.find('[') != std::string_view::npos;
    json value;
    if (field.name == "__typename") value = typeName;
    else switch (field.kind) {
        case ResultValueKind::string: value = "text-" + std::string(field.name); break;
        case ResultValueKind::enumeration: value = "ACTIVE"; break;
        case ResultValueKind::integer: value = 7; break;
        case ResultValueKind::floating: value = 42.25; break;
        case ResultValueKind::boolean: value = true; break;
        case ResultValueKind::object: value = synthesise(field.nested(), "Nested"); break;
      }
    if (list) value = json::array({value, value, value});
    object[std::string(field.name)] = value;
  }
  return object;
}

// A full answer of the operation, synthesised once.
template <class Op>
const std::string& answerOf() {
  static const std::string text = synthesise(Op::Data::fieldDescriptions(), "Query").dump();
  return text;
}

template <class Op>
void BM_Answer_BareParse(benchmark::State& state) {
  const std::string& text = answerOf<Op>();
  for (auto _ : state) {
    json j = json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// What the client does with an answer (parse, completeness check, typed Data), then one typed read
// deep in the tree.
template <class Op, auto read>
void BM_Answer_TypedData(benchmark::State& state) {
  using Data = typename Op::Data;
  const std::string& text = answerOf<Op>();
  if (Data::missingNonNullField(json::parse(text))) state.SkipWithError("synthesised answer incomplete");
  for (auto _ : state) {
    json j = json::parse(text);
    auto missing = Data::missingNonNullField(j);
    Data data(std::move(j));
    auto value = read(data);
    benchmark::DoNotOptimize(missing);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

using mobrix::graphql::FetchRentalInvoicesQueryQuery;
using mobrix::graphql::FetchVehicleQueryQuery;

// A vehicle with its device and the device's vehicle: objects nested deep, few lists.
std::string vehicleVin(const FetchVehicleQueryQuery::Data& data) { return data.vehicles()->get()->vin(); }
BENCHMARK_TEMPLATE(BM_Answer_BareParse, FetchVehicleQueryQuery)->Name("BM_VehicleAnswer_BareParse");
BENCHMARK_TEMPLATE(BM_Answer_TypedData, FetchVehicleQueryQuery, vehicleVin)->Name("BM_VehicleAnswer_TypedData");

// Invoices with their passbook entries: lists of objects holding lists.
std::string lastEntryDate(const FetchRentalInvoicesQueryQuery::Data& data) {
  return data.account()->invoices()->back()->passbook()->back().createdAt();
}
BENCHMARK_TEMPLATE(BM_Answer_BareParse, FetchRentalInvoicesQueryQuery)->Name("BM_InvoicesAnswer_BareParse");
BENCHMARK_TEMPLATE(BM_Answer_TypedData, FetchRentalInvoicesQueryQuery, lastEntryDate)
    ->Name("BM_InvoicesAnswer_TypedData");

}  // namespace

BENCHMARK_MAIN();
