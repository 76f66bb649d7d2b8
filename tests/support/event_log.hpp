// What a recording delegate heard: one line per callback in arrival order, and whether every
// callback ran on the main queue.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/main_queue_support.hpp"

namespace mobrix::testsupport {

struct EventLog {
  std::vector<std::string> events;
  bool allOnMainQueue = true;

  void add(std::string event) {
    allOnMainQueue = allOnMainQueue && onMainQueue();
    events.push_back(std::move(event));
  }
};

}  // namespace mobrix::testsupport
