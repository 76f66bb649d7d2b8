// The D-Bus connection on the main queue, against the test program's private dbus-daemon.
#include <signal.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "mobrix/platform/internal/bluez/dbus_connection.hpp"
#include "tests/support/bluez_fake/object_server.hpp"
#include "tests/support/bluez_fake/private_bus.hpp"
#include "tests/support/main_queue_support.hpp"

namespace mobrix::platform::bluez {
namespace {

using testsupport::ScopedMainQueue;
using testsupport::bluez::CallInfo;
using testsupport::bluez::ObjectServer;
using testsupport::bluez::PendingReply;
using testsupport::bluez::PrivateBus;

// Opens a connection to the given address. On failure the test is marked failed with the error's
// description but keeps going, and the caller gets nullptr, so each caller asserts on the pointer
// itself.
std::shared_ptr<DBusConnection> open(const std::string& address) {
  auto c = DBusConnection::openBus(address);
  if (c.isError()) ADD_FAILURE() << c.error()->localizedDescription();
  return c.isObject() ? *c.value() : nullptr;
}

// Reads the bus-assigned unique name straight from sd-bus. If sd-bus leaves the pointer unset, the
// empty string comes back instead of a null pointer being turned into a std::string.
std::string uniqueName(DBusConnection& c) {
  const char* name = nullptr;
  sd_bus_get_unique_name(c.bus(), &name);  // the connection is up: answers at once
  return name ? name : "";
}

// The reply of a call, once it came; the handler also records whether it ran on the main queue.
struct Outcome {
  // Stays empty until the completion ran, so runUntil can poll has_value() as the sign that the
  // call finished.
  std::optional<Response<MethodReply>> reply;
  bool onMainQueue = false;
};

// Starts the call and returns the Outcome at once. The completion lambda holds its own reference
// to the Outcome, so it outlives this function and is filled whenever the main queue delivers the
// reply.
std::shared_ptr<Outcome> call(DBusConnection& c, MethodCall m) {
  auto outcome = std::make_shared<Outcome>();
  c.call(std::move(m), [outcome](Response<MethodReply> r) {
    outcome->onMainQueue = testsupport::onMainQueue();
    outcome->reply = std::move(r);
  });
  return outcome;
}

// Starts its own bus rather than the shared one, because stopping the daemon is part of the test.
TEST(PrivateBusTest, StartsAndStopsCleanlyAndClientsHearTheLoss) {
  ScopedMainQueue queue;
  auto bus = PrivateBus::start();
  auto pid = bus->pid();
  auto connection = open(bus->address());
  ASSERT_TRUE(connection);
  // ListNames sent to the bus daemon itself answers with one array of strings, which must contain
  // this connection's own unique name.
  auto names = call(*connection, {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", {}, {}});
  ASSERT_TRUE(queue.runUntil([&] { return names->reply.has_value(); }));
  ASSERT_TRUE(names->reply->isObject());
  EXPECT_TRUE(names->onMainQueue);
  auto listed = names->reply->value()->values.at(0).asStrings();
  ASSERT_TRUE(listed);
  EXPECT_NE(std::find(listed->begin(), listed->end(), uniqueName(*connection)), listed->end());

  std::optional<Error> closed;
  // Set before the bus stops, so the disconnect has a handler to reach.
  connection->setClosedHandler([&](const Error& e) { closed = e; });
  // The address has the form unix:path=<socket> with optional comma-separated extras. Dropping the
  // prefix and everything from the first comma leaves the socket path, e.g.
  // "unix:path=/tmp/d/bus,x=1" gives "/tmp/d/bus".
  auto socket = bus->address().substr(std::string("unix:path=").size());
  socket = socket.substr(0, socket.find(','));
  ASSERT_TRUE(std::filesystem::exists(socket));
  bus->stop();
  // kill with signal 0 only checks whether the process exists. -1 with ESRCH means stop() waited
  // for the daemon.
  EXPECT_EQ(::kill(pid, 0), -1);  // reaped, not a zombie
  EXPECT_EQ(errno, ESRCH);
  // stop() must remove the socket's whole directory, not only the socket.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(socket).parent_path()));
  // The loss reaches the closed handler only through the main queue, so the queue runs until it
  // arrives.
  ASSERT_TRUE(queue.runUntil([&] { return closed.has_value(); }));
  EXPECT_EQ(closed->domain, dbus_errors::kDisconnected);
  EXPECT_FALSE(connection->isOpen());

  // Later calls fail on the main queue, never inside the call.
  auto late = call(*connection, {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", {}, {}});
  EXPECT_FALSE(late->reply.has_value());
  // Draining runs the deferred failure that call() queued.
  queue.drain();
  ASSERT_TRUE(late->reply.has_value());
  EXPECT_EQ(late->reply->error()->domain, dbus_errors::kDisconnected);
}

// Needs no main queue: the failure is in openBus's return value itself, not in a later callback.
TEST(DBusOpenTest, OpeningABusThatIsNotThereFails) {
  auto c = DBusConnection::openBus("unix:path=/nonexistent/mobrix/bus");
  ASSERT_TRUE(c.isError());
  EXPECT_FALSE(c.error()->domain.empty());
}

// Each test gets two connections to the one shared private bus. server publishes /test through
// ObjectServer, and client calls it by the server's unique name.
class DBusConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = open(PrivateBus::shared().address());
    client = open(PrivateBus::shared().address());
    ASSERT_TRUE(server && client);
    objects = std::make_unique<ObjectServer>(server);
    objects->addObject("/test", {{"org.mobrix.Test", {{"Name", DBusValue::string("test")}}}});
    objects->onMethod("org.mobrix.Test", "Echo", [](const CallInfo& c, PendingReply r) { r.reply(c.arguments); });
    // Hold never answers by itself. Its PendingReply is parked in held, so the call stays open
    // until its timeout runs out.
    objects->onMethod("org.mobrix.Test", "Hold", [this](const CallInfo&, PendingReply r) { held = std::move(r); });
    serverName = uniqueName(*server);
  }

  // Builds a call to the server's /test object. The last field stays default; the timeout case
  // sets timeout on the result.
  MethodCall to(const std::string& member, Arguments args = {}) {
    return {serverName, "/test", "org.mobrix.Test", member, std::move(args), {}};
  }

  ScopedMainQueue queue;
  std::shared_ptr<DBusConnection> server;
  std::shared_ptr<DBusConnection> client;
  std::unique_ptr<ObjectServer> objects;
  PendingReply held;
  std::string serverName;
};

TEST_F(DBusConnectionTest, ValuesRoundTripThroughTheBus) {
  const std::vector<DBusValue> values = {
      DBusValue::boolean(true),
      DBusValue::byte(0xFE),
      DBusValue::int16(-60),
      DBusValue::uint16(0x01AA),
      DBusValue::int32(-7),
      DBusValue::uint32(4000000000u),
      DBusValue::int64(-5000000000),
      DBusValue::uint64(18000000000000000000u),
      DBusValue::real(0.5),
      DBusValue::string("gr\xC3\xBC\xC3\x9F"),
      DBusValue::objectPath("/org/bluez/hci0/dev_C0_00_00_00_00_01"),
      DBusValue::bytes({}),
      DBusValue::bytes({0xAA, 0x00, 0x13}),
      DBusValue::stringArray({}),
      DBusValue::stringArray({"0000fef6-0000-1000-8000-00805f9b34fb", "x"}),
      DBusValue::variant(DBusValue::variant(DBusValue::int16(3))),
      DBusValue::structure({DBusValue::string("a"), DBusValue::uint32(1), DBusValue::bytes({1})}),
      DBusValue::dict("q", "v", {{DBusValue::uint16(0x01AA), DBusValue::variant(DBusValue::bytes({0xA1, 0xB2}))}}),
      fromInterfaceMap({{"org.bluez.Device1", {{"RSSI", DBusValue::int16(-60)}, {"Connected", DBusValue::boolean(false)}}},
                        {"org.freedesktop.DBus.Properties", {}}}),
      DBusValue::array("a{sv}", {}),
  };
  // Each value is followed by a fixed string, so a value that wrote or read too much or too little
  // of the message would spoil the second argument.
  for (auto& v : values) {
    SCOPED_TRACE(v.signature());
    auto echo = call(*client, to("Echo", {v, DBusValue::string("after")}));
    ASSERT_TRUE(queue.runUntil([&] { return echo->reply.has_value(); }));
    ASSERT_TRUE(echo->reply->isObject()) << echo->reply->error()->localizedDescription();
    EXPECT_EQ(echo->reply->value()->sender, serverName);
    ASSERT_EQ(echo->reply->value()->values.size(), 2u);
    EXPECT_EQ(echo->reply->value()->values[0], v);
    EXPECT_EQ(echo->reply->value()->values[1], DBusValue::string("after"));
  }
}

TEST_F(DBusConnectionTest, ErrorsTimeoutsAndUnwritableArgumentsReachTheHandler) {
  struct Case {
    const char* what;
    MethodCall call;
    const char* domain;
  };
  // A 100 ms timeout on a call that Hold never answers gives a quick NoReply error.
  auto hold = to("Hold");
  hold.timeout = std::chrono::milliseconds(100);
  // The length-3 constructor keeps the embedded NUL, which a plain literal would cut off.
  auto nul = to("Echo", {DBusValue::string(std::string("a\0b", 3))});
  auto badUtf8 = to("Echo", {DBusValue::string("\xFF")});
  // Every case must end in an error of the listed domain, delivered on the main queue. This
  // includes the argument cases, where the call fails on the client's side.
  const Case cases[] = {
      {"unknown method", to("Nope"), dbus_errors::kUnknownMethod},
      {"unknown object", {serverName, "/nowhere", "org.mobrix.Test", "Echo", {}, {}}, dbus_errors::kUnknownObject},
      {"no such service", {"org.mobrix.Nobody", "/", "org.mobrix.Test", "Echo", {}, {}}, dbus_errors::kServiceUnknown},
      {"no answer in time", hold, dbus_errors::kNoReply},
      {"string with NUL", nul, dbus_errors::kInvalidArgs},
      {"string that is not UTF-8", badUtf8, dbus_errors::kInvalidArgs},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto outcome = call(*client, c.call);
    ASSERT_TRUE(queue.runUntil([&] { return outcome->reply.has_value(); }));
    ASSERT_TRUE(outcome->reply->isError());
    EXPECT_EQ(outcome->reply->error()->domain, c.domain);
    EXPECT_TRUE(outcome->onMainQueue);
  }
}

TEST_F(DBusConnectionTest, SignalsReachSubscribersUntilTheyUnsubscribe) {
  std::vector<Signal> heard;
  // As the checks below show, this match also takes a Ping from /test/child, while member Other
  // does not match.
  auto id = client->subscribe({serverName, {}, "/test", "org.mobrix.Test", "Ping", {}},
                              [&](const Signal& s) { heard.push_back(s); });
  // 0 is the failure value, as the last check of this test shows.
  ASSERT_NE(id, 0u);
  // A round trip makes sure the match is in place before the first signal.
  auto sync = call(*client, to("Echo"));
  ASSERT_TRUE(queue.runUntil([&] { return sync->reply.has_value(); }));
  objects->emitSignal("/test", "org.mobrix.Test", "Ping", {DBusValue::uint32(1)});
  objects->emitSignal("/test", "org.mobrix.Test", "Other", {DBusValue::uint32(2)});
  objects->emitSignal("/test/child", "org.mobrix.Test", "Ping", {DBusValue::uint32(3)});
  // Three signals went out; only the first and third match.
  ASSERT_TRUE(queue.runUntil([&] { return heard.size() == 2; }));
  EXPECT_EQ(heard[0].sender, serverName);
  EXPECT_EQ(heard[0].path, "/test");
  EXPECT_EQ(heard[0].arguments, Arguments{DBusValue::uint32(1)});
  EXPECT_EQ(heard[1].path, "/test/child");

  client->unsubscribe(id);
  objects->emitSignal("/test", "org.mobrix.Test", "Ping", {DBusValue::uint32(4)});
  // The server's signal went out before its answer to this call.
  auto after = call(*client, to("Echo"));
  ASSERT_TRUE(queue.runUntil([&] { return after->reply.has_value(); }));
  // Draining after the reply delivers anything still queued, so the signal sent after
  // unsubscribing would be counted if it leaked through.
  queue.drain();
  EXPECT_EQ(heard.size(), 2u);
  // A sender that is not a valid bus name makes subscribe return 0.
  EXPECT_EQ(client->subscribe({"it's", {}, {}, {}, {}, {}}, [](const Signal&) {}), 0u);
}

// The completion handler resets the fixture's only reference to the client connection while that
// connection is dispatching. The test requires that the handler runs, the queue still drains, and
// client ends empty.
TEST_F(DBusConnectionTest, AHandlerMayDropTheConnection) {
  auto outcome = std::make_shared<bool>(false);
  client->call(to("Echo"), [this, outcome](Response<MethodReply>) {
    *outcome = true;
    client.reset();
  });
  ASSERT_TRUE(queue.runUntil([&] { return *outcome; }));
  queue.drain();
  EXPECT_FALSE(client);
}

}  // namespace
}  // namespace mobrix::platform::bluez
