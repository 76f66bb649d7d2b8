// A manager's weakly held delegate: a report that finds none is lost, and the system log says so
// once for each delegate lost, naming the manager and the report.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mobrix/platform/internal/delegate_holder.hpp"
#include "tests/support/main_queue_support.hpp"
#include "tests/support/system_log_support.hpp"

namespace mobrix {
namespace {

using Lines = std::vector<std::string>;

class Listener {
 public:
  virtual ~Listener() = default;
  virtual void onPing(int n) = 0;
  virtual void onPong(int n) = 0;
};

class Recorder final : public Listener {
 public:
  void onPing(int n) override { heard.push_back(n); }
  void onPong(int n) override { heard.push_back(-n); }
  std::vector<int> heard;
};

constexpr const char* kNoneSet =
    "Mobrix PingManager: the report onPing found no delegate and is lost: none is set. (Logged once for each "
    "delegate lost.)";
constexpr const char* kDropped =
    "Mobrix PingManager: the report onPong found no delegate and is lost: PingManager holds its delegate weakly "
    "and the host kept no reference to the one it set; keep the std::shared_ptr you pass to the setter alive as "
    "long as you want the reports. (Logged once for each delegate lost.)";

TEST(DelegateHolder, AReportWithoutDelegateIsLoggedOnceForEachDelegateLost) {
  testsupport::ScopedMainQueue queue;
  testsupport::CapturedSystemLog log;
  platform::DelegateHolder<Listener> holder("PingManager");
  auto ping = [&](int n) {
    holder.report("onPing", [n](Listener& l) { l.onPing(n); });
    queue.drain();
  };
  auto pong = [&](int n) {
    holder.report("onPong", [n](Listener& l) { l.onPong(n); });
    queue.drain();
  };

  EXPECT_EQ(holder.current(), nullptr);  // asking is no report
  EXPECT_TRUE(log.lines().empty());
  ping(1);
  ping(2);
  pong(3);
  EXPECT_EQ(log.lines(), Lines{kNoneSet});

  auto kept = std::make_shared<Recorder>();
  holder.set(kept);
  ping(4);
  EXPECT_EQ(kept->heard, std::vector<int>{4});
  EXPECT_EQ(log.lines().size(), 1u);

  holder.set(std::make_shared<Recorder>());  // the host keeps no reference
  pong(5);
  ping(6);
  EXPECT_EQ(log.lines(), (Lines{kNoneSet, kDropped}));

  // Another delegate lost is told again; set and kept, it hears the reports without a line.
  holder.set(kept);
  kept.reset();
  pong(7);
  EXPECT_EQ(log.lines().size(), 3u);
  kept = std::make_shared<Recorder>();
  holder.set(kept);
  ping(8);
  EXPECT_EQ(kept->heard, std::vector<int>{8});
  EXPECT_EQ(log.lines().size(), 3u);
}

TEST(DelegateHolder, ALookupForAReportLogsTooButTheGetterDoesNot) {
  testsupport::CapturedSystemLog log;
  platform::DelegateHolder<Listener> holder("PingManager");
  holder.set(std::make_shared<Recorder>());
  EXPECT_EQ(holder.current(), nullptr);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(holder.forReport("onPong"), nullptr);
  EXPECT_EQ(holder.forReport("onPong"), nullptr);
  EXPECT_EQ(log.lines(), Lines{kDropped});
}

}  // namespace
}  // namespace mobrix
