// A small host program: drives the Mobrix main queue from its own main thread.
#include <chrono>
#include <cstdio>

#include "mobrix/config.hpp"
#include "mobrix/platform/main_queue.hpp"

int main() {
  using namespace std::chrono_literals;
  auto& queue = mobrix::platform::MainQueue::shared();
  std::printf("Mobrix %s example host\n", mobrix::config::kVersionString);
  queue.schedule(10ms, [] {
    std::printf("main queue is running\n");
    mobrix::platform::MainQueue::runLoop()->stop();
  });
  mobrix::platform::MainQueue::runLoop()->run();
  return 0;
}
