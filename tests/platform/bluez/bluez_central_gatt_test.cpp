// The BlueZ central's notifications, writes and Service Changed against the fake bluetoothd, as
// the central contract (mobrix/platform/ble_central.hpp) has them.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/platform/bluez/central_rig.hpp"

namespace mobrix::platform {
namespace {

using namespace central_test;
using namespace std::chrono_literals;

// ---------------------------------------------------------------- notifications and writes

// The whole path, 16-bit UUIDs given and 128-bit ones reported: notifications confirmed once
// StartNotify returned and Notifying is true; a write with response confirmed before the box's
// answer to it.
TEST(BluezCentral, NotifiesAndConfirmsAWriteBeforeTheAnswerToIt) {
  Rig rig;
  auto device = rig.addBox();
  ASSERT_TRUE(rig.connectAndDiscover(device));
  rig.bed.fake().holdNotifying(true);
  rig.central->setNotifyValue(true, device, kDataService, kNotifyCharacteristic);
  // StartNotify has returned by the time a later write is confirmed; Notifying is not true yet.
  rig.central->writeValue({0x00}, device, kDataService, kIdleCharacteristic, WriteType::withResponse);
  ASSERT_TRUE(rig.runUntilSaw("written " + kIdleCharacteristic.toString() + " none"));
  const std::string notifying = "notifying " + kNotifyCharacteristic.toString() + " none";
  EXPECT_FALSE(rig.recorder->saw(notifying));
  rig.bed.fake().holdNotifying(false);
  ASSERT_TRUE(rig.runUntilSaw(notifying));
  auto path = rig.bed.fake().characteristicPath(device, "fef6", kNotifyCharacteristic.toString());
  ASSERT_FALSE(path.empty());

  rig.recorder->clear();
  rig.central->writeValue(kLockRequest, device, kDataService, kWriteCharacteristic, WriteType::withResponse);
  const std::string answer = "value " + kNotifyCharacteristic.toString() + " " + hex(kLockReply);
  ASSERT_TRUE(rig.runUntilSaw(answer));
  EXPECT_EQ(rig.recorder->events(),
            (std::vector<std::string>{"written " + kWriteCharacteristic.toString() + " none", answer}));
  EXPECT_EQ(rig.central->value(device, kDataService, kNotifyCharacteristic), kLockReply);
  ASSERT_EQ(rig.bed.fake().writes().size(), 2u);
  EXPECT_EQ(rig.bed.fake().writes()[1].type, "request");
  EXPECT_EQ(rig.bed.fake().writes()[1].value, kLockRequest);

  // Asking again confirms again; switching off stops the values.
  rig.central->setNotifyValue(true, device, kDataService, kNotifyCharacteristic);
  ASSERT_TRUE(rig.runUntilSaw(notifying));
  rig.central->setNotifyValue(false, device, kDataService, kNotifyCharacteristic);
  ASSERT_TRUE(rig.runUntilSaw("not notifying " + kNotifyCharacteristic.toString() + " none"));
  EXPECT_EQ(rig.recorder->count(notifying), 1);
  EXPECT_TRUE(rig.recorder->log.allOnMainQueue);
}

// Writes reach the box in the order they were made: a write with response waits for every
// earlier write. A write without response is taken only when it goes at once: never while a write
// with response is unanswered (it waits with the caller instead), and at most
// kWritesWithoutResponseInFlight unanswered. The central says when it takes more.
TEST(BluezCentral, WritesKeepTheirOrderAndWritesWithoutResponseHaveFlowControl) {
  Rig rig;
  auto device = rig.addBox();
  ASSERT_TRUE(rig.connectAndDiscover(device));
  rig.bed.fake().holdWriteResponses(true);

  rig.central->writeValue({0x00}, device, kDataService, kIdleCharacteristic, WriteType::withResponse);
  EXPECT_FALSE(rig.central->canSendWriteWithoutResponse(device));
  // Anything sent before this call's own has reached the fake by its confirmation: only the
  // write with response.
  rig.central->setNotifyValue(true, device, kDataService, kNotifyCharacteristic);
  ASSERT_TRUE(rig.runUntilSaw("notifying " + kNotifyCharacteristic.toString() + " none"));
  ASSERT_EQ(rig.bed.fake().writes().size(), 1u);
  EXPECT_FALSE(rig.recorder->saw("ready"));

  rig.bed.fake().holdWriteResponses(false);
  ASSERT_TRUE(rig.runUntilSaw("ready"));
  std::uint8_t n = 1;
  while (rig.central->canSendWriteWithoutResponse(device) && n < 100) {
    rig.central->writeValue({n++}, device, kDataService, kIdleCharacteristic, WriteType::withoutResponse);
  }
  EXPECT_EQ(n - 1, BluezCentral::kWritesWithoutResponseInFlight);
  ASSERT_TRUE(rig.run([&] { return rig.recorder->count("ready") == 2; }));
  // Three requests in a row: bluetoothd refuses a second one while the first is pending, so each
  // waits for the one before.
  for (std::uint8_t v : {0x10, 0x11, 0x12})
    rig.central->writeValue({v}, device, kDataService, kIdleCharacteristic, WriteType::withResponse);
  const std::string written = "written " + kIdleCharacteristic.toString() + " none";
  ASSERT_TRUE(rig.run([&] { return rig.recorder->count(written) == 4; }));

  std::vector<std::string> seen;
  for (auto& w : rig.bed.fake().writes()) seen.push_back(w.type + " " + hex(w.value));
  EXPECT_EQ(seen, (std::vector<std::string>{"request 00", "command 01", "command 02", "command 03", "command 04",
                                            "request 10", "request 11", "request 12"}));
  EXPECT_EQ(rig.recorder->countStartingWith("written"), 4);
}

// bluetoothd (or the box) never answers a write with response: the central gives the call up
// after its GATT call timeout and reports the write failed, and the pipe goes on.
TEST(BluezCentral, AWriteWithResponseLeftUnansweredFailsAfterTheCallTimeout) {
  Rig rig({}, {.gattCallTimeout = 300ms});
  auto device = rig.addBox();
  ASSERT_TRUE(rig.connectAndDiscover(device));
  rig.bed.fake().holdWriteResponses(true);
  rig.central->writeValue({0x00}, device, kDataService, kIdleCharacteristic, WriteType::withResponse);
  EXPECT_FALSE(rig.central->canSendWriteWithoutResponse(device));
  ASSERT_TRUE(rig.runUntilSaw("written " + kIdleCharacteristic.toString() + " " + code(CentralErrorCode::operationFailed)));
  ASSERT_EQ(rig.recorder->errorTexts.size(), 1u);
  EXPECT_NE(rig.recorder->errorTexts[0].find("WriteValue got no answer within 300 ms"), std::string::npos)
      << rig.recorder->errorTexts[0];
  ASSERT_TRUE(rig.runUntilSaw("ready"));
  rig.central->writeValue({0x01}, device, kDataService, kIdleCharacteristic, WriteType::withoutResponse);
  ASSERT_TRUE(rig.run([&] { return rig.bed.fake().writes().size() == 2; }));
  EXPECT_EQ(rig.bed.fake().writes()[1].type, "command");
  rig.bed.fake().holdWriteResponses(false);
}

// bluetoothd already has this client's notify session (kept from an earlier link) and answers
// StartNotify with InProgress or "Already notifying": with Notifying true (at once, or later)
// that is the session asked for, and its values are heard.
TEST(BluezCentral, StartNotifyOfASessionBluetoothdAlreadyHasIsConfirmed) {
  for (auto answer : {RepeatedStartNotify::inProgress, RepeatedStartNotify::alreadyNotifying}) {
    for (bool notifyingLater : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(answer)) + " " + std::to_string(notifyingLater));
      Rig rig({.repeatedStartNotify = answer});
      auto device = rig.addBox();
      ASSERT_TRUE(rig.connectAndDiscover(device));
      auto path = rig.bed.fake().characteristicPath(device, "fef6", kNotifyCharacteristic.toString());
      // The session bluetoothd keeps for this client.
      rig.bed.fake().holdNotifying(notifyingLater);
      auto same = bluez::BluezClient::create(rig.connection);
      bool started = false;
      same->startNotify(path, [&](Status s) { started = s.isSuccess(); });
      ASSERT_TRUE(rig.run([&] { return started; }));

      rig.central->setNotifyValue(true, device, kDataService, kNotifyCharacteristic);
      const std::string notifying = "notifying " + kNotifyCharacteristic.toString() + " none";
      if (notifyingLater) {
        // A call after the central's on the same connection is answered after it.
        bool answered = false;
        same->startNotify(path, [&](Status) { answered = true; });
        ASSERT_TRUE(rig.run([&] { return answered; }));
        EXPECT_FALSE(rig.recorder->saw(notifying));
        rig.bed.fake().holdNotifying(false);
      }
      ASSERT_TRUE(rig.runUntilSaw(notifying));
      EXPECT_EQ(rig.recorder->countStartingWith("not notifying"), 0);
      rig.central->writeValue(kLockRequest, device, kDataService, kWriteCharacteristic, WriteType::withoutResponse);
      EXPECT_TRUE(rig.runUntilSaw("value " + kNotifyCharacteristic.toString() + " " + hex(kLockReply)));
    }
  }
}

// The end of a link ends the central's notify sessions in bluetoothd, also where bluetoothd would
// keep them for the next link.
TEST(BluezCentral, TheEndOfALinkEndsItsNotifySessions) {
  Rig rig({.notifySessionsOutliveLinks = true});
  auto device = rig.addBox();
  ASSERT_TRUE(rig.connectAndDiscover(device));
  rig.central->setNotifyValue(true, device, kDataService, kNotifyCharacteristic);
  ASSERT_TRUE(rig.runUntilSaw("notifying " + kNotifyCharacteristic.toString() + " none"));
  auto path = rig.bed.fake().characteristicPath(device, "fef6", kNotifyCharacteristic.toString());
  EXPECT_EQ(rig.bed.fake().notifySessions(path), 1u);
  rig.bed.fake().dropLink(device);
  ASSERT_TRUE(rig.runUntilSaw("disconnected " + device + " " + code(CentralErrorCode::unknown)));
  EXPECT_TRUE(rig.run([&] { return rig.bed.fake().notifySessions(path) == 0; }));
}

// Service Changed while connected (the GATT objects made again at the same or new paths): the
// delegate hears it, discovery is forgotten, a write with response still waiting fails, and
// after discovering again notifications and writes work on the new objects.
TEST(BluezCentral, ServiceChangedIsReportedAndDiscoveryStartsAgain) {
  for (bool newPaths : {false, true}) {
    SCOPED_TRACE(newPaths);
    Rig rig;
    auto device = rig.addBox();
    ASSERT_TRUE(rig.connectAndDiscover(device));
    rig.central->setNotifyValue(true, device, kDataService, kNotifyCharacteristic);
    const std::string notifying = "notifying " + kNotifyCharacteristic.toString() + " none";
    ASSERT_TRUE(rig.runUntilSaw(notifying));
    auto before = rig.bed.fake().characteristicPath(device, "fef6", kNotifyCharacteristic.toString());

    rig.bed.fake().holdWriteResponses(true);
    rig.central->writeValue({0x01}, device, kDataService, kIdleCharacteristic, WriteType::withResponse);
    rig.central->writeValue({0x02}, device, kDataService, kIdleCharacteristic, WriteType::withResponse);
    // The first write reached bluetoothd (which holds its answer); the second waits for that.
    ASSERT_TRUE(rig.run([&] { return rig.bed.fake().writes().size() == 1; }));
    rig.bed.fake().changeServices(device, newPaths);
    ASSERT_TRUE(rig.runUntilSaw("services changed " + device));
    // The second write never went: it fails, and says why.
    ASSERT_TRUE(rig.runUntilSaw("written " + kIdleCharacteristic.toString() + " " + code(CentralErrorCode::operationFailed)));
    EXPECT_EQ(rig.recorder->errorTexts,
              std::vector<std::string>{"WriteValue failed: the peripheral's services changed before the write could go."});
    ASSERT_EQ(rig.bed.fake().writes().size(), 1u);
    EXPECT_EQ(rig.bed.fake().writes()[0].value, Bytes{0x01});
    EXPECT_TRUE(rig.central->services(device).empty());
    EXPECT_TRUE(rig.central->characteristics(device, kDataService).empty());
    rig.bed.fake().holdWriteResponses(false);

    rig.recorder->clear();
    rig.central->discoverServices(device);
    ASSERT_TRUE(rig.runUntilSaw("services none"));
    rig.central->discoverCharacteristics(device, kDataService);
    ASSERT_TRUE(rig.runUntilSaw("characteristics " + kDataService.full().toString()));
    EXPECT_EQ(rig.bed.fake().characteristicPath(device, "fef6", kNotifyCharacteristic.toString()) != before, newPaths);
    rig.central->setNotifyValue(true, device, kDataService, kNotifyCharacteristic);
    ASSERT_TRUE(rig.runUntilSaw(notifying));
    rig.central->writeValue(kLockRequest, device, kDataService, kWriteCharacteristic, WriteType::withoutResponse);
    EXPECT_TRUE(rig.runUntilSaw("value " + kNotifyCharacteristic.toString() + " " + hex(kLockReply)));
    EXPECT_EQ(rig.bed.fake().writes().back().value, kLockRequest);
  }
}

}  // namespace
}  // namespace mobrix::platform
