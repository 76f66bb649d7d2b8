// Firmware update through the simulated central and the virtual box's update service.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/firmware_image.hpp"
#include "tests/support/temporary_directory.hpp"
#include "tests/tbit/stack_fixture.hpp"

namespace mobrix::testsupport {
namespace {

using tbit::TbitBluetooth;

class FirmwareUpdateTest : public StackTest {
 protected:

  std::filesystem::path image(std::size_t size) {
    content = firmwareImage(size);
    return writeImageFile(dir / ("image-" + std::to_string(size) + ".bin"), content);
  }
  Bytes withChecksum() const { return testsupport::withChecksum(content); }
  std::vector<std::size_t> patchWriteSizes() const {
    std::vector<std::size_t> out;
    for (auto& w : central->writesTo(BoxUuids::patchData())) {
      EXPECT_EQ(w.type, platform::WriteType::withoutResponse);
      out.push_back(w.value.size());
    }
    return out;
  }

  TemporaryDirectory tmp{"mobrix-ota"};
  const std::filesystem::path dir = tmp.path();
  Bytes content;
};

TEST_F(FirmwareUpdateTest, Image479BytesTravelsAsTwoFullBlocks) {
  connectBox();
  auto c = calls();
  std::size_t memoryWritesWhenAnswered = 99;
  TbitBluetooth::OTA(1, image(479), [&, c](std::int32_t code) {
    memoryWritesWhenAnswered = box->memoryDeviceWrites().size();
    codeBlock(c)(code);
  });
  mq.advance(5s);
  ASSERT_EQ(c->codes, std::vector<std::int32_t>{0});
  EXPECT_TRUE(c->allOnMainQueue);
  EXPECT_EQ(memoryWritesWhenAnswered, 3u);  // the reboot value went first
  EXPECT_EQ(box->image(), withChecksum());
  EXPECT_EQ(box->image().size(), 480u);
  EXPECT_EQ(box->patchLengthWrites(), std::vector<std::uint16_t>{240});
  EXPECT_EQ(patchWriteSizes(), std::vector<std::size_t>(24, 20));
  EXPECT_EQ(box->memoryDeviceWrites(), (std::vector<std::uint32_t>{0x13000000, 0xFE000000, 0xFD000000}));
  EXPECT_EQ(box->pinMapWrites(), std::vector<std::uint32_t>{0x05060300});
  // Control values go with response, little-endian.
  auto memory = central->writesTo(BoxUuids::memoryDevice());
  ASSERT_FALSE(memory.empty());
  EXPECT_EQ(memory[0].value, (Bytes{0x00, 0x00, 0x00, 0x13}));
  EXPECT_EQ(memory[0].type, platform::WriteType::withResponse);
  EXPECT_TRUE(box->rebooted());
  // The reboot drops the link; the finished update is not failed afterwards.
  EXPECT_FALSE(stack()->isConnected());
  EXPECT_EQ(c->count(), 1u);
}

TEST_F(FirmwareUpdateTest, Image500BytesEndsWithAShortBlock) {
  connectBox();
  auto c = calls();
  TbitBluetooth::OTA(1, image(500), codeBlock(c));
  mq.advance(5s);
  ASSERT_EQ(c->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(box->image(), withChecksum());
  EXPECT_EQ(box->patchLengthWrites(), (std::vector<std::uint16_t>{240, 21}));
  std::vector<std::size_t> expected(24, 20);
  expected.push_back(20);
  expected.push_back(1);
  EXPECT_EQ(patchWriteSizes(), expected);
}

// The reboot value is written before the host hears the result, so a host that drops the stack
// in its callback still gets a rebooted box.
TEST_F(FirmwareUpdateTest, HostDroppingTheStackInItsCallbackStillGetsARebootedBox) {
  connectBox();
  auto c = calls();
  TbitBluetooth::OTA(1, image(479), [c](std::int32_t code) {
    c->codes.push_back(code);
    TbitBluetooth::destroySharedManager();
  });
  mq.advance(5s);
  EXPECT_EQ(c->codes, std::vector<std::int32_t>{0});
  EXPECT_TRUE(box->rebooted());
}

// The box may notify a status before the central confirms the write that caused it (here each
// confirmation comes 50 ms after the write reached the box, the status after 20): the stage takes
// it, its writes having gone to the central.
TEST_F(FirmwareUpdateTest, AStatusBeforeTheWritesConfirmationCounts) {
  central->writeResponseDelay = 50ms;
  connectBox();
  auto c = calls();
  TbitBluetooth::OTA(1, image(479), codeBlock(c));
  mq.advance(5s);
  ASSERT_EQ(c->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(box->image(), withChecksum());
  EXPECT_EQ(box->memoryDeviceWrites(), (std::vector<std::uint32_t>{0x13000000, 0xFE000000, 0xFD000000}));
}

// With a central that takes two writes without response at a time, the image waits for it:
// nothing is dropped, and it still costs the minimum of ceil((size + 1) / 20) data writes.
TEST_F(FirmwareUpdateTest, ImageWaitsForTheCentralsFlowControl) {
  central->writeWithoutResponseLimit = 2;
  connectBox();
  auto c = calls();
  TbitBluetooth::OTA(1, image(500), codeBlock(c));
  mq.advance(10s);
  ASSERT_EQ(c->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(central->droppedWrites(), 0);
  EXPECT_LE(central->mostWritesWaiting(), 2u);
  EXPECT_EQ(box->image(), withChecksum());
  EXPECT_EQ(patchWriteSizes().size(), 26u);
  EXPECT_TRUE(box->rebooted());
}

TEST_F(FirmwareUpdateTest, ConnectForUpdateFindsTheBoxAndUpdatesIt) {
  auto c = calls();
  TbitBluetooth::connectForOTA(1, kDeviceNumber, image(479), codeBlock(c));
  mq.advance(6s);
  ASSERT_EQ(c->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(box->image(), withChecksum());
  auto updates = requestsFor(0x01);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].sequenceId, 17);
  EXPECT_EQ(stack()->searchCount(), 0);
  mq.advance(20s);
  EXPECT_EQ(c->count(), 1u);
}

TEST_F(FirmwareUpdateTest, ConnectForUpdateWithoutBoxAnswersMinus2002) {
  auto c = calls();
  TbitBluetooth::connectForOTA(1, "987654321", image(479), codeBlock(c));
  mq.advance(30s);
  EXPECT_EQ(c->codes, std::vector<std::int32_t>{-2002});
}

// The box already connected refuses the update command: the host hears the refusal at once, and
// the image goes all the same; the host then hears how the transfer ended.
TEST_F(FirmwareUpdateTest, RefusedUpdateIsHeardAndTheTransferGoesAllTheSame) {
  connectBox();
  box->on(0x01, [](const BoxRequest& r) {
    return VirtualBox::notifications(VirtualBox::replyFrame(r.sequenceId, {0x01, 0x00, 0x02, 0x02, 0x01, 0x01}));
  });
  auto c = calls();
  std::size_t imageWhenRefused = 99;
  TbitBluetooth::OTA(1, image(479), [&, c](std::int32_t code) {
    if (code == tbit::kTbitUpdateRefused) imageWhenRefused = box->image().size();
    codeBlock(c)(code);
  });
  mq.advance(5s);
  EXPECT_EQ(c->codes, (std::vector<std::int32_t>{tbit::kTbitUpdateRefused, 0}));
  EXPECT_EQ(imageWhenRefused, 0u);  // heard before any of the image went
  EXPECT_EQ(box->image(), withChecksum());
  EXPECT_TRUE(box->rebooted());
  mq.advance(30s);
  EXPECT_EQ(c->count(), 2u);
}

// The box refuses the connect for update: the host hears the box's code at once, and the search
// is neither ended for it nor is the link dropped (no "BluetoothDisConnect"); nothing is
// transferred, and the search's end answers -2004 (a link, but no accepted update connect).
TEST_F(FirmwareUpdateTest, RefusedConnectForUpdateKeepsTheLinkUntilTheSearchsEnd) {
  box->on(0x01, [](const BoxRequest& r) {
    return VirtualBox::notifications(VirtualBox::replyFrame(r.sequenceId, {0x01, 0x00, 0x02, 0x02, 0x01, 0x01}));
  });
  auto c = calls();
  std::int64_t searchCountWhenRefused = -1;
  TbitBluetooth::connectForOTA(1, kDeviceNumber, image(479), [&, c](std::int32_t code) {
    if (code == tbit::kTbitUpdateRefused) searchCountWhenRefused = stack()->searchCount();
    codeBlock(c)(code);
  });
  mq.advance(5s);
  ASSERT_EQ(c->codes, std::vector<std::int32_t>{tbit::kTbitUpdateRefused});
  EXPECT_GE(searchCountWhenRefused, 1);
  EXPECT_GT(stack()->searchCount(), searchCountWhenRefused);  // still ticking
  mq.advance(30s);
  EXPECT_EQ(c->codes, (std::vector<std::int32_t>{tbit::kTbitUpdateRefused, tbit::kTbitConnectNotAccepted}));
  EXPECT_EQ(stack()->searchCount(), 0);
  EXPECT_EQ(disconnectNotices, 0);
  EXPECT_TRUE(stack()->isConnected());
  EXPECT_EQ(requestsFor(0x01).size(), 1u);
  EXPECT_TRUE(box->memoryDeviceWrites().empty());
  EXPECT_TRUE(central->writesTo(BoxUuids::patchData()).empty());
}

// A host that retries an update from its last answer (the box was out of reach: try again) gets
// a stack as if it never saw the first update: nothing of that one goes on. The box ignores the
// first update's connect command, and accepts once the first update has given its last answer.
// A retry asked while the first is still under way hears -5000 alone and changes nothing.
// Before, the first update's connect command stayed queued after its search ended: an OTA asked
// from -2004 was a duplicate of it (-5000), and its -1004 (the flush of a disconnection, or of a
// new search) ended the retried update at once; a link dropped under the command ended the
// update with -1004 while its search ran on, silent at its end.
enum class Retry { ota, disconnectThenConnectForOta, connectForOta };
struct RetryCase {
  const char* name;
  // What goes wrong with the first update, besides the box ignoring its connect command.
  std::function<void(VirtualBox& box, SimulatedCentral& central)> arrange;
  Retry retry;
  std::vector<std::int32_t> firstAnswers;  // the last one is where the host retries from
  // The retry asked while the first is under way: from the callback of this answer, else at
  // `earlyAt`.
  std::optional<std::int32_t> earlyOn;
  std::chrono::milliseconds earlyAt{0};
  // A lock asked at 2 s, once the link is up, waits behind the first update's command: its
  // answers (none asked when empty). It goes once that command left with the first update.
  std::vector<std::int32_t> lockAnswers{};
};

void PrintTo(const RetryCase& c, std::ostream* out) { *out << c.name; }

class RetryFromTheLastAnswerTest : public FirmwareUpdateTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryFromTheLastAnswerTest, StartsClean) {
  const auto& row = GetParam();
  box->on(0x01, [](const BoxRequest&) { return BoxScript{}; });
  row.arrange(*box, *central);
  const auto path = image(479);
  auto first = calls(), retry = calls(), early = calls();
  const auto askAgain = [&](Retry how, const std::shared_ptr<Calls>& c) {
    if (how == Retry::ota) {
      TbitBluetooth::OTA(1, path, codeBlock(c));
    } else {
      TbitBluetooth::connectForOTA(1, kDeviceNumber, path, codeBlock(c));
    }
  };
  bool retryOnDisconnect = false;
  auto observer = platform::NotificationCenter::defaultCenter().addObserver(
      "BluetoothDisConnect", nullptr, std::nullopt, [&](const platform::Notification&) {
        if (std::exchange(retryOnDisconnect, false)) askAgain(Retry::connectForOta, retry);
      });
  TbitBluetooth::connectForOTA(1, kDeviceNumber, path, [&](std::int32_t code) {
    codeBlock(first)(code);
    if (row.earlyOn == code) askAgain(row.retry == Retry::ota ? Retry::ota : Retry::connectForOta, early);
    if (first->count() != row.firstAnswers.size()) return;
    box->clearHandlers();  // the box is back in reach, and accepts
    if (row.retry == Retry::disconnectThenConnectForOta) {
      retryOnDisconnect = true;
      TbitBluetooth::disConnect();
    } else {
      askAgain(row.retry, retry);
    }
  });
  auto locked = calls();
  if (!row.lockAnswers.empty())
    platform::MainQueue::shared().schedule(2s, [locked] { TbitBluetooth::lock(codeBlock(locked)); });
  if (!row.earlyOn) {
    mq.advance(row.earlyAt);
    askAgain(row.retry == Retry::ota ? Retry::ota : Retry::connectForOta, early);
  }
  mq.advance(40s);
  platform::NotificationCenter::defaultCenter().removeObserver(observer);
  EXPECT_EQ(first->codes, row.firstAnswers);
  EXPECT_EQ(locked->codes, row.lockAnswers);
  EXPECT_EQ(early->codes, std::vector<std::int32_t>{tbit::kTbitBusy});
  EXPECT_EQ(retry->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(box->image(), withChecksum());
  EXPECT_TRUE(box->rebooted());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RetryFromTheLastAnswerTest,
    ::testing::Values(
        // The link is up when the search ends: the retry is an OTA of the connected box. A lock
        // queued behind the ignored command goes once that command left (the box obeys without
        // a connect key here).
        RetryCase{"OtaAfterMinus2004",
                  [](VirtualBox& box, SimulatedCentral&) { box.mutableConfig().requiresConnectKey = false; },
                  Retry::ota, {tbit::kTbitConnectNotAccepted}, std::nullopt, 3s, {0}},
        // The box flags its answer to the update connect command as an error: the command times
        // out within the search, which goes on to its end.
        RetryCase{"OtaAfterATimeoutAndMinus2004",
                  [](VirtualBox& box, SimulatedCentral&) {
                    box.on(0x01, [](const BoxRequest& r) {
                      return VirtualBox::notifications(VirtualBox::frame(0x22, r.sequenceId, {}));
                    });
                  },
                  Retry::ota, {tbit::kTbitTimeout, tbit::kTbitConnectNotAccepted}, tbit::kTbitTimeout},
        // Told -2004, the host drops the link and asks again as "BluetoothDisConnect" is posted.
        RetryCase{"DisconnectThenConnectForOtaAfterMinus2004", [](VirtualBox&, SimulatedCentral&) {},
                  Retry::disconnectThenConnectForOta, {tbit::kTbitConnectNotAccepted}, std::nullopt, 500ms},
        // The adapter goes off and on while the update connect command waits: as when the link
        // drops, the host hears -1004 at once, and the search's end (no link) is the last answer.
        // (A retry from -1004 would hear -1001: the adapter is still off then.)
        RetryCase{"ConnectForOtaAfterMinus2002",
                  [](VirtualBox& box, SimulatedCentral& central) {
                    box.on(0x01, [&central](const BoxRequest&) {
                      central.setState(platform::CentralState::poweredOff, 500ms);
                      central.setState(platform::CentralState::poweredOn, 1s);
                      return BoxScript{};
                    });
                  },
                  Retry::connectForOta, {tbit::kTbitDisconnected, tbit::kTbitNoBox}, std::nullopt, 5s},
        // The box drops the link while the update connect command waits: the host hears -1004 at
        // once, and the search's end (the box is not seen again) is the last answer.
        RetryCase{"ConnectForOtaAfterTheLinkDropped",
                  [](VirtualBox& box, SimulatedCentral&) {
                    box.on(0x01, [](const BoxRequest&) { return BoxScript{VirtualBox::disconnect(500ms)}; });
                  },
                  Retry::connectForOta, {tbit::kTbitDisconnected, tbit::kTbitNoBox}, tbit::kTbitDisconnected}),
    [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

// The adapter going off ends what the link carried, as a disconnection does but for its notice:
// each caller still waiting hears -1004 within the state report, and once the adapter is back on
// an update runs as on a fresh stack. Before, the state report only dropped the link: the
// callers waited for their timeouts one after another (an update under way heard -2 some 10 s
// on), and a queue stalled behind a reply that reached no callback was never answered (with an
// update in it, every later connect and update was refused until the stack was destroyed).
enum class CutByAdapterOff { transfer, updateConnectCommand, otaBehindAReplyWithoutCallback, lockBehindACommandInFlight };
struct AdapterOffCase {
  const char* name;
  CutByAdapterOff cut;
  std::vector<std::vector<std::int32_t>> heardAtOnce;  // by each caller, 1 ms after the adapter went off
  std::vector<std::vector<std::int32_t>> heard;        // by each caller, in the end
};

void PrintTo(const AdapterOffCase& c, std::ostream* out) { *out << c.name; }

class AdapterOffTest : public FirmwareUpdateTest, public ::testing::WithParamInterface<AdapterOffCase> {
 protected:
  std::vector<std::vector<std::int32_t>> heardBy() const {
    std::vector<std::vector<std::int32_t>> out;
    for (const auto& c : callers) out.push_back(c->codes);
    return out;
  }
  std::vector<std::shared_ptr<Calls>> callers{calls(), calls()};
};

TEST_P(AdapterOffTest, EndsWhatItCutAndAnUpdateAfterRunsClean) {
  const auto& row = GetParam();
  const auto path = image(479);
  auto& mainQueue = platform::MainQueue::shared();
  std::optional<std::vector<std::vector<std::int32_t>>> heardAtOnce;
  // Off now and on again 500 ms later; what the callers heard is taken 1 ms after the off.
  const std::function<void()> adapterOff = [&] {
    central->setState(platform::CentralState::poweredOff);
    central->setState(platform::CentralState::poweredOn, 500ms);
    mainQueue.schedule(1ms, [&] { heardAtOnce = heardBy(); });
  };
  switch (row.cut) {
    case CutByAdapterOff::transfer:
      connectBox();
      box->onOta([&](const OtaEvent& e) -> std::vector<std::int8_t> {
        if (e.kind == OtaEvent::Kind::memoryDevice && e.value == 0x13000000) return {16};
        if (e.kind == OtaEvent::Kind::blockComplete) mainQueue.schedule(10ms, adapterOff);
        return {};
      });
      TbitBluetooth::OTA(1, path, codeBlock(callers[0]));
      break;
    case CutByAdapterOff::updateConnectCommand:
      box->on(0x01, [&](const BoxRequest&) {
        mainQueue.schedule(500ms, adapterOff);
        return BoxScript{};
      });
      TbitBluetooth::connectForOTA(1, kDeviceNumber, path, codeBlock(callers[0]));
      break;
    case CutByAdapterOff::otaBehindAReplyWithoutCallback:
      connectBox();
      TbitBluetooth::getMachineStatus(nullptr);  // answered, but its reply reaches no callback
      TbitBluetooth::OTA(1, path, codeBlock(callers[0]));
      mainQueue.schedule(2s, adapterOff);
      break;
    case CutByAdapterOff::lockBehindACommandInFlight:
      connectBox();
      box->on(0x04, [](const BoxRequest&) { return BoxScript{}; });
      TbitBluetooth::getMachineStatus(stateBlock(callers[0]));
      TbitBluetooth::lock(codeBlock(callers[1]));
      mainQueue.schedule(1s, adapterOff);
      break;
  }
  mq.advance(15s);
  ASSERT_TRUE(heardAtOnce);
  EXPECT_EQ(*heardAtOnce, row.heardAtOnce);
  EXPECT_EQ(heardBy(), row.heard);
  EXPECT_EQ(disconnectNotices, 0);  // the state report posts no notice

  box->clearHandlers();
  box->onOta(nullptr);
  auto again = calls();
  TbitBluetooth::connectForOTA(1, kDeviceNumber, path, codeBlock(again));
  mq.advance(10s);
  EXPECT_EQ(again->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(box->image(), withChecksum());
  EXPECT_TRUE(box->rebooted());
  EXPECT_EQ(heardBy(), row.heard);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdapterOffTest,
    ::testing::Values(
        // Off 10 ms after the first block: -1004 at once, not -2 when the status timeout fires.
        AdapterOffCase{"InTheMiddleOfATransfer", CutByAdapterOff::transfer, {{-1004}, {}}, {{-1004}, {}}},
        // Off while the update connect command waits within the search: -1004 at once, and the
        // search's end answers last.
        AdapterOffCase{"UnderTheUpdateConnectCommand", CutByAdapterOff::updateConnectCommand, {{-1004}, {}},
                       {{-1004, -2002}, {}}},
        AdapterOffCase{"WithAnUpdateQueuedBehindAReplyWithoutCallback",
                       CutByAdapterOff::otaBehindAReplyWithoutCallback, {{-1004}, {}}, {{-1004}, {}}},
        AdapterOffCase{"WithALockQueuedBehindACommandInFlight", CutByAdapterOff::lockBehindACommandInFlight,
                       {{-1004}, {-1004}}, {{-1004}, {-1004}}}),
    [](const ::testing::TestParamInfo<AdapterOffCase>& info) { return std::string(info.param.name); });

// A status the box sends late for an update that ended arrives while the retried update waits for
// its own status notifications (the adapter confirms a switch in 300 ms, and has not switched the
// ended update's off yet): it belongs to the ended update and is ignored. Before, the retry,
// already transferring, ended with that error (-4014) before any of its image went.
TEST_F(FirmwareUpdateTest, ALateStatusOfAnEndedUpdateDoesNotCountForTheNext) {
  connectBox();
  central->notifyEnableDelay = 300ms;
  box->onOta([](const OtaEvent& e) -> std::vector<std::int8_t> {
    if (e.kind == OtaEvent::Kind::memoryDevice && e.value == 0x13000000) return {16};
    return {};  // the first block is never confirmed
  });
  const auto path = image(479);
  auto first = calls(), retry = calls();
  TbitBluetooth::OTA(1, path, [&](std::int32_t code) {
    codeBlock(first)(code);
    box->onOta(nullptr);
    TbitBluetooth::OTA(1, path, codeBlock(retry));
    // The retry's update command is answered 20 ms on; the box's CRC error for the first update
    // comes 5 ms after that.
    central->notify(boxId, BoxUuids::updateService(), BoxUuids::updateStatus(), Bytes{4}, 25ms);
  });
  mq.advance(20s);
  EXPECT_EQ(first->codes, std::vector<std::int32_t>{-2});
  EXPECT_EQ(retry->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(box->image(), withChecksum());
  EXPECT_TRUE(box->rebooted());
  EXPECT_NE(std::find(logLines.begin(), logLines.end(),
                      "status ignored: this update's status notifications are not on yet"),
            logLines.end());
}

// A second update asked while the first one's image is on its way is refused, and the first goes
// on to its end.
TEST_F(FirmwareUpdateTest, SecondUpdateWhileATransferRunsGetsMinus5000) {
  connectBox();
  auto first = calls(), second = calls();
  const auto secondImage = image(500);
  const auto firstImage = image(479);
  box->onOta([&](const OtaEvent& e) -> std::vector<std::int8_t> {
    if (e.kind == OtaEvent::Kind::memoryDevice && e.value == 0x13000000) return {16};
    if (e.kind == OtaEvent::Kind::blockComplete) {
      if (e.value == 0)
        platform::MainQueue::shared().schedule(1ms, [&] { TbitBluetooth::OTA(1, secondImage, codeBlock(second)); });
      return {2};
    }
    if (e.kind == OtaEvent::Kind::memoryDevice && e.value == 0xFE000000) return {2};
    return {};
  });
  TbitBluetooth::OTA(1, firstImage, codeBlock(first));
  mq.advance(10s);
  EXPECT_EQ(second->codes, std::vector<std::int32_t>{tbit::kTbitBusy});
  EXPECT_EQ(first->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(box->image(), withChecksum());
  EXPECT_EQ(requestsFor(0x01).size(), 1u);
}

struct StatusCase {
  std::int8_t status;
  std::int32_t code;
};

class UpdateStatusTest : public FirmwareUpdateTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(UpdateStatusTest, ErrorStatusEndsTheTransferWithItsCode) {
  connectBox();
  const auto status = GetParam().status;
  box->onOta([status](const OtaEvent& e) -> std::vector<std::int8_t> {
    if (e.kind == OtaEvent::Kind::memoryDevice && e.value == 0x13000000) return {16};
    if (e.kind == OtaEvent::Kind::blockComplete) return {status, 2};  // the awaited 2 comes too late
    return {};
  });
  auto c = calls();
  TbitBluetooth::OTA(1, image(479), codeBlock(c));
  mq.advance(30s);
  EXPECT_EQ(c->codes, std::vector<std::int32_t>{GetParam().code});
  EXPECT_EQ(patchWriteSizes().size(), 12u);  // the first block only
  EXPECT_EQ(box->memoryDeviceWrites(), std::vector<std::uint32_t>{0x13000000});
}

INSTANTIATE_TEST_SUITE_P(Statuses, UpdateStatusTest,
                         ::testing::Values(StatusCase{5, -4015}, StatusCase{3, -4013}, StatusCase{22, -4011},
                                           StatusCase{17, -4006},
                                           // unknown statuses fail with a code of their own
                                           StatusCase{99, tbit::kTbitUpdateUnknownStatus},
                                           StatusCase{-1, tbit::kTbitUpdateUnknownStatus}));

TEST_F(FirmwareUpdateTest, ProgressStatusesChangeNothing) {
  connectBox();
  box->onOta([](const OtaEvent& e) -> std::vector<std::int8_t> {
    if (e.kind == OtaEvent::Kind::memoryDevice && e.value == 0x13000000) return {1, 16, 16};
    if (e.kind == OtaEvent::Kind::blockComplete) return {16, 2};
    if (e.kind == OtaEvent::Kind::memoryDevice && e.value == 0xFE000000) return {2};
    return {};
  });
  auto c = calls();
  TbitBluetooth::OTA(1, image(479), codeBlock(c));
  mq.advance(5s);
  EXPECT_EQ(c->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(box->image(), withChecksum());
}

TEST_F(FirmwareUpdateTest, MissingStatusTimesOutWithMinus2) {
  connectBox();
  stack()->setOtaStatusTimeout(5s);
  box->onOta([](const OtaEvent& e) -> std::vector<std::int8_t> {
    if (e.kind == OtaEvent::Kind::memoryDevice && e.value == 0x13000000) return {16};
    return {};  // no status 2 ever
  });
  auto c = calls();
  TbitBluetooth::OTA(1, image(479), codeBlock(c));
  mq.advance(5s);
  EXPECT_EQ(c->count(), 0u);
  mq.advance(1s);
  EXPECT_EQ(c->codes, std::vector<std::int32_t>{-2});
  mq.advance(30s);
  EXPECT_EQ(c->count(), 1u);
}

TEST_F(FirmwareUpdateTest, DisconnectDuringTheTransferAnswersMinus1004) {
  connectBox();
  box->onOta([this](const OtaEvent& e) -> std::vector<std::int8_t> {
    if (e.kind == OtaEvent::Kind::memoryDevice && e.value == 0x13000000) return {16};
    if (e.kind == OtaEvent::Kind::blockComplete) central->dropLink(boxId, 10ms);
    return {};
  });
  auto c = calls();
  TbitBluetooth::OTA(1, image(479), codeBlock(c));
  mq.advance(30s);
  EXPECT_EQ(c->codes, std::vector<std::int32_t>{-1004});
  EXPECT_EQ(disconnectNotices, 1);
}

// The box's status to the end value comes before the central answered that write, so the
// reboot value waits for the answer; the update ends meanwhile. The host hears how it ended,
// never a success whose reboot value did not go.
enum class UpdateEnd { linkLost, adapterOff, servicesChanged };
struct RebootDroppedCase {
  UpdateEnd end;
  std::int32_t code;
};

class RebootValueDroppedTest : public FirmwareUpdateTest, public ::testing::WithParamInterface<RebootDroppedCase> {};

TEST_P(RebootValueDroppedTest, TheHostHearsHowTheUpdateEnded) {
  central->writeResponseDelay = 50ms;  // the status comes after 20 ms
  connectBox();
  box->onOta([this](const OtaEvent& e) -> std::vector<std::int8_t> {
    if (e.kind == OtaEvent::Kind::memoryDevice && e.value == 0x13000000) return {16};
    if (e.kind == OtaEvent::Kind::blockComplete) return {2};
    if (e.kind == OtaEvent::Kind::memoryDevice && e.value == 0xFE000000) {
      platform::MainQueue::shared().schedule(30ms, [this] {
        switch (GetParam().end) {
          case UpdateEnd::linkLost:
            central->dropLink(boxId);
            break;
          case UpdateEnd::adapterOff:
            central->setState(platform::CentralState::poweredOff);
            break;
          case UpdateEnd::servicesChanged:
            stack()->peripheralDidModifyServices(boxId);
            break;
        }
      });
      return {2};
    }
    return {};
  });
  auto c = calls();
  TbitBluetooth::OTA(1, image(479), codeBlock(c));
  mq.advance(5s);
  EXPECT_EQ(c->codes, std::vector<std::int32_t>{GetParam().code});
  EXPECT_EQ(box->memoryDeviceWrites(), (std::vector<std::uint32_t>{0x13000000, 0xFE000000}));
  EXPECT_FALSE(box->rebooted());
}

INSTANTIATE_TEST_SUITE_P(Ends, RebootValueDroppedTest,
                         ::testing::Values(RebootDroppedCase{UpdateEnd::linkLost, tbit::kTbitDisconnected},
                                           RebootDroppedCase{UpdateEnd::adapterOff, tbit::kTbitDisconnected},
                                           RebootDroppedCase{UpdateEnd::servicesChanged, tbit::kTbitServicesChanged}),
                         [](const ::testing::TestParamInfo<RebootDroppedCase>& info) {
                           switch (info.param.end) {
                             case UpdateEnd::linkLost:
                               return "LinkLost";
                             case UpdateEnd::adapterOff:
                               return "AdapterOff";
                             case UpdateEnd::servicesChanged:
                               return "ServicesChanged";
                           }
                           return "";
                         });

// A lock asked for while the reboot value waits for a slow answer (10 s) to the end value waits
// behind it and times out (9 s), its frame dropped. The host still hears 0 only once the reboot
// value went.
TEST_F(FirmwareUpdateTest, ACommandDroppedBehindTheRebootValueDoesNotHurryTheSuccess) {
  connectBox();
  auto locked = calls();
  box->onOta([this, locked](const OtaEvent& e) -> std::vector<std::int8_t> {
    if (e.kind == OtaEvent::Kind::memoryDevice && e.value == 0x13000000) return {16};
    if (e.kind == OtaEvent::Kind::blockComplete) return {2};
    if (e.kind == OtaEvent::Kind::memoryDevice && e.value == 0xFE000000) {
      central->writeResponseDelay = 10s;
      platform::MainQueue::shared().schedule(30ms, [locked] { TbitBluetooth::lock(codeBlock(locked)); });
      return {2};
    }
    return {};
  });
  auto c = calls();
  std::size_t memoryWritesWhenAnswered = 0;
  TbitBluetooth::OTA(1, image(479), [&, c](std::int32_t code) {
    memoryWritesWhenAnswered = box->memoryDeviceWrites().size();
    codeBlock(c)(code);
  });
  mq.advance(15s);
  EXPECT_EQ(locked->codes, std::vector<std::int32_t>{-2});
  ASSERT_EQ(c->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(memoryWritesWhenAnswered, 3u);
  EXPECT_TRUE(box->rebooted());
  EXPECT_TRUE(requestsFor(0x03).empty());
}

TEST_F(FirmwareUpdateTest, ImagesThatCannotBeSentFailAtOnce) {
  connectBox();
  auto c = calls();
  TbitBluetooth::OTA(1, image(238), codeBlock(c));  // 239 with the checksum: under one block
  TbitBluetooth::OTA(1, dir / "missing.bin", codeBlock(c));
  TbitBluetooth::OTA(1, dir, codeBlock(c));
  std::filesystem::create_symlink(image(479), dir / "link.bin");
  TbitBluetooth::OTA(1, dir / "link.bin", codeBlock(c));
  stack()->setImageSizeCap(400);
  TbitBluetooth::OTA(1, image(479), codeBlock(c));
  EXPECT_EQ(c->codes, (std::vector<std::int32_t>{tbit::kTbitImageTooShort, tbit::kTbitImageUnreadable,
                                                 tbit::kTbitImageUnreadable, tbit::kTbitImageUnreadable,
                                                 tbit::kTbitImageUnreadable}));
  mq.advance(5s);
  EXPECT_TRUE(requestsFor(0x01).empty());
  stack()->setImageSizeCap(tbit::TbitBluetooth::kDefaultImageSizeCap);
  TbitBluetooth::OTA(1, image(239), codeBlock(c));  // exactly one block with the checksum
  mq.advance(5s);
  EXPECT_EQ(c->last(), 0);
}

TEST_F(FirmwareUpdateTest, Preconditions) {
  auto c = calls();
  TbitBluetooth::OTA(1, image(479), codeBlock(c));
  EXPECT_EQ(c->last(), -2002);
  stack()->setProjectType(0);
  TbitBluetooth::connectForOTA(1, kDeviceNumber, image(479), codeBlock(c));
  EXPECT_EQ(c->last(), -9000);
  stack()->setProjectType(206);
  central->setState(platform::CentralState::poweredOff);
  mq.drain();
  TbitBluetooth::OTA(1, image(479), codeBlock(c));
  EXPECT_EQ(c->last(), -1001);
  TbitBluetooth::connectForOTA(1, kDeviceNumber, image(479), codeBlock(c));
  EXPECT_EQ(c->last(), -1001);
  central->setState(platform::CentralState::poweredOn);
  mq.drain();
  connectBox();
  TbitBluetooth::connectForOTA(1, kDeviceNumber, image(479), codeBlock(c));
  EXPECT_EQ(c->last(), -8004);
}

TEST_F(FirmwareUpdateTest, SecondUpdateWhileOneRunsGetsMinus5000) {
  connectBox();
  auto first = calls(), second = calls();
  TbitBluetooth::OTA(1, image(479), codeBlock(first));
  TbitBluetooth::OTA(1, image(500), codeBlock(second));
  EXPECT_EQ(second->codes, std::vector<std::int32_t>{-5000});
  mq.advance(5s);
  EXPECT_EQ(first->codes, std::vector<std::int32_t>{0});
  EXPECT_EQ(box->image().size(), 480u);
  EXPECT_EQ(second->count(), 1u);
}

TEST_F(FirmwareUpdateTest, StatusMessagesAndCodes) {
  EXPECT_EQ(TbitBluetooth::getErrorMessage(5), "Received patch Length not equal to PATCH_LEN characteristic value");
  EXPECT_EQ(TbitBluetooth::getErrorMessage(16), "SPOTA started for downloading image (SUOTA application)");
  EXPECT_EQ(TbitBluetooth::getErrorMessage(42), "Unknown error");
  EXPECT_EQ(TbitBluetooth::getOtaResultCode(1), -4021);
  EXPECT_EQ(TbitBluetooth::getOtaResultCode(16), -4020);
  EXPECT_EQ(TbitBluetooth::getOtaResultCode(9), -4019);
  EXPECT_EQ(TbitBluetooth::getOtaResultCode(42), 0);
}

}  // namespace
}  // namespace mobrix::testsupport
