// What the fake bluetoothd's translation units share: its objects and small helpers. Test support,
// not installed anywhere.
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mobrix/platform/internal/bluez/bluez_client.hpp"
#include "tests/support/bluez_fake/fake_bluez.hpp"

namespace mobrix::testsupport::bluez {

namespace fake_detail {

using platform::bluez::canonicalUuid;
using platform::bluez::sameUuid;
namespace names = platform::bluez::interface_names;
namespace errors = platform::bluez::bluez_errors;

inline constexpr const char* kDescriptor = "org.bluez.GattDescriptor1";
inline constexpr const char* kClientConfiguration = "00002902-0000-1000-8000-00805f9b34fb";
inline constexpr const char* kLinkAbort = "le-connection-abort-by-local";
inline constexpr const char* kInvalidArgs = "Invalid arguments in method call";
inline constexpr const char* kNotSupportedText = "Operation is not supported";
inline constexpr const char* kNotConnectedText = "Not connected";

inline std::string handlePart(const char* kind, unsigned handle) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%s%04x", kind, handle);
  return buffer;
}

inline DBusValue manufacturerValue(const std::map<std::uint16_t, Bytes>& data) {
  std::vector<std::pair<DBusValue, DBusValue>> entries;
  for (auto& [company, bytes] : data)
    entries.emplace_back(DBusValue::uint16(company), DBusValue::variant(DBusValue::bytes(bytes)));
  return DBusValue::dict("q", "v", std::move(entries));
}

inline std::vector<std::string> canonicalAll(const std::vector<std::string>& uuids) {
  std::vector<std::string> out;
  for (auto& u : uuids) {
    auto c = canonicalUuid(u).value_or(u);
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

// The message newer bluetoothd sends with each reason.
inline std::string disconnectMessage(const std::string& reason) {
  if (reason == "org.bluez.Reason.Timeout") return "Connection timeout";
  if (reason == "org.bluez.Reason.Remote") return "Connection terminated by remote user";
  if (reason == "org.bluez.Reason.Local") return "Connection terminated by local host";
  return "Unknown disconnection";
}

inline bool hasFlag(const std::vector<std::string>& flags, const char* flag) {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

}  // namespace fake_detail

struct FakeBluez::Characteristic {
  std::string path;
  std::string uuid;            // canonical
  std::string peripheralUuid;  // as the peripheral named it
  std::vector<std::string> flags;
  std::string descriptorPath;  // the notify CCC, when the flags allow notifications
  std::set<std::string> notifySessions;
  std::uint64_t registration = 0;  // the current notify registration with the peripheral
};

struct FakeBluez::GattService {
  std::string path;
  std::string uuid;
  std::string peripheralUuid;
  bool primary = true;
};

struct FakeBluez::Device : FakePeripheral::Link {
  FakeBluez* owner = nullptr;
  std::string path;
  std::string address;
  DeviceOptions options;
  std::shared_ptr<FakePeripheral> peripheral;
  bool exported = false;
  bool connecting = false;
  bool connected = false;
  bool resolved = false;
  bool gattExported = false;
  ConnectAnswer answer = ConnectAnswer::link;
  PendingReply connectWaiter;
  platform::TimerId connectTimer = 0;
  std::uint64_t attempt = 0;  // connect attempts and links, so stale callbacks are told apart
  int connectRequests = 0;
  unsigned handleBase = 0x000a;  // the first GATT handle; moves when the services change
  std::vector<GattService> services;
  std::vector<std::pair<std::size_t, Characteristic>> characteristics;  // service index, characteristic

  void notified(const std::string& service, const std::string& characteristic, const Bytes& value) override {
    owner->onNotified(*this, service, characteristic, value);
  }
  void dropped() override { owner->onDropped(*this); }
};

template <class F>
void FakeBluez::later(std::chrono::milliseconds delay, F&& f) {
  std::weak_ptr<FakeBluez> weak = weak_from_this();
  // One left behind by a destroyed fake finds nothing to do.
  platform::MainQueue::shared().schedule(delay, [weak, f = std::forward<F>(f)]() mutable {
    if (auto self = weak.lock()) f(*self);
  });
}

}  // namespace mobrix::testsupport::bluez
