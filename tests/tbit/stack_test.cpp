// End-to-end tests of TbitBluetooth against the simulated central and the virtual box.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/support/scoped_environment.hpp"
#include "tests/support/temporary_directory.hpp"
#include "tests/support/system_log_support.hpp"
#include "tests/tbit/stack_fixture.hpp"
#include "tests/tbit/hex_bytes.hpp"

namespace mobrix::testsupport {
namespace {

using tbit::TbitBluetooth;

// ---------------------------------------------------------------- connect

TEST_F(StackTest, ConnectFindsTheBoxSendsTheKeyAndAnswersZero) {
  auto c = calls();
  TbitBluetooth::connect(kDeviceNumber, kKey, stateBlock(c));
  EXPECT_EQ(central->lastScanServices(), tbit::tbitScanServices());
  EXPECT_TRUE(central->lastScanAllowedDuplicates());
  mq.advance(3s);

  ASSERT_EQ(c->count(), 1u);
  EXPECT_EQ(c->last(), 0);
  EXPECT_NE(c->states.front(), nullptr);
  EXPECT_TRUE(c->allOnMainQueue);
  EXPECT_TRUE(stack()->isConnected());
  EXPECT_TRUE(stack()->isRealConnected());
  EXPECT_EQ(stack()->peripheral(), boxId);
  EXPECT_EQ(stack()->searchCount(), 0);
  EXPECT_EQ(stack()->deviceData().softWare(), 4u);

  // The connect frame (28 bytes) went as two writes; the box's own decoder took it apart.
  auto connects = requestsFor(0x02);
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(box->decodeErrors(), 0);
  EXPECT_EQ(connects[0].sequenceId, 10);
  EXPECT_EQ(connects[0].key, 1);
  EXPECT_EQ(connects[0].value, hex("00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff"));
  EXPECT_EQ(Bytes(connects[0].frame.begin(), connects[0].frame.begin() + 6), hex("aa 02 00 0a 00 14"));
  EXPECT_TRUE(central->isNotifying(boxId, BoxUuids::notifyCharacteristic()));
  // The reply asked for an acknowledgement.
  EXPECT_EQ(box->acknowledgements(), std::vector<std::uint8_t>{10});
}

TEST_F(StackTest, ConnectKeyNeverReachesTheLog) {
  connectBox();
  ASSERT_FALSE(logLines.empty());
  bool sawSend = false;
  for (auto& line : logLines) {
    EXPECT_EQ(line.find("8899aabbccddeeff"), std::string::npos) << line;
    EXPECT_EQ(line.find("00112233"), std::string::npos) << line;
    if (line.rfind("send(", 0) == 0) sawSend = true;
  }
  EXPECT_TRUE(sawSend);
}

// The host switches file logging on and calls nothing else: the lines land in the user's state
// folder (here a temporary one), and switching off deletes the file.
TEST_F(StackTest, FileLoggingSwitchedOnWritesToTheUserStateFolder) {
  TemporaryDirectory folder{"stack-log"};
  ScopedEnvironment state{"XDG_STATE_HOME", folder.path().string()};
  ScopedEnvironment home{"HOME", (folder / "home").string()};
  stack()->setIsSaveLog(true);
  connectBox();
  const std::filesystem::path file = folder / "mobrix/tmp/TbitLog.txt";
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  EXPECT_NE(text.str().find("--crc pass\n"), std::string::npos);
  stack()->setIsSaveLog(false);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(folder / "home"));
}

struct Refusal {
  const char* payload;
  std::int32_t code;
};

class ConnectRefusalTest : public StackTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ConnectRefusalTest, RefusedConnectAnswersTheCodeOnceAndDropsTheLink) {
  box->connectReplyPayload = hex(GetParam().payload);
  auto c = calls();
  TbitBluetooth::connect(kDeviceNumber, kKey, stateBlock(c));
  mq.advance(20s);
  ASSERT_EQ(c->count(), 1u);
  EXPECT_EQ(c->last(), GetParam().code);
  EXPECT_FALSE(stack()->isRealConnected());
  EXPECT_FALSE(stack()->isConnected());
  EXPECT_EQ(central->cancelRequests(), 1);
  EXPECT_EQ(disconnectNotices, 1);
}

INSTANTIATE_TEST_SUITE_P(Codes, ConnectRefusalTest,
                         ::testing::Values(Refusal{"05 00 02 01 00", -8000}, Refusal{"05 00 82 01 01", -8001},
                                           Refusal{"05 00 02 01 01 82 01 02", -8002},
                                           Refusal{"05 00 82 01 03", -8003}));

TEST_F(StackTest, NoBoxInTenSecondsAnswersMinus2002Once) {
  auto c = calls();
  TbitBluetooth::connect("987654321", kKey, stateBlock(c));
  mq.advance(9900ms);
  EXPECT_EQ(c->count(), 0u);
  mq.advance(200ms);
  ASSERT_EQ(c->count(), 1u);
  EXPECT_EQ(c->last(), -2002);
  EXPECT_EQ(c->states.front(), nullptr);
  mq.advance(20s);
  EXPECT_EQ(c->count(), 1u);
  EXPECT_EQ(central->connectRequests(), 0);
}

TEST_F(StackTest, LinkWithoutAcceptedConnectAnswersMinus2004Once) {
  box->on(0x02, [](const BoxRequest&) { return BoxScript{}; });
  auto c = calls();
  TbitBluetooth::connect(kDeviceNumber, kKey, stateBlock(c));
  mq.advance(9900ms);
  EXPECT_EQ(c->count(), 0u);
  mq.advance(20s);  // the connect command's own timeout falls after the search and stays silent
  ASSERT_EQ(c->count(), 1u);
  EXPECT_EQ(c->last(), -2004);
  EXPECT_TRUE(stack()->isConnected());
}

TEST_F(StackTest, PlatformConnectFailureIsRetriedWithinTheSearch) {
  central->failNextConnect(boxId);
  auto c = calls();
  TbitBluetooth::connect(kDeviceNumber, kKey, stateBlock(c));
  mq.advance(3s);
  ASSERT_EQ(c->count(), 1u);
  EXPECT_EQ(c->last(), 0);
  EXPECT_EQ(central->connectRequests(), 2);
}

TEST_F(StackTest, SecondConnectDuringSearchGetsMinus5000AndTheFirstCallerKeepsItsAnswer) {
  auto first = calls(), second = calls();
  TbitBluetooth::connect(kDeviceNumber, kKey, stateBlock(first));
  mq.advance(500ms);
  TbitBluetooth::connect(kDeviceNumber, kKey, stateBlock(second));
  ASSERT_EQ(second->codes, std::vector<std::int32_t>{-5000});
  mq.advance(20s);
  EXPECT_EQ(first->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(second->count(), 1u);
}

TEST_F(StackTest, ConnectPreconditions) {
  auto c = calls();
  stack()->setProjectType(0);
  central->setState(platform::CentralState::poweredOff);
  mq.drain();
  TbitBluetooth::connect(kDeviceNumber, kKey, stateBlock(c));
  EXPECT_EQ(c->codes, std::vector<std::int32_t>{-9000});
  stack()->setProjectType(206);
  TbitBluetooth::connect(kDeviceNumber, kKey, stateBlock(c));
  EXPECT_EQ(c->last(), -1001);
  central->setState(platform::CentralState::poweredOn);
  mq.drain();
  TbitBluetooth::connect(kDeviceNumber, "not hex", stateBlock(c));
  EXPECT_EQ(c->last(), tbit::kTbitConnectKeyRefused);
  connectBox();
  TbitBluetooth::connect(kDeviceNumber, kKey, stateBlock(c));
  EXPECT_EQ(c->last(), -8004);
  EXPECT_NE(std::find(logLines.begin(), logLines.end(), "code:-8004"), logLines.end());
}

// ---------------------------------------------------------------- the link as real adapters give it

// An adapter that reports every UUID in its 128-bit form (as BlueZ does): discovery,
// characteristic look-up and writes still find the box.
TEST_F(StackTest, AdapterReporting128BitUuidsStillReachesTheBox) {
  central->report128BitUuids = true;
  ASSERT_EQ(connectBox(), 0);
  auto c = calls();
  TbitBluetooth::lock(codeBlock(c));
  mq.advance(1s);
  EXPECT_EQ(c->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(requestsFor(0x03).size(), 1u);
}

// When the search ends with -2002 while the platform connect is still pending, the attempt is
// cancelled: no link without a key is left behind and the next connect is not refused with
// -8004. Also when the adapter reports the link after all (a cancel that came too late).
TEST_F(StackTest, SearchEndingWithMinus2002CancelsThePendingConnect) {
  for (const bool honoured : {true, false}) {
    SCOPED_TRACE(honoured);
    central->honourCancel = honoured;
    central->connectDelay = 15s;
    auto first = calls();
    TbitBluetooth::connect(kDeviceNumber, kKey, stateBlock(first));
    mq.advance(20s);
    EXPECT_EQ(first->codes, std::vector<std::int32_t>{-2002});
    EXPECT_FALSE(central->isConnected(boxId));
    EXPECT_FALSE(stack()->peripheral());
    EXPECT_FALSE(stack()->isConnecting());

    central->connectDelay = 30ms;
    auto second = calls();
    TbitBluetooth::connect(kDeviceNumber, kKey, stateBlock(second));
    mq.advance(3s);
    EXPECT_EQ(second->codes, std::vector<std::int32_t>{0});
    EXPECT_EQ(first->count(), 1u);
    TbitBluetooth::disConnect();
    mq.advance(1s);
  }
}

// A connect asked for during a plain scan connects once the box advertises, even after the
// scan's end; the scan still reports its list.
TEST_F(StackTest, ConnectDuringAScanIsNotStarvedByTheScanEnding) {
  central->advertisingInterval = 1500ms;
  std::optional<std::vector<platform::PeripheralId>> found;
  TbitBluetooth::scan(2, [&](std::optional<std::vector<platform::PeripheralId>> list, std::int32_t) { found = list; });
  mq.advance(1s);
  auto c = calls();
  TbitBluetooth::connect(kDeviceNumber, kKey, stateBlock(c));
  mq.advance(5s);
  ASSERT_TRUE(found);
  EXPECT_EQ(c->codes, std::vector<std::int32_t>{0});
}

// A plain scan started during a connect search does not stop the search from connecting.
TEST_F(StackTest, ScanDuringAConnectSearchDoesNotStopIt) {
  auto c = calls();
  TbitBluetooth::connect(kDeviceNumber, kKey, stateBlock(c));
  mq.advance(500ms);
  int scanCalls = 0;
  TbitBluetooth::scan(3, [&](auto, std::int32_t) { ++scanCalls; });
  mq.advance(5s);
  EXPECT_EQ(c->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(scanCalls, 1);
}

// With a central that takes one write without response at a time, a frame of two pieces (the
// connect command) and the queue's frames wait for it: nothing is dropped.
TEST_F(StackTest, WritesWaitForTheCentralsFlowControl) {
  central->writeWithoutResponseLimit = 1;
  ASSERT_EQ(connectBox(), 0);
  auto c = calls();
  TbitBluetooth::getMachineStatus(stateBlock(c));
  mq.advance(1s);
  EXPECT_EQ(c->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(central->droppedWrites(), 0);
  EXPECT_EQ(box->decodeErrors(), 0);
  EXPECT_EQ(requestsFor(0x02).size(), 1u);
}

// A frame whose first piece went to the central is finished also when its command is answered
// meanwhile: the box reassembles by length, and a frame cut short would swallow the start of the
// next one. The central takes one write without response at a time (each 5 ms); the first copy of
// the connect command (two pieces) reaches the box whole 10 ms after its write, and its reply
// comes 2 ms after the repeat's first piece went, 3 s after the first write.
TEST_F(StackTest, AFrameStartedWhenItsCommandIsAnsweredIsFinished) {
  central->writeWithoutResponseLimit = 1;
  auto copies = std::make_shared<int>(0);
  box->on(0x02, [this, copies](const BoxRequest& r) {
    auto script = box->defaultScript(r);
    if (++*copies == 1)
      for (auto& action : script) action.delay = 2992ms;
    return script;
  });
  auto connected = calls(), locked = calls();
  TbitBluetooth::connect(kDeviceNumber, kKey, [connected, locked](std::shared_ptr<tbit::BikeState> s, std::int32_t code) {
    stateBlock(connected)(std::move(s), code);
    TbitBluetooth::lock(codeBlock(locked));
  });
  mq.advance(6s, 1ms);
  EXPECT_EQ(connected->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(locked->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(box->decodeErrors(), 0);
  EXPECT_EQ(requestsFor(0x02).size(), 2u);  // both copies whole
  EXPECT_EQ(requestsFor(0x03).size(), 1u);
}

// The connect command is written only once the central confirmed that notifications are on,
// so the box's reply is not lost and the command goes once.
TEST_F(StackTest, FirstCommandWaitsUntilNotificationsAreOn) {
  central->notifyEnableDelay = 2s;
  auto c = calls();
  TbitBluetooth::connect(kDeviceNumber, kKey, stateBlock(c));
  mq.advance(5s);
  EXPECT_EQ(c->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(requestsFor(0x02).size(), 1u);
  const auto since = central->notifyingSince(boxId, BoxUuids::notifyCharacteristic());
  ASSERT_TRUE(since);
  const auto writes = central->writesTo(BoxUuids::writeCharacteristic());
  ASSERT_FALSE(writes.empty());
  EXPECT_GE(writes.front().at, *since);
}

// An adapter that cannot read the signal of a connected box: the delegate hears no value
// rather than a made-up one.
TEST_F(StackTest, UnsupportedConnectedRssiReachesTheDelegateAsNoValue) {
  struct Delegate : tbit::TbitBluetoothDelegate {
    std::vector<std::optional<std::int32_t>> values;
    void connectedRssiCallBack(std::optional<std::int32_t> rssi) override { values.push_back(rssi); }
  };
  central->connectedRssiSupported = false;
  auto delegate = std::make_shared<Delegate>();
  connectBox();
  stack()->setBleDelegate(delegate);
  stack()->readConnectedRSSI();
  mq.advance(1s);
  EXPECT_EQ(delegate->values, (std::vector<std::optional<std::int32_t>>{std::nullopt}));
}

// A fragment of a reply held when the link drops is gone on the next link: the rest of that
// frame, arriving first on the new link, does not complete it.
TEST_F(StackTest, FragmentHeldAcrossADisconnectIsGone) {
  connectBox();
  // A connect reply refusing the key (result 0, and a cell item), 23 bytes, of which only the
  // first 20 arrive before the link drops.
  const Bytes stale = VirtualBox::replyFrame(10, {0x05, 0x00, 0x02, 0x01, 0x00, 0x85, 0x08, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(stale.size(), 23u);
  box->perform(
      {{BoxAction::Kind::notify, Bytes(stale.begin(), stale.begin() + 20), 10ms}, VirtualBox::disconnect(50ms)});
  mq.advance(1s);
  ASSERT_FALSE(stack()->isConnected());
  // On the new link the box sends the stale frame's last 3 bytes, then its real answer.
  box->on(0x02, [this, stale](const BoxRequest& r) {
    BoxScript script{{BoxAction::Kind::notify, Bytes(stale.begin() + 20, stale.end()), 10ms}};
    for (auto& a : box->defaultScript(r)) {
      a.delay = 30ms;
      script.push_back(a);
    }
    return script;
  });
  EXPECT_EQ(connectBox(), 0);
}

// ---------------------------------------------------------------- commands

struct FamilyCase {
  std::int32_t projectType;
  std::uint8_t unlockKey;
};

class FamilyTest : public StackTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(FamilyTest, LockAndUnlockAnswerZero) {
  stack()->setProjectType(GetParam().projectType);
  ASSERT_EQ(connectBox(), 0);
  auto unlocked = calls(), locked = calls();
  TbitBluetooth::unlock(codeBlock(unlocked));
  mq.advance(1s);
  TbitBluetooth::lock(codeBlock(locked));
  mq.advance(1s);
  EXPECT_EQ(unlocked->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(locked->codes, std::vector<std::int32_t>{0});
  auto sets = requestsFor(0x03);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].key, GetParam().unlockKey);
  EXPECT_EQ(sets[0].sequenceId, 11);
  EXPECT_EQ(sets[0].value, Bytes{0x00});
  EXPECT_EQ(sets[1].key, 1);
  EXPECT_EQ(sets[1].sequenceId, 12);
  EXPECT_EQ(sets[1].value, Bytes{0x01});
}

INSTANTIATE_TEST_SUITE_P(ProjectTypes, FamilyTest,
                         ::testing::Values(FamilyCase{207, 1}, FamilyCase{206, 2}, FamilyCase{100, 2},
                                           FamilyCase{300, 2}, FamilyCase{205, 2}, FamilyCase{209, 2}));

TEST_F(StackTest, UnlockFrameOfType206IsTheKnownFrame) {
  connectBox();
  TbitBluetooth::unlock(nullptr);
  mq.advance(1s);
  auto unlocks = requestsFor(0x03);
  ASSERT_EQ(unlocks.size(), 1u);
  EXPECT_EQ(unlocks[0].frame, hex("aa 02 00 0b 00 05 7e db 03 00 02 01 00"));
}

TEST_F(StackTest, StatusFillsTheRecord) {
  connectBox();
  auto c = calls();
  TbitBluetooth::getMachineStatus(stateBlock(c));
  mq.advance(1s);
  ASSERT_EQ(c->codes, std::vector<std::int32_t>{0});
  auto state = c->states.front();
  ASSERT_NE(state, nullptr);
  EXPECT_DOUBLE_EQ(state->location.la, 30.0);
  EXPECT_DOUBLE_EQ(state->location.lo, 23.5);
  EXPECT_EQ(state->GSM, "5");
  EXPECT_EQ(state->GPS, "9");
  EXPECT_EQ(state->BAT, "2");
  EXPECT_EQ(state->battery, "750");  // version nibble 2 scales by 10
  EXPECT_EQ(stack()->bikeState(), state);
  auto checks = requestsFor(0x04);
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].key, 5);
  EXPECT_EQ(checks[0].sequenceId, 13);
}

// Each on an empty queue: an acknowledged remote command does not start the next one.
TEST_F(StackTest, RebootAndResetAreAnsweredByTheAcknowledgement) {
  connectBox();
  auto rebooted = calls(), reset = calls();
  TbitBluetooth::reboot(codeBlock(rebooted));
  mq.advance(1s);
  TbitBluetooth::reset(codeBlock(reset));
  mq.advance(1s);
  EXPECT_EQ(rebooted->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(reset->codes, std::vector<std::int32_t>{0});
  auto remote = requestsFor(0xFC);
  ASSERT_EQ(remote.size(), 2u);
  EXPECT_EQ(remote[0].key, 2);
  EXPECT_EQ(remote[0].sequenceId, 15);
  EXPECT_EQ(remote[1].key, 3);
  EXPECT_EQ(remote[1].sequenceId, 16);
  // An acknowledgement frame is not acknowledged back (10 is the connect reply's).
  EXPECT_EQ(box->acknowledgements(), std::vector<std::uint8_t>{10});
}

TEST_F(StackTest, GenericCommandHandsOverTheResultDictionary) {
  connectBox();
  std::optional<tbit::ValueDic> dictionary;
  std::int32_t code = 1;
  box->on(7, [](const BoxRequest& r) {
    return VirtualBox::notifications(VirtualBox::replyFrame(r.sequenceId, hex("03 00 83 01 02")));
  });
  TbitBluetooth::commandId(7, 3, 1, [&](std::optional<tbit::ValueDic> d, std::int32_t c) {
    dictionary = std::move(d);
    code = c;
  });
  mq.advance(1s);
  EXPECT_EQ(code, -3002);
  ASSERT_TRUE(dictionary);
  EXPECT_EQ(std::get<Bytes>(dictionary->at("data")), hex("03 00 83 01 02"));
  EXPECT_EQ(std::get<std::uint32_t>(dictionary->at("key")), 131u);
  EXPECT_EQ(std::get<std::uint32_t>(dictionary->at("value")), 2u);
  auto requests = requestsFor(7);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].key, 3);
  EXPECT_EQ(requests[0].value, Bytes{0x01});
  EXPECT_EQ(requests[0].sequenceId, 18);
}

TEST_F(StackTest, CommandPreconditions) {
  auto c = calls();
  TbitBluetooth::unlock(codeBlock(c));
  TbitBluetooth::lock(codeBlock(c));
  TbitBluetooth::reboot(codeBlock(c));
  TbitBluetooth::reset(codeBlock(c));
  TbitBluetooth::getMachineStatus(stateBlock(c));
  TbitBluetooth::commandId(1, 2, 3, [c](std::optional<tbit::ValueDic>, std::int32_t code) { c->codes.push_back(code); });
  EXPECT_EQ(c->codes, std::vector<std::int32_t>(6, -2002));
  central->setState(platform::CentralState::poweredOff);
  mq.drain();
  c->codes.clear();
  TbitBluetooth::unlock(codeBlock(c));
  TbitBluetooth::lock(codeBlock(c));
  TbitBluetooth::getMachineStatus(stateBlock(c));
  EXPECT_EQ(c->codes, std::vector<std::int32_t>(3, -1001));
  EXPECT_TRUE(central->writes().empty());
}

// Each on an empty queue: a reply that reached no callback does not start the next command.
TEST_F(StackTest, EmptyCallbacksAreSkipped) {
  connectBox();
  const std::vector<std::function<void()>> quiet = {[] { TbitBluetooth::lock(nullptr); },
                                                     [] { TbitBluetooth::reboot(nullptr); },
                                                     [] { TbitBluetooth::getMachineStatus(nullptr); }};
  for (const auto& send : quiet) {
    send();
    mq.advance(1s);
    EXPECT_TRUE(stack()->commandArray().empty());
  }
  EXPECT_EQ(requestsFor(0x03).size(), 1u);
  EXPECT_EQ(requestsFor(0xFC).size(), 1u);
  EXPECT_EQ(requestsFor(0x04).size(), 1u);
  auto c = calls();
  TbitBluetooth::unlock(codeBlock(c));
  mq.advance(1s);
  EXPECT_EQ(c->codes, std::vector<std::int32_t>{0});
  EXPECT_TRUE(stack()->commandArray().empty());
}

// Commands without a callback also leave the queue quietly when they time out or a disconnection
// flushes them.
TEST_F(StackTest, EmptyCallbacksAreSkippedWhenCommandsTimeOutOrAreFlushed) {
  connectBox();
  box->on(0x03, [](const BoxRequest&) { return BoxScript{}; });
  TbitBluetooth::lock(nullptr);
  mq.advance(10s);
  EXPECT_TRUE(stack()->commandArray().empty());

  TbitBluetooth::lock(nullptr);
  TbitBluetooth::getMachineStatus(nullptr);
  auto c = calls();
  TbitBluetooth::unlock(codeBlock(c));
  central->dropLink(boxId, 10ms);
  mq.advance(1s);
  EXPECT_EQ(c->codes, std::vector<std::int32_t>{-1004});
  EXPECT_TRUE(stack()->commandArray().empty());
}

// ---------------------------------------------------------------- disconnection

TEST_F(StackTest, BoxDisconnectFailsQueuedCommandsWithMinus1004AndPostsTheNotice) {
  connectBox();
  box->on(0x03, [](const BoxRequest&) { return BoxScript{VirtualBox::disconnect(500ms)}; });
  auto locked = calls(), status = calls();
  TbitBluetooth::lock(codeBlock(locked));
  TbitBluetooth::getMachineStatus(stateBlock(status));
  mq.advance(2s);
  EXPECT_EQ(locked->codes, std::vector<std::int32_t>{-1004});
  EXPECT_EQ(status->codes, std::vector<std::int32_t>{-1004});
  EXPECT_EQ(disconnectNotices, 1);
  EXPECT_FALSE(stack()->isConnected());
  EXPECT_FALSE(stack()->peripheral());
  EXPECT_TRUE(stack()->commandArray().empty());
  mq.advance(20s);
  EXPECT_EQ(locked->count(), 1u);
  EXPECT_EQ(requestsFor(0x04).size(), 0u);
}

TEST_F(StackTest, HostDisconnectCancelsTheLinkWithoutWritingAFrame) {
  connectBox();
  TbitBluetooth::disConnect();
  mq.advance(1s);
  EXPECT_EQ(central->cancelRequests(), 1);
  EXPECT_TRUE(central->writes().empty());
  EXPECT_FALSE(stack()->isConnected());
  EXPECT_EQ(disconnectNotices, 1);
  connectBox();
  TbitBluetooth::disConnectWithCommand();
  mq.advance(1s);
  EXPECT_EQ(central->cancelRequests(), 2);
  EXPECT_TRUE(central->writes().empty());
}

TEST_F(StackTest, PowerOffClearsTheLinkWithoutNotice) {
  connectBox();
  box->perform({VirtualBox::powerOff(10ms)});
  mq.advance(1s);
  EXPECT_FALSE(stack()->isConnected());
  EXPECT_FALSE(stack()->peripheral());
  EXPECT_EQ(stack()->state(), 4);
  EXPECT_EQ(disconnectNotices, 0);
  auto c = calls();
  TbitBluetooth::unlock(codeBlock(c));
  EXPECT_EQ(c->codes, std::vector<std::int32_t>{-1001});
}

// ---------------------------------------------------------------- scan and lifecycle

TEST_F(StackTest, ScanListsTheBoxAfterFiveTicks) {
  auto other = makeBox("111111111");
  auto otherId = central->addBox(other);
  std::optional<std::vector<platform::PeripheralId>> found;
  int calls = 0;
  std::int32_t code = 1;
  TbitBluetooth::scan(0, [&](std::optional<std::vector<platform::PeripheralId>> list, std::int32_t c) {
    found = std::move(list);
    code = c;
    ++calls;
  });
  mq.advance(4900ms);
  EXPECT_EQ(calls, 0);
  mq.advance(200ms);
  ASSERT_EQ(calls, 1);
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size(), 2u);
  auto* values = stack()->peripheralValues(boxId);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values->tid, kDeviceNumber);
  EXPECT_EQ(values->rssiValue, -60);
  EXPECT_EQ(stack()->peripheralValues(otherId)->tid, "111111111");
  // A plain scan connects nothing, even a box that a connect searched for.
  EXPECT_EQ(central->connectRequests(), 0);
}

TEST_F(StackTest, SecondScanBeforeTheFirstTickGetsMinus5000) {
  int firstCalls = 0, secondCalls = 0;
  std::int32_t secondCode = 0;
  TbitBluetooth::scan(2, [&](auto, std::int32_t) { ++firstCalls; });
  TbitBluetooth::scan(2, [&](auto, std::int32_t c) {
    ++secondCalls;
    secondCode = c;
  });
  EXPECT_EQ(secondCalls, 1);
  EXPECT_EQ(secondCode, -5000);
  mq.advance(5s);
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(secondCalls, 1);
}

TEST_F(StackTest, GetTidReadsTheDeviceNumberFromManufacturerData) {
  EXPECT_EQ(TbitBluetooth::getTid(box->manufacturerData()), kDeviceNumber);
  Bytes twelve = box->manufacturerData();
  twelve.resize(12);
  EXPECT_EQ(TbitBluetooth::getTid(twelve), "");
  auto status = stack()->getStatus(hex("aa 01 00 00 00 00 00 00 00 00 00 00 00 c0"));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 11}));
}

// An instance made on a worker thread sets itself up later on the main queue; destroyed before
// that, it makes no central.
TEST_F(StackTest, AnInstanceDestroyedBeforeItsSetUpRanMakesNoCentral) {
  TbitBluetooth::destroySharedManager();
  mq.drain();
  int made = 0;
  platform::installCentralFactory([&made, c = central] {
    ++made;
    return c;
  });
  std::thread([] { TbitBluetooth::sharedManager(); }).join();
  TbitBluetooth::destroySharedManager();
  mq.drain();
  EXPECT_EQ(made, 0);
  stack();  // a new one, made on the main queue, is set up at once
  EXPECT_EQ(made, 1);
  platform::installCentralFactory([c = central] { return c; });
}

TEST_F(StackTest, SharedManagerWithProjectTypeOnlyOnCreation) {
  TbitBluetooth::destroySharedManager();
  std::vector<std::int64_t> states;
  auto m = TbitBluetooth::sharedManagerWithProjectType(207, [&](std::int64_t s) { states.push_back(s); });
  EXPECT_EQ(m->projectType(), 207);
  EXPECT_EQ(m->deviceData().projectType(), 207);
  mq.drain();
  EXPECT_EQ(states, std::vector<std::int64_t>{5});
  bool called = false;
  auto again = TbitBluetooth::sharedManagerWithProjectType(205, [&](std::int64_t) { called = true; });
  EXPECT_EQ(again, m);
  EXPECT_EQ(again->projectType(), 207);
  central->setState(platform::CentralState::poweredOff);
  mq.drain();
  EXPECT_FALSE(called);
  EXPECT_EQ(states.size(), 1u);

  TbitBluetooth::destroySharedManager();
  auto fresh = TbitBluetooth::sharedManager();
  EXPECT_NE(fresh, m);
  EXPECT_EQ(fresh->projectType(), 206);
  EXPECT_TRUE(fresh->commandArray().empty());
}

TEST_F(StackTest, DestroyCancelsTimersDropsTheLinkAndFailsEverythingPending) {
  connectBox();
  box->setSilent(true);
  auto locked = calls(), status = calls();
  TbitBluetooth::lock(codeBlock(locked));
  TbitBluetooth::getMachineStatus(stateBlock(status));
  mq.advance(1s);
  central->clearWrites();
  TbitBluetooth::destroySharedManager();
  EXPECT_EQ(locked->count(), 0u);  // never inside the call
  mq.advance(20s);
  EXPECT_EQ(locked->codes, std::vector<std::int32_t>{-1004});
  EXPECT_EQ(status->codes, std::vector<std::int32_t>{-1004});
  EXPECT_TRUE(central->writes().empty());
  EXPECT_FALSE(central->isConnected(boxId));
}

TEST_F(StackTest, DestroyDuringSearchAnswersTheConnectCallerOnce) {
  auto c = calls();
  TbitBluetooth::connect("987654321", kKey, stateBlock(c));
  mq.advance(2s);
  TbitBluetooth::destroySharedManager();
  mq.advance(20s);
  EXPECT_EQ(c->codes, std::vector<std::int32_t>{-1004});
}

TEST_F(StackTest, SignalStrengthReachesTheDelegate) {
  struct Delegate : tbit::TbitBluetoothDelegate {
    std::vector<std::optional<std::int32_t>> values;
    void connectedRssiCallBack(std::optional<std::int32_t> rssi) override { values.push_back(rssi); }
  };
  auto delegate = std::make_shared<Delegate>();
  connectBox();
  stack()->setBleDelegate(delegate);
  stack()->readConnectedRSSI();
  mq.advance(1s);
  ASSERT_EQ(delegate->values.size(), 1u);
  EXPECT_EQ(delegate->values[0], -60);
}

// A delegate the host keeps no reference to hears nothing; the system log says so once.
TEST_F(StackTest, ALostDelegateIsNamedOnceInTheSystemLog) {
  struct Delegate : tbit::TbitBluetoothDelegate {
    void connectedRssiCallBack(std::optional<std::int32_t>) override {}
  };
  CapturedSystemLog systemLog;
  connectBox();
  stack()->setBleDelegate(std::make_shared<Delegate>());
  stack()->readConnectedRSSI();
  mq.advance(1s);
  stack()->readConnectedRSSI();
  mq.advance(1s);
  const auto lines = systemLog.linesWith("found no delegate");
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0].rfind("Mobrix TbitBluetooth: the report connectedRssiCallBack found no delegate", 0), 0u)
      << lines[0];
}

}  // namespace
}  // namespace mobrix::testsupport
