// The device families and the backend's vehicle commands: Bluetooth first for Tbit boxes with the
// backend command as fallback, the backend alone for IconCox boxes; what reaches the delegate,
// on the main queue, and what goes over the wire (with the PIN stored for the object's vehicle).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mobrix/platform/ble_central.hpp"
#include "mobrix/tbit/tbit_bluetooth.hpp"
#include "tests/vehicle/vehicle_fixture.hpp"

namespace mobrix::testsupport {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

const std::string kTbitEvent = "event:bt_event_request_connect_tbit";
const std::string kIconCoxEvent = "event:bt_event_request_connect_iconcox";
const std::string kFormatError = "onError:The data couldn\xE2\x80\x99t be read because it isn\xE2\x80\x99t in the correct format.";

Device device(std::string type, std::optional<std::string> vin = "VIN-1", std::optional<std::string> pin = "1234") {
  Device d;
  d.deviceType = std::move(type);
  d.pin = std::move(pin);
  d.deviceId = "861000";
  if (vin) d.vehicle = Vehicle{.vin = vin};
  return d;
}

ScriptedAnswer commandAnswer(int status, std::optional<std::string> data, std::string message = "Forbidden") {
  Json body = {{"status", status}, {"message", std::move(message)}};
  if (data) body["data"] = *data;
  return ScriptedAnswer::json(status, body);
}

class VehicleCommandTest : public VehicleBoxTest {
 protected:
  void answerCommands(const ScriptedAnswer& answer) { backend.on(kVehicleApiHost, "POST", "/v2/vehicles/VIN-1/exec", answer); }

  std::vector<RecordedRequest> commandRequests() const {
    std::vector<RecordedRequest> out;
    for (auto& r : backend.requests())
      if (r.host == kVehicleApiHost) out.push_back(r);
    return out;
  }

  // The one command request: its URL, headers and body.
  void expectOneCommand(const std::string& word, const std::string& vin = "VIN-1", const std::string& pin = "1234") {
    const auto requests = commandRequests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v2/vehicles/" + vin + "/exec");
    EXPECT_TRUE(sameJson(r.jsonBody().value_or(nullptr), Json{{"command", word}, {"pin", pin}}));
    EXPECT_TRUE(r.headerValues("token") == std::vector<std::string>{config::kRequestToken}) << "token differs";
    EXPECT_TRUE(r.headerValues("Authorization") == std::vector<std::string>{"Bearer bearer-1"})
        << "Authorization differs";
    EXPECT_EQ(r.headerValues("Content-Type"), std::vector<std::string>{"application/JSON"});
  }
};

// ---- Tbit: unlock codes x backend answers ----

TEST_F(VehicleCommandTest, TbitUnlockFallsBackToTheBackendOnAnyCodeButZero) {
  struct Backend {
    const char* name;
    ScriptedAnswer answer;
    std::string outcome;  // empty: any onError with a text
  };
  const Backend answers[] = {
      {"200", commandAnswer(200, "ok", "done"), "unlocked:success"},
      {"403 with data", commandAnswer(403, "Vehicle is busy"), "onError:Vehicle is busy"},
      {"403 without data", commandAnswer(403, std::nullopt), "onError:"},
      {"bad JSON", ScriptedAnswer::malformedJson(), kFormatError},
      {"transport error", ScriptedAnswer::drop(), ""},
  };
  struct Code {
    std::int32_t code;
    std::function<void()> arrange;
  };
  storeDevice(device("TBIT"));
  const Code codes[] = {
      {-2002, [] {}},  // no box connected
      {-1001, [this] { central->setState(platform::CentralState::poweredOff); mq.drain(); }},
      {0, [this] { central->setState(platform::CentralState::poweredOn); mq.drain(); connectBox(); }},
      {-3002, [this] { refuseCommands(2); }},  // the box refuses unlock (key 2)
  };
  for (const Code& code : codes) {
    code.arrange();
    ASSERT_EQ(unlockCode(), code.code);
    for (const Backend& backendAnswer : answers) {
      SCOPED_TRACE(std::to_string(code.code) + " / " + backendAnswer.name);
      log().clear();
      backend.clearRequests();
      answerCommands(backendAnswer.answer);
      // Kept until the outcome arrived (the result block does not keep it).
      const auto tbit = manager().getPnpDevice(device("TBIT"));
      tbit->unlock();
      mq.advance(1s);
      if (code.code == 0) {
        EXPECT_EQ(log(), (Log{kTbitEvent, "unlocked:success"}));
        EXPECT_TRUE(commandRequests().empty());
        continue;
      }
      waitFor(2);
      ASSERT_EQ(log().size(), 2u);
      EXPECT_EQ(log()[0], kTbitEvent);
      if (backendAnswer.outcome.empty()) {
        EXPECT_EQ(log()[1].rfind("onError:", 0), 0u) << log()[1];
        EXPECT_GT(log()[1].size(), std::string("onError:").size());
      } else {
        EXPECT_EQ(log()[1], backendAnswer.outcome);
      }
      expectOneCommand("UNLOCK");
    }
  }
}

// The stack's result block holds the object weakly: the lock reaches the box either way, but once
// the host dropped the object nothing is reported and no backend command stands in for a refusal.
TEST_F(VehicleCommandTest, ATbitDeviceHandlesItsResultOnlyWhileTheHostKeepsIt) {
  storeDevice(device("TBIT"));
  connectBox();
  answerCommands(commandAnswer(200, "ok", "done"));
  auto lockRequests = [this] {
    std::size_t n = 0;
    for (const auto& r : box->requests()) n += r.commandId == 0x03 && r.key == 1;
    return n;
  };
  const struct {
    const char* name;
    bool refused;  // the box refuses the lock
    bool kept;
    const char* backendWord;  // the one backend command, or none
  } cases[] = {
      {"answered, kept", false, true, nullptr},
      {"refused, kept", true, true, "LOCK"},
      {"answered, dropped", false, false, nullptr},
      {"refused, dropped", true, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log().clear();
    backend.clearRequests();
    box->clearHandlers();
    if (c.refused) refuseCommands(1);
    const std::size_t locksBefore = lockRequests();
    std::shared_ptr<PnpDevice> kept;
    std::weak_ptr<PnpDevice> watched;
    {
      auto tbit = manager().getPnpDevice(device("TBIT"));
      watched = tbit;
      tbit->lock();
      if (c.kept) kept = tbit;
    }
    EXPECT_EQ(watched.expired(), !c.kept);
    mq.advance(1s);
    EXPECT_EQ(lockRequests(), locksBefore + 1);
    if (c.kept) {
      waitFor(2);
      EXPECT_EQ(log(), (Log{kTbitEvent, "locked:success"}));
      if (c.backendWord) expectOneCommand(c.backendWord);
      else EXPECT_TRUE(commandRequests().empty());
      continue;
    }
    // A backend command of the dropped object would have been sent before this find.
    const auto finder = manager().getPnpDevice(device("TBIT"));
    finder->findVehicle();
    waitFor(3);
    EXPECT_EQ(log(), (Log{kTbitEvent, kTbitEvent, "found:success"}));
    expectOneCommand("FIND");
  }
}

TEST_F(VehicleCommandTest, TbitFindUsesTheBackendAndDisconnectDropsTheLink) {
  storeDevice(device("TBIT"));
  auto tbit = manager().getPnpDevice(device("TBIT"));
  EXPECT_EQ(tbit->get(), "");
  EXPECT_FALSE(tbit->isConnected());
  tbit->disconnect();  // nothing connected: nothing happens

  answerCommands(commandAnswer(200, "ok", "done"));
  tbit->findVehicle();
  waitFor(2);
  EXPECT_EQ(log(), (Log{kTbitEvent, "found:success"}));
  expectOneCommand("FIND");

  connectBox();
  EXPECT_TRUE(tbit->isConnected());
  tbit->disconnect();
  mq.advance(1s);
  EXPECT_FALSE(tbit->isConnected());
  EXPECT_EQ(log().size(), 2u);  // disconnecting reports nothing
}

// ---- IconCox ----

TEST_F(VehicleCommandTest, IconCoxSendsEveryOperationToTheBackend) {
  struct Op {
    const char* name;
    void (PnpDevice::*call)();
    std::string word;
    std::string outcome;
  };
  const Op ops[] = {{"lock", &PnpDevice::lock, "LOCK", "locked:success"},
                    {"unlock", &PnpDevice::unlock, "UNLOCK", "unlocked:success"},
                    {"find", &PnpDevice::findVehicle, "FIND", "found:success"},
                    {"disconnect", &PnpDevice::disconnect, "LOCK", "locked:success"}};
  storeDevice(device("ICONCOX"));
  answerCommands(commandAnswer(200, "ok", "done"));
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    log().clear();
    backend.clearRequests();
    auto iconCox = manager().getPnpDevice(device("ICONCOX"));
    EXPECT_FALSE(iconCox->isConnected());
    EXPECT_EQ(iconCox->get(), "");
    (iconCox.get()->*op.call)();
    iconCox.reset();
    waitFor(2);
    EXPECT_EQ(log(), (Log{kIconCoxEvent, op.outcome}));
    expectOneCommand(op.word);
  }
}

// The PIN is read when the command is sent: before, the object kept the PIN it was made with,
// and after a PIN change the backend refused every command.
TEST_F(VehicleCommandTest, ACommandCarriesThePinStoredWhenItIsSent) {
  const struct {
    const char* type;
    std::string event;
  } families[] = {{"ICONCOX", kIconCoxEvent}, {"TBIT", kTbitEvent}};  // Tbit: no box, so the fallback
  for (const auto& family : families) {
    SCOPED_TRACE(family.type);
    log().clear();
    backend.clearRequests();
    storeDevice(device(family.type, "VIN-1", "1111"));
    auto pnp = manager().getPnpDevice(*manager().getDevice());

    DeviceFixture changed;
    changed.type = family.type;
    changed.pin = "2222";
    answerGraphQL({{"setPinMutation", ScriptedAnswer::json(200, setPinAnswer(deviceSelection(changed)))}});
    manager().changeVehiclePin(std::nullopt, "VIN-1", "1111", "2222");
    waitFor(2);
    EXPECT_EQ(log(), (Log{family.event, "pinChange:success"}));

    answerCommands(commandAnswer(200, "ok", "done"));
    pnp->lock();
    mq.advance(1s);
    waitFor(3);
    EXPECT_EQ(log()[2], "locked:success");
    expectOneCommand("LOCK", "VIN-1", "2222");
  }
}

// An object acts on its own vehicle only, and only with a PIN stored for it.
TEST_F(VehicleCommandTest, ACommandWithoutAStoredPinForTheVehicleIsNotSent) {
  const struct {
    const char* name;
    std::optional<Device> stored;
    Device madeFrom;
  } cases[] = {
      {"nothing stored", std::nullopt, device("ICONCOX")},
      {"stored device without PIN", device("ICONCOX", "VIN-1", std::nullopt), device("ICONCOX", "VIN-1", std::nullopt)},
      {"object made from a device without vehicle", device("ICONCOX"), device("ICONCOX", std::nullopt)},
      {"stored vehicle without VIN", [] { Device d = device("ICONCOX"); d.vehicle->vin.reset(); return d; }(),
       device("ICONCOX")},
      {"another vehicle stored since", device("ICONCOX", "VIN-2", "2222"), device("ICONCOX", "VIN-1", "1111")},
  };
  answerCommands(commandAnswer(200, "ok", "done"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log().clear();
    store().userDefaults().removeObjectForKey(keyString(PreferenceKey::deviceModel));
    if (c.stored) storeDevice(*c.stored);
    manager().getPnpDevice(c.madeFrom)->unlock();
    waitFor(2);
    EXPECT_EQ(log(), (Log{kIconCoxEvent, "unlocked:vehicleNotFound"}));
  }
  // A VIN the URL cannot carry is refused before anything is sent.
  log().clear();
  storeDevice(device("ICONCOX", "VIN/1"));
  manager().getPnpDevice(device("ICONCOX", "VIN/1"))->lock();
  waitFor(2);
  EXPECT_EQ(log()[1], "onError:The operation couldn\xE2\x80\x99t be completed. (Invalid URL. error -1.)");
  EXPECT_TRUE(commandRequests().empty());
}

TEST_F(VehicleCommandTest, OnlyTheTwoFamiliesHaveAnObject) {
  for (const char* type : {"TELTONIKA", "tbit", "Tbit", "ICONCOX ", ""}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(manager().getPnpDevice(device(type)), nullptr);
  }
  Device untyped = device("TBIT");
  untyped.deviceType.reset();
  EXPECT_EQ(manager().getPnpDevice(untyped), nullptr);
  mq.drain();
  EXPECT_TRUE(log().empty());

  manager().getPnpDevice(device("TBIT"));
  manager().getPnpDevice(device("TBIT"));
  EXPECT_TRUE(log().empty());  // posted, not delivered inside the call
  mq.drain();
  EXPECT_EQ(log(), (Log{kTbitEvent, kTbitEvent}));
}

}  // namespace
}  // namespace mobrix::testsupport
