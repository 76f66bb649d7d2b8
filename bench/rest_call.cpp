// A REST call through the framework (SessionService -> URL loading I/O thread -> main queue) against
// a bare libcurl easy request to the same loopback TLS server, both reusing their connection. The
// median time of a call on each side, and their ratio, are printed at the end (a median, so that the
// odd call held up by the machine does not weigh on it as it would on a mean).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mobrix/backend/internal/session_service.hpp"
#include "tests/support/loopback_backend.hpp"
#include "tests/support/main_queue_support.hpp"

namespace {

using mobrix::testsupport::LoopbackBackend;
using mobrix::testsupport::ScriptedAnswer;

constexpr const char* kHost = "bench.loopback.example";
constexpr const char* kUrl = "https://bench.loopback.example/vehicles/MBX42";
// A fixed count for both benchmarks, so each Timing gets the same number of samples (2000 per run)
// whatever the library would choose itself.
constexpr int kIterations = 2000;

// Set in main before any benchmark runs; the bare side reads the backend's port and CA bundle
// through it.
LoopbackBackend* gBackend = nullptr;

// The duration of every call, in seconds.
struct Timing {
  std::vector<double> calls;
  void add(std::chrono::steady_clock::time_point start) {
    calls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // Sorts the samples in place and needs at least one (main checks this). With n = 3 it returns
  // calls[1]; with n = 4 it returns the mean of calls[1] and calls[2].
  double median() {
    std::sort(calls.begin(), calls.end());
    const std::size_t n = calls.size();
    return n % 2 ? calls[n / 2] : (calls[n / 2 - 1] + calls[n / 2]) / 2;
  }
};
// Filled across every run of a benchmark, so repetitions add to the same sample set rather than
// replacing it.
Timing gFramework, gBare;

void BM_SessionServiceRequest(benchmark::State& state) {
  // The completion handler is delivered on the main queue, so runUntil pumps it until the handler
  // has set done; the measured time includes that hop back.
  mobrix::testsupport::ScopedMainQueue queue;
  const mobrix::RequestHeaders headers = {{"token", "1234"}, {"Authorization", "Bearer bench"}};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    bool done = false, ok = false;
    mobrix::SessionService::shared().request(kUrl, std::nullopt, mobrix::RequestMethod::get, headers,
                                             [&](mobrix::Response<std::string> r) {
                                               ok = r.isObject();
                                               done = true;
                                             });
    queue.runUntil([&] { return done; });
    gFramework.add(start);
    // The failing call's time is already recorded; the loop stops instead of timing further
    // failures.
    if (!ok) {
      state.SkipWithError("request failed");
      break;
    }
  }
}

// libcurl write callback: appends each chunk to the string passed as WRITEDATA and reports all
// bytes taken, since any other count makes libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

void BM_BareCurlRequest(benchmark::State& state) {
  CURL* easy = curl_easy_init();
  curl_slist* headers = nullptr;
  // "Accept:" with no value makes libcurl drop its default Accept header.
  for (const char* h : {"Content-Type: application/JSON", "token: 1234", "Authorization: Bearer bench", "Accept:"})
    headers = curl_slist_append(headers, h);
  const std::string connectTo = std::string(kHost) + ":443:127.0.0.1:" + std::to_string(gBackend->port(kHost));
  curl_slist* connect = curl_slist_append(nullptr, connectTo.c_str());
  std::string body;
  curl_easy_setopt(easy, CURLOPT_URL, kUrl);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect);
  curl_easy_setopt(easy, CURLOPT_CAINFO, gBackend->caBundlePath().c_str());
  // Keeps libcurl from using signals for its timeouts.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 150000L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  // The same easy handle is performed every iteration, which lets libcurl keep the kept-alive
  // connection open between calls.
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Cleared so the body holds only this response.
    body.clear();
    const CURLcode code = curl_easy_perform(easy);
    benchmark::DoNotOptimize(body.data());
    gBare.add(start);
    if (code != CURLE_OK) {
      state.SkipWithError(curl_easy_strerror(code));
      break;
    }
  }
  // Reached after an error break too, so the handle and both lists are always freed.
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);
  curl_slist_free_all(connect);
}

// Wall time, because a call mostly waits on I/O and CPU time would leave that out.
BENCHMARK(BM_SessionServiceRequest)->Iterations(kIterations)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareCurlRequest)->Iterations(kIterations)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Must precede any easy handle.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  LoopbackBackend::Options options;
  options.hosts = {kHost};
  // Lets both clients reuse one connection across calls.
  options.keepAlive = true;
  auto backend = std::make_unique<LoopbackBackend>(options);
  backend->on("GET", "/vehicles/MBX42",
              ScriptedAnswer::json(200, {{"status", 200}, {"message", "ok"}, {"data", {{"vin", "MBX42"}}}}));
  gBackend = backend.get();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // Skipped when either side recorded nothing, for example when a filter ran only one benchmark,
  // because median needs samples.
  if (!gFramework.calls.empty() && !gBare.calls.empty()) {
    const double framework = gFramework.median(), bare = gBare.median();
    // With medians of 150 us and 100 us this prints 1.50 (150.0 us vs 100.0 us per call).
    std::printf("REST call, framework / bare libcurl, medians: %.2f (%.1f us vs %.1f us per call)\n",
                framework / bare, framework * 1e6, bare * 1e6);
  }
  backend.reset();
  return 0;
}
