// The command queue on the manual clock: write times, timeouts, acknowledgements, the error flag,
// and the faults of reply matching and queue progress.
#include <gtest/gtest.h>

#include <cctype>

#include "tests/tbit/stack_fixture.hpp"

namespace mobrix::testsupport {
namespace {

using tbit::TbitBluetooth;

using Times = std::vector<std::chrono::milliseconds>;

class QueueTest : public StackTest {
 protected:
  void SetUp() override {
    StackTest::SetUp();
    ASSERT_EQ(connectBox(), 0);
  }
  static BoxScript silence(const BoxRequest&) { return {}; }
  static BoxScript replyAfter(const BoxRequest& r, const Bytes& payload, std::chrono::milliseconds delay) {
    return VirtualBox::notifications(VirtualBox::replyFrame(r.sequenceId, payload), 20, delay);
  }
};

// Lock (206 family) answered with result 0: 03 00 81 01 00.
const Bytes kLockOk = {0x03, 0x00, 0x81, 0x01, 0x00};
// Unlock (206 family) answered with result 0: 03 00 82 01 00.
const Bytes kUnlockOk = {0x03, 0x00, 0x82, 0x01, 0x00};

TEST_F(QueueTest, UnansweredCommandIsWrittenAt0_3_6AndTimesOutAt9) {
  box->on(0x03, silence);
  auto c = calls();
  TbitBluetooth::lock(codeBlock(c));
  mq.advance(8990ms, 1ms);
  EXPECT_EQ(c->count(), 0u);
  mq.advance(20ms, 1ms);
  ASSERT_EQ(c->codes, std::vector<std::int32_t>{-2});
  EXPECT_EQ(sinceStart(c->times[0]), 9000ms);
  EXPECT_EQ(frameWriteTimes(12), (Times{0ms, 3000ms, 6000ms}));
  mq.advance(20s);
  EXPECT_EQ(frameWriteTimes(12).size(), 3u);
  EXPECT_TRUE(stack()->commandArray().empty());
}

TEST_F(QueueTest, NextCommandIsWritten300msAfterTheOneBeforeLeft) {
  box->on(0x03, [](const BoxRequest& r) { return replyAfter(r, kLockOk, 1000ms); });
  auto locked = calls(), status = calls();
  TbitBluetooth::lock(codeBlock(locked));
  TbitBluetooth::getMachineStatus(stateBlock(status));
  mq.advance(3s, 1ms);
  ASSERT_EQ(locked->codes, std::vector<std::int32_t>{0});
  const auto answered = sinceStart(locked->times[0]);
  EXPECT_EQ(answered, 1000ms);
  EXPECT_EQ(frameWriteTimes(13), (Times{answered + 300ms}));
  EXPECT_EQ(status->codes, std::vector<std::int32_t>{0});
}

TEST_F(QueueTest, AfterATimeoutTheNextCommandIsWrittenAt9_3) {
  box->on(0x03, silence);
  auto locked = calls(), status = calls();
  TbitBluetooth::lock(codeBlock(locked));
  TbitBluetooth::getMachineStatus(stateBlock(status));
  mq.advance(10s, 1ms);
  EXPECT_EQ(locked->codes, std::vector<std::int32_t>{-2});
  EXPECT_EQ(frameWriteTimes(13), (Times{9300ms}));
  EXPECT_EQ(status->codes, std::vector<std::int32_t>{0});
}

TEST_F(QueueTest, AcknowledgementOnlyMarksACommandThatWaitsForItsReply) {
  box->on(0x03, [](const BoxRequest& r) {
    if (r.occurrence > 1) return BoxScript{};
    auto script = VirtualBox::notifications(VirtualBox::ackFrame(r.sequenceId));
    for (auto& a : replyAfter(r, kUnlockOk, 4000ms)) script.push_back(a);
    return script;
  });
  auto c = calls();
  TbitBluetooth::unlock(codeBlock(c));
  mq.advance(3500ms, 1ms);
  EXPECT_EQ(c->count(), 0u);
  EXPECT_EQ(frameWriteTimes(11), (Times{0ms, 3000ms}));
  EXPECT_TRUE(stack()->commandArray().front()->isSuccess);
  mq.advance(1s, 1ms);
  EXPECT_EQ(c->codes, std::vector<std::int32_t>{0});
}

TEST_F(QueueTest, ErrorFlagTimesTheCommandOutAtItsNextStep) {
  box->on(0x03, [](const BoxRequest& r) {
    return VirtualBox::notifications(VirtualBox::frame(0x22, r.sequenceId, {}));
  });
  auto c = calls();
  TbitBluetooth::lock(codeBlock(c));
  mq.advance(2900ms, 1ms);
  EXPECT_EQ(c->count(), 0u);
  mq.advance(200ms, 1ms);
  EXPECT_EQ(c->codes, std::vector<std::int32_t>{-2});
  EXPECT_EQ(frameWriteTimes(12), (Times{0ms}));
  // An error frame is not acknowledged.
  EXPECT_EQ(box->acknowledgements(), std::vector<std::uint8_t>{10});
}

TEST_F(QueueTest, ReplyWithBadCrcIsIgnoredAndTheCommandIsWrittenAgain) {
  box->on(0x03, [](const BoxRequest& r) {
    Bytes frame = VirtualBox::replyFrame(r.sequenceId, kLockOk);
    return VirtualBox::notifications(r.occurrence == 1 ? VirtualBox::withBadCrc(frame) : frame);
  });
  auto c = calls();
  TbitBluetooth::lock(codeBlock(c));
  mq.advance(4s, 1ms);
  EXPECT_EQ(c->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(frameWriteTimes(12), (Times{0ms, 3000ms}));
}

// ---- reassembly faults through the link ----

struct SplitCase {
  const char* name;
  std::function<BoxScript(const BoxRequest&)> script;
};

class ReassemblyTest : public QueueTest, public ::testing::WithParamInterface<SplitCase> {};

// A lock reply of 21 bytes: two result items, the second 6 bytes long.
Bytes longLockReply(std::uint8_t sequenceId) {
  return VirtualBox::replyFrame(sequenceId, {0x03, 0x00, 0x81, 0x01, 0x00, 0x81, 0x06, 0, 0, 0, 0, 0, 0});
}

TEST_P(ReassemblyTest, ReplyCompletesTheCommandOnce) {
  box->on(0x03, GetParam().script);
  auto c = calls();
  TbitBluetooth::lock(codeBlock(c));
  mq.advance(10s, 1ms);
  EXPECT_EQ(c->codes, std::vector<std::int32_t>{0}) << GetParam().name;
  EXPECT_EQ(frameWriteTimes(12), (Times{0ms})) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReassemblyTest,
    ::testing::Values(
        // 21 bytes as notifications of 20 and 1: the last byte completes the frame.
        SplitCase{"one-byte tail",
                  [](const BoxRequest& r) {
                    auto frame = longLockReply(r.sequenceId);
                    EXPECT_EQ(frame.size(), 21u);
                    return VirtualBox::notifications(frame, 20);
                  }},
        SplitCase{"header split over two notifications",
                  [](const BoxRequest& r) { return VirtualBox::splitHeader(VirtualBox::replyFrame(r.sequenceId, kLockOk), 5); }},
        SplitCase{"two frames in one notification",
                  [](const BoxRequest& r) {
                    Bytes both = VirtualBox::frame(0x12, r.sequenceId, {});
                    auto reply = VirtualBox::replyFrame(r.sequenceId, kLockOk);
                    both.insert(both.end(), reply.begin(), reply.end());
                    return VirtualBox::notifications(both, 40);
                  }},
        SplitCase{"late reply",
                  [](const BoxRequest& r) {
                    return r.occurrence == 1 ? VirtualBox::notifications(VirtualBox::replyFrame(r.sequenceId, kLockOk),
                                                                         20, 2500ms)
                                             : BoxScript{};
                  }},
        SplitCase{"duplicate reply", [](const BoxRequest& r) {
                    auto script = VirtualBox::notifications(VirtualBox::replyFrame(r.sequenceId, kLockOk));
                    auto again = VirtualBox::notifications(VirtualBox::replyFrame(r.sequenceId, kLockOk), 20, 100ms);
                    script.insert(script.end(), again.begin(), again.end());
                    return script;
                  }}),
    [](const ::testing::TestParamInfo<SplitCase>& info) {
      std::string name = info.param.name;
      for (auto& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// ---- mended faults ----

// A late or repeated reply of one kind of command never completes a command of another kind.
// In the 207 family lock and unlock share key 1 and reply item 0x81, so only the reply header's
// sequence id (12 lock, 11 unlock) tells them apart; in the 206 family the item key does too.
struct CrossReplyCase {
  std::int32_t projectType;
  bool lockAnswered;  // lock first, answered twice, then an unanswered unlock; else the reverse
  std::chrono::milliseconds repeatAfter;
};

class CrossReplyTest : public QueueTest, public ::testing::WithParamInterface<CrossReplyCase> {
 protected:
  void SetUp() override {
    StackTest::SetUp();
    stack()->setProjectType(GetParam().projectType);
    ASSERT_EQ(connectBox(), 0);
  }
};

TEST_P(CrossReplyTest, RepeatedReplyOfOneKindDoesNotCompleteTheOther) {
  const auto repeatAfter = GetParam().repeatAfter;
  // The box answers the first command twice and never answers the second.
  box->on(0x03, [repeatAfter, first = std::make_shared<bool>(true)](const BoxRequest& r) {
    if (!*first) return BoxScript{};
    *first = false;
    const Bytes ok = {0x03, 0x00, static_cast<std::uint8_t>(r.key | 0x80), 0x01, 0x00};
    auto script = VirtualBox::notifications(VirtualBox::replyFrame(r.sequenceId, ok));
    auto repeated = VirtualBox::notifications(VirtualBox::replyFrame(r.sequenceId, ok), 20, repeatAfter);
    script.insert(script.end(), repeated.begin(), repeated.end());
    return script;
  });
  auto answered = calls(), silent = calls();
  const bool lockAnswered = GetParam().lockAnswered;
  if (lockAnswered) {
    TbitBluetooth::lock(codeBlock(answered));
    TbitBluetooth::unlock(codeBlock(silent));
  } else {
    TbitBluetooth::unlock(codeBlock(answered));
    TbitBluetooth::lock(codeBlock(silent));
  }
  mq.advance(15s, 1ms);
  EXPECT_EQ(answered->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(silent->codes, std::vector<std::int32_t>{-2});
  EXPECT_EQ(frameWriteTimes(lockAnswered ? 11 : 12).size(), 3u);
}

// Repeated before (120 ms) and after (500 ms) the second command's write at 300 ms.
INSTANTIATE_TEST_SUITE_P(Families, CrossReplyTest,
                         ::testing::Values(CrossReplyCase{206, true, 120ms}, CrossReplyCase{206, true, 500ms},
                                           CrossReplyCase{206, false, 500ms}, CrossReplyCase{207, true, 120ms},
                                           CrossReplyCase{207, true, 500ms}, CrossReplyCase{207, false, 500ms}));

// A reply whose sequence id names no kind of command is matched by its reply key.
TEST_F(QueueTest, ReplyWithAnUnknownSequenceIdIsMatchedByKey) {
  box->on(0x03, [](const BoxRequest&) { return VirtualBox::notifications(VirtualBox::replyFrame(0x21, kLockOk)); });
  auto c = calls();
  TbitBluetooth::lock(codeBlock(c));
  mq.advance(1s, 1ms);
  EXPECT_EQ(c->codes, std::vector<std::int32_t>{0});
}

// A stray one-byte 0xAA value costs no later reply: two status requests in a row are answered
// at their first write, the second reply split into 20 and 7 bytes.
TEST_F(QueueTest, StrayStartByteDoesNotBlockLaterReplies) {
  box->on(0x04, [](const BoxRequest& r) {
    const Bytes reply = VirtualBox::replyFrame(
        r.sequenceId, {0x04, 0x00, 0x85, 0x0F, 0x03, 0x37, 0xF9, 0x80, 0x02, 0x85, 0x72, 0x60, 0x00, 0x00, 0x05, 0x09,
                       0x02, 0x00, 0x4B});
    EXPECT_EQ(reply.size(), 27u);
    BoxScript script{{BoxAction::Kind::notify, Bytes{0xAA}, 10ms}};
    for (auto& a : VirtualBox::notifications(reply, 20)) script.push_back(a);
    return script;
  });
  auto first = calls(), second = calls();
  TbitBluetooth::getMachineStatus(stateBlock(first));
  TbitBluetooth::getMachineStatus(stateBlock(second));
  mq.advance(2s, 1ms);
  EXPECT_EQ(first->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(second->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(requestsFor(0x04).size(), 2u);
}

// A callback that queues a new command: that command is written once per cycle step.
TEST_F(QueueTest, CommandQueuedFromACallbackIsWrittenOnce) {
  auto status = calls();
  TbitBluetooth::lock([&, status](std::int32_t) { TbitBluetooth::getMachineStatus(stateBlock(status)); });
  box->on(0x04, silence);
  mq.advance(2500ms, 1ms);
  EXPECT_EQ(frameWriteTimes(13).size(), 1u);
  mq.advance(10s, 1ms);
  EXPECT_EQ(frameWriteTimes(13).size(), 3u);
  EXPECT_EQ(status->codes, std::vector<std::int32_t>{-2});
}

// A reply that arrives while the next command waits out its 300 ms is not taken for it, and the
// delayed write still happens exactly once.
TEST_F(QueueTest, ReplyDuringTheDelayDoesNotCompleteTheWaitingCommand) {
  box->on(0x03, [](const BoxRequest& r) {
    auto script = VirtualBox::notifications(VirtualBox::replyFrame(r.sequenceId, kLockOk));
    // An unsolicited status report 100 ms after the lock reply.
    auto extra = VirtualBox::notifications(
        VirtualBox::replyFrame(13, {0x04, 0x00, 0x85, 0x02, 0x00, 0x00}), 20, 120ms);
    script.insert(script.end(), extra.begin(), extra.end());
    return script;
  });
  auto locked = calls(), status = calls();
  TbitBluetooth::lock(codeBlock(locked));
  TbitBluetooth::getMachineStatus(stateBlock(status));
  mq.advance(250ms, 1ms);
  EXPECT_EQ(locked->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(status->count(), 0u);
  mq.advance(2s, 1ms);
  EXPECT_EQ(frameWriteTimes(13).size(), 1u);
  EXPECT_EQ(status->codes, std::vector<std::int32_t>{0});
}

// A remote command completed by its acknowledgement, or a reply that reached no callback, does
// not start the next command: the command queued behind it, and one queued later, are not written
// while the link stays, and the disconnection answers them -1004.
struct StalledQueueCase {
  const char* name;
  std::uint8_t commandId;
  bool withCallback;
  std::function<void(tbit::CodeBlock)> send;
};

class StalledQueueTest : public QueueTest, public ::testing::WithParamInterface<StalledQueueCase> {};

TEST_P(StalledQueueTest, QueuedCommandsWaitForTheDisconnection) {
  auto first = calls(), status = calls(), later = calls();
  GetParam().send(GetParam().withCallback ? codeBlock(first) : nullptr);
  TbitBluetooth::getMachineStatus(stateBlock(status));
  mq.advance(2s, 1ms);
  EXPECT_EQ(requestsFor(GetParam().commandId).size(), 1u);
  EXPECT_EQ(first->codes, GetParam().withCallback ? std::vector<std::int32_t>{0} : std::vector<std::int32_t>{});
  TbitBluetooth::unlock(codeBlock(later));
  mq.advance(30s, 1ms);
  EXPECT_EQ(status->count(), 0u);
  EXPECT_EQ(later->count(), 0u);
  EXPECT_TRUE(frameWriteTimes(13).empty());
  EXPECT_TRUE(frameWriteTimes(11).empty());
  EXPECT_EQ(stack()->commandArray().size(), 2u);
  EXPECT_TRUE(stack()->isConnected());

  central->dropLink(boxId, 10ms);
  mq.advance(100ms, 1ms);
  EXPECT_EQ(status->codes, std::vector<std::int32_t>{-1004});
  EXPECT_EQ(later->codes, std::vector<std::int32_t>{-1004});
  EXPECT_TRUE(stack()->commandArray().empty());
  EXPECT_EQ(first->count(), GetParam().withCallback ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StalledQueueTest,
    ::testing::Values(StalledQueueCase{"acknowledged reboot", 0xFC, true, &TbitBluetooth::reboot},
                      StalledQueueCase{"acknowledged reset", 0xFC, true, &TbitBluetooth::reset},
                      StalledQueueCase{"acknowledged reboot without callback", 0xFC, false, &TbitBluetooth::reboot},
                      StalledQueueCase{"answered lock without callback", 0x03, false, &TbitBluetooth::lock}),
    [](const ::testing::TestParamInfo<StalledQueueCase>& info) {
      std::string name = info.param.name;
      for (auto& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// A duplicate update request: the newcomer hears -5000, the queued one its own outcome, once.
TEST_F(QueueTest, DuplicateUpdateRequestAnswersTheNewcomer) {
  box->on(0x01, [](const BoxRequest& r) { return replyAfter(r, {0x01, 0x00, 0x02, 0x01, 0x00}, 500ms); });
  auto first = calls(), second = calls();
  stack()->sendUpdateCommand(stateBlock(first));
  stack()->sendUpdateCommand(stateBlock(second));
  EXPECT_EQ(second->codes, std::vector<std::int32_t>{-5000});
  EXPECT_EQ(first->count(), 0u);
  mq.advance(2s, 1ms);
  EXPECT_EQ(first->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(second->count(), 1u);
  EXPECT_EQ(requestsFor(0x01).size(), 1u);
}

TEST_F(QueueTest, SecondStatusRequestIsNoDuplicate) {
  auto a = calls(), b = calls();
  TbitBluetooth::getMachineStatus(stateBlock(a));
  TbitBluetooth::getMachineStatus(stateBlock(b));
  mq.advance(2s, 1ms);
  EXPECT_EQ(a->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(b->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(requestsFor(0x04).size(), 2u);
}

TEST_F(QueueTest, ReplyAskingForAnAcknowledgementGetsOneEvenWithoutAMatch) {
  box->perform(VirtualBox::notifications(VirtualBox::replyFrame(0x21, kLockOk)));
  mq.advance(100ms);
  EXPECT_EQ(box->acknowledgements(), (std::vector<std::uint8_t>{10, 0x21}));
  const auto acks = central->writesTo(BoxUuids::writeCharacteristic());
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0].value, (Bytes{0xAA, 0x12, 0x00, 0x21, 0x00, 0x00, 0x00, 0x00}));
}

}  // namespace
}  // namespace mobrix::testsupport
