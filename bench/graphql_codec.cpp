// The generated GraphQL types against plain nlohmann on the same work:
//   - a vehicle log sample (generated input) -> JSON, vs the same sample held in a plain struct and
//     encoded by a hand-written function: encoding a value built once, and building and encoding it
//     in each iteration;
//   - a vehicle-fetch answer and a rental-invoices answer -> typed Data (parse, completeness check,
//     typed reads), vs a bare parse.
// Each pair runs in the same program; the ratios (median CPU time per iteration) are printed at the end.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "mobrix/graphql/inputs/arguments/VehicleLiveLogInput.hpp"
#include "mobrix/graphql/operations/FetchRentalInvoicesQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchVehicleQueryQuery.hpp"

namespace {

using nlohmann::json;
using mobrix::graphql::VehicleLiveLogInput;
using mobrix::graphql::VehicleLogType;

// The same sample as a host would hold it without the generated type: a plain struct (the enum as
// its raw string, the one null field as an empty optional) and an encoder written by hand.
struct LogByHand {
  std::string vin, riderId, type, tripId, timestamp, firmware;
  bool timestampVerified;
  double batteryCurrent, batterySoc, batteryVoltage;
  bool headlight;
  double heading, latitude, longitude;
  std::int64_t mode;
  double odometer, speed, throttle;
  bool brakeStatus;
  std::optional<bool> chargingStatus;
};

// The sample's values, written once for both sides: Args is VehicleLiveLogInput::Args or LogByHand.
template <class Args, class Type, class Null>
Args sampleArgs(Type type, Null null) {
  return Args{.vin = "MBX0001234567890",
              .riderId = "rider-42",
              .type = type,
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
              .chargingStatus = null};
}

VehicleLiveLogInput makeLogSample() {
  return VehicleLiveLogInput(sampleArgs<VehicleLiveLogInput::Args>(VehicleLogType::live, nullptr));
}

LogByHand makeLogByHand() { return sampleArgs<LogByHand>("LIVE", std::optional<bool>()); }

json encodeByHand(const LogByHand& s) {
  json j = json::object();
  j["vin"] = s.vin;
  j["riderId"] = s.riderId;
  j["type"] = s.type;
  j["tripId"] = s.tripId;
  j["timestamp"] = s.timestamp;
  j["firmware"] = s.firmware;
  j["timestampVerified"] = s.timestampVerified;
  j["batteryCurrent"] = s.batteryCurrent;
  j["batterySoc"] = s.batterySoc;
  j["batteryVoltage"] = s.batteryVoltage;
  j["headlight"] = s.headlight;
  j["heading"] = s.heading;
  j["latitude"] = s.latitude;
  j["longitude"] = s.longitude;
  j["mode"] = s.mode;
  j["odometer"] = s.odometer;
  j["speed"] = s.speed;
  j["throttle"] = s.throttle;
  j["brakeStatus"] = s.brakeStatus;
  j["chargingStatus"] = s.chargingStatus ? json(*s.chargingStatus) : json(nullptr);
  return j;
}

// Encoding only: the value is built once, outside the loop, on both sides.
void BM_InputEncode_Generated(benchmark::State& state) {
  const VehicleLiveLogInput sample = makeLogSample();
  for (auto _ : state) {
    auto r = sample.toJSON();
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_InputEncode_Generated);

void BM_InputEncode_ByHand(benchmark::State& state) {
  const LogByHand sample = makeLogByHand();
  for (auto _ : state) {
    json j = encodeByHand(sample);
    benchmark::DoNotOptimize(j);
  }
}
BENCHMARK(BM_InputEncode_ByHand);

// Building the value and encoding it, on both sides.
void BM_InputBuildAndEncode_Generated(benchmark::State& state) {
  for (auto _ : state) {
    auto r = makeLogSample().toJSON();
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_InputBuildAndEncode_Generated);

void BM_InputBuildAndEncode_ByHand(benchmark::State& state) {
  for (auto _ : state) {
    json j = encodeByHand(makeLogByHand());
    benchmark::DoNotOptimize(j);
  }
}
BENCHMARK(BM_InputBuildAndEncode_ByHand);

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

// The usual console table, then each generated / baseline pair as a ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration) times_[run.benchmark_name()].push_back(run.GetAdjustedCPUTime());
      // With --benchmark_report_aggregates_only only the aggregates come here.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        times_[run.run_name.str()] = {run.GetAdjustedCPUTime()};
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void printRatios() {
    const char* const pairs[][2] = {
        {"BM_InputEncode_Generated", "BM_InputEncode_ByHand"},
        {"BM_InputBuildAndEncode_Generated", "BM_InputBuildAndEncode_ByHand"},
        {"BM_VehicleAnswer_TypedData", "BM_VehicleAnswer_BareParse"},
        {"BM_InvoicesAnswer_TypedData", "BM_InvoicesAnswer_BareParse"},
    };
    for (const auto& [measured, baseline] : pairs) {
      const double a = median(measured), b = median(baseline);
      if (a > 0 && b > 0) std::printf("%s / %s: %.2f\n", measured, baseline, a / b);
    }
  }

 private:
  double median(const std::string& name) {
    std::vector<double>& times = times_[name];
    if (times.empty()) return 0;
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  }

  std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
