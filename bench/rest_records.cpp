// The record codec against plain nlohmann on the same work, for a bookings-list answer of 20
// bookings:
//   - answer bytes -> typed GetAllBookingsModel (parse, strict decode), vs a bare parse;
//   - GetAllBookingsModel -> JSON, vs building the same JSON object by hand.
// Each pair runs in the same program; compare the times as a ratio.
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "mobrix/backend/internal/get_all_bookings_model.hpp"
#include "mobrix/backend/internal/json_coding.hpp"

namespace {

using nlohmann::json;
using mobrix::GetAllBookingsModel;

// Sets both the number of bookings written into the answer and its "count" field.
constexpr int kBookings = 20;

// The index n is appended to the id, vin, asset, leasee, orderId, payment link and second trips
// element, so no two bookings are equal; for i = 3 trips is [{"km":12.5},"t-3"], an object and a
// string in one list.
std::string bookingText(int i) {
  const std::string n = std::to_string(i);
  return R"({"_id":"6650f1c2a9b3e4d5c6b7a8)" + n + R"(","vin":"MBX000123456789)" + n +
         R"(","type":"SHORT_TERM","status":"BOOKED","__v":0,"asset":"asset-)" + n +
         R"(","leasor":"leasor-1","leasee":"leasee-)" + n +
         R"(","priceInfo":"price-2","bookingTime":"2026-03-04T05:06:07.089+0530",)"
         R"("startTime":"2026-03-05T00:00:00.000+0000","endTime":"2026-03-06T00:00:00.000+0000",)"
         R"("createdAt":"2026-03-04T05:06:07.100+0530","updatedAt":"2026-03-04T05:06:08.000+0530",)"
         R"("orderId":"order-)" + n + R"(","orderDetails":{"status":"ACTIVE","paymentLink":"https://pay.example/)" + n +
         R"("},"bookingData":{"startOdo":1200,"endOdo":1250},"trips":[{"km":12.5},"t-)" + n + R"("]})";
}

std::string answerText() {
  std::string list;
  // Puts a comma before every booking but the first, giving a valid JSON array body.
  for (int i = 0; i < kBookings; ++i) list += (i ? "," : "") + bookingText(i);
  return R"({"status":200,"message":"ok","data":{"count":)" + std::to_string(kBookings) + R"(,"bookings":[)" + list +
         "]}}";
}

// The bytes are built once; each iteration runs decodeBody on that text with fromJson as the
// decoder, so parsing and typed decoding are timed together.
void BM_BookingList_DecodeTyped(benchmark::State& state) {
  const std::string bytes = answerText();
  for (auto _ : state) {
    auto r = mobrix::jsoncoding::decodeBody<GetAllBookingsModel>(
        bytes, [](const json& j) { return GetAllBookingsModel::fromJson(j); });
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_BookingList_DecodeTyped);

// The baseline: the same text parsed into untyped JSON with no decoding.
void BM_BookingList_BareParse(benchmark::State& state) {
  const std::string bytes = answerText();
  for (auto _ : state) {
    auto j = json::parse(bytes);
    benchmark::DoNotOptimize(j);
  }
}
BENCHMARK(BM_BookingList_BareParse);

void BM_BookingList_EncodeRecord(benchmark::State& state) {
  // Decoded once outside the loop so only toJson is timed.
  const auto model = GetAllBookingsModel::fromJson(json::parse(answerText()));
  for (auto _ : state) {
    auto j = model.toJson();
    benchmark::DoNotOptimize(j);
  }
}
BENCHMARK(BM_BookingList_EncodeRecord);

// The same object built by hand (the trips list is copied as the JSON it already is).
void BM_BookingList_EncodeByHand(benchmark::State& state) {
  const auto model = GetAllBookingsModel::fromJson(json::parse(answerText()));
  // Parsed once, from the first booking, and assigned to every booking inside the loop.
  const json trips = json::parse(answerText())["data"]["bookings"][0]["trips"];
  for (auto _ : state) {
    json bookings = json::array();
    // Every dereference needs the field to have been decoded; the sample text sets each of them
    // for all bookings.
    for (const auto& b : *model.data.bookings) {
      json j = json::object();
      j["_id"] = *b.id;
      j["vin"] = *b.vin;
      j["type"] = *b.type;
      j["status"] = *b.status;
      j["__v"] = *b.v;
      j["asset"] = *b.asset;
      j["leasor"] = *b.leasor;
      j["leasee"] = *b.leasee;
      j["priceInfo"] = *b.priceInfo;
      j["bookingTime"] = *b.bookingTime;
      j["startTime"] = *b.startTime;
      j["endTime"] = *b.endTime;
      j["createdAt"] = *b.createdAt;
      j["updatedAt"] = *b.updatedAt;
      j["orderId"] = *b.orderId;
      j["orderDetails"] = json{{"status", b.orderDetails->status}, {"paymentLink", b.orderDetails->paymentLink}};
      j["bookingData"] = json{{"startOdo", b.bookingData->startOdo}, {"endOdo", b.bookingData->endOdo}};
      j["trips"] = trips;
      // Moved so the object is not copied into the array.
      bookings.push_back(std::move(j));
    }
    // Rebuilds the envelope around the moved bookings array, with the decoded status, message and
    // count.
    json out = {{"status", model.status},
                {"message", model.message},
                {"data", {{"count", *model.data.count}, {"bookings", std::move(bookings)}}}};
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_BookingList_EncodeByHand);

}  // namespace

// Supplies main, which runs every registered benchmark with the command-line options.
BENCHMARK_MAIN();
