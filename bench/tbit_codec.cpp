// Tbit frame codec: request framing and reply reassembly (check + parse) against a bare
// CRC-16/X-25 pass over the same bytes, in the same run. Compare the per-iteration times:
//   BM_FrameEncode / BM_BareCrc_Request    cost of framing a command relative to its CRC alone
//   BM_Reassemble  / BM_BareCrc_Reply      cost of reassembling, checking and parsing a reply
#include <benchmark/benchmark.h>

#include <string_view>

#include "mobrix/tbit/command.hpp"
#include "mobrix/tbit/frame_codec.hpp"
#include "mobrix/tbit/tbit_log.hpp"

namespace {

using mobrix::tbit::Bytes;
using mobrix::tbit::Command;
using mobrix::tbit::DataTool;
using mobrix::tbit::DeviceData;

void quietLog() {
  mobrix::tbit::TbitLog::shareManger().setSystemLogSink([](std::string_view) {});
}

Command connectCommand() {
  Command c(mobrix::tbit::COM_CONNECT, 1, 0, std::nullopt, mobrix::tbit::Connect_sequenceId, "连接", nullptr);
  c.data = DataTool::StrToData("00112233445566778899aabbccddeeff");
  return c;
}

// A combined status reply of the 207 family (43-byte item), as the box sends it.
Bytes statusReply() {
  const Bytes payload = *DataTool::StrToData(
      "0400852b0285726003383418100000050902004b01cc001234010203008100000001023c19000000640000000a01f4");
  Bytes frame = {0xAA, 0x02, 0x00, 0x0D, 0x00, static_cast<std::uint8_t>(payload.size())};
  const Bytes crc = DataTool::getRealCrc(payload);
  frame.insert(frame.end(), crc.begin(), crc.end());
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

void BM_FrameEncode(benchmark::State& state) {
  const Command command = connectCommand();
  for (auto _ : state) {
    Bytes frame = DeviceData::commandData(command);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_FrameEncode);

void BM_BareCrc_Request(benchmark::State& state) {
  const Bytes payload = DeviceData::command(connectCommand());
  for (auto _ : state) {
    auto crc = mobrix::tbit::GetCrc16(payload.data(), static_cast<std::int32_t>(payload.size()));
    benchmark::DoNotOptimize(crc);
  }
}
BENCHMARK(BM_BareCrc_Request);

void BM_Reassemble(benchmark::State& state) {
  quietLog();
  const Bytes frame = statusReply();
  const std::span<const std::uint8_t> first(frame.data(), 20);
  const std::span<const std::uint8_t> rest(frame.data() + 20, frame.size() - 20);
  DeviceData codec;
  codec.setProjectType(207);
  std::size_t frames = 0;
  for (auto _ : state) {
    codec.setCacheData(first);
    codec.setCacheData(rest, [&] { ++frames; });
  }
  if (frames != static_cast<std::size_t>(state.iterations())) state.SkipWithError("frame lost");
}
BENCHMARK(BM_Reassemble);

void BM_BareCrc_Reply(benchmark::State& state) {
  const Bytes frame = statusReply();
  for (auto _ : state) {
    auto crc = mobrix::tbit::GetCrc16(frame.data() + 8, static_cast<std::int32_t>(frame.size() - 8));
    benchmark::DoNotOptimize(crc);
  }
}
BENCHMARK(BM_BareCrc_Reply);

}  // namespace

BENCHMARK_MAIN();
