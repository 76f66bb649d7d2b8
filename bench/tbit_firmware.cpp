// Firmware update over the simulated central: how many writes the image costs against the
// minimum of ceil((size + 1) / 20) writes of 20 bytes (the image and its checksum byte), with a
// central without flow-control limit and with one that takes two writes without response at a
// time, and the time of a whole update against bare 20-byte chunking of the same image.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "mobrix/tbit/tbit_bluetooth.hpp"
#include "mobrix/tbit/tbit_log.hpp"
#include "tests/support/main_queue_support.hpp"
#include "mobrix/sandbox/simulated_central.hpp"

namespace {

using namespace std::chrono_literals;
using mobrix::tbit::TbitBluetooth;
using mobrix::sandbox::BoxUuids;

std::filesystem::path writeImage(std::size_t size) {
  auto path = std::filesystem::temp_directory_path() /
              ("mobrix-bench-image-" + std::to_string(::getpid()) + "-" + std::to_string(size) + ".bin");
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 13 + 1));
  return path;
}

void BM_FirmwareUpdateWrites(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto image = writeImage(size);
  mobrix::tbit::TbitLog::shareManger().setSystemLogSink([](std::string_view) {});
  std::size_t patchWrites = 0, allWrites = 0;
  for (auto _ : state) {
    mobrix::testsupport::ScopedMainQueue mq(true);
    auto central = std::make_shared<mobrix::sandbox::SimulatedCentral>();
    if (state.range(1) > 0) central->writeWithoutResponseLimit = static_cast<std::size_t>(state.range(1));
    auto installation = mobrix::sandbox::SimulatedCentral::install(central);
    mobrix::sandbox::VirtualBox::Config config;
    config.deviceNumber = "123456789";
    auto box = mobrix::sandbox::VirtualBox::make(config);
    central->addBox(box);
    TbitBluetooth::sharedManager()->setOtaStatusTimeout(60s);
    std::int32_t code = 1;
    TbitBluetooth::connectForOTA(1, "123456789", image, [&](std::int32_t c) { code = c; });
    mq.advance(std::chrono::milliseconds(4000 + size), 20ms);
    if (code != 0) state.SkipWithError("update did not complete");
    patchWrites = central->writesTo(BoxUuids::patchData()).size();
    allWrites = 0;
    for (auto& w : central->writes())
      if (w.service == BoxUuids::updateService()) ++allWrites;
    TbitBluetooth::destroySharedManager();
    mq.drain();
  }
  const double minimum = static_cast<double>((size + 1 + 19) / 20);
  state.counters["patch_writes"] = static_cast<double>(patchWrites);
  state.counters["update_service_writes"] = static_cast<double>(allWrites);
  state.counters["minimum_writes"] = minimum;
  state.counters["ratio_patch"] = static_cast<double>(patchWrites) / minimum;
  state.counters["ratio_all"] = static_cast<double>(allWrites) / minimum;
  std::filesystem::remove(image);
}

// Baseline: cutting the same image into 20-byte pieces, nothing else.
void BM_BareChunking(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> image(size + 1, 0x5A);
  for (auto _ : state) {
    std::vector<std::vector<std::uint8_t>> pieces;
    for (std::size_t i = 0; i < image.size(); i += 20)
      pieces.emplace_back(image.begin() + static_cast<std::ptrdiff_t>(i),
                          image.begin() + static_cast<std::ptrdiff_t>(std::min(image.size(), i + 20)));
    benchmark::DoNotOptimize(pieces);
  }
}

// Arguments: image size, the central's limit of writes without response (0: none).
BENCHMARK(BM_FirmwareUpdateWrites)
    ->ArgsProduct({{479, 500, 4096, 65536}, {0, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareChunking)->Arg(479)->Arg(500)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
