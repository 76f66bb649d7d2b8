// The fake bluetoothd: the link (connect, disconnect, services) and GATT (notify sessions, writes).
#include "tests/support/bluez_fake/fake_bluez_objects.hpp"

#include <algorithm>
#include <utility>

namespace mobrix::testsupport::bluez {

using namespace fake_detail;

// ---- the link ----

void FakeBluez::connect(const CallInfo& call, PendingReply reply) {
  auto* d = device(call.path);
  if (!d) return reply.fail(platform::bluez::dbus_errors::kUnknownObject, "Unknown object");
  // Connect takes no arguments, so any non-empty signature is rejected before the power and link
  // checks.
  if (!call.signature.empty()) return reply.fail(errors::kInvalidArguments, kInvalidArgs);
  if (!powered_) return reply.fail(errors::kNotReady, "Resource Not Ready");
  // An already connected device answers at once without starting an attempt, so connectRequests
  // does not count this call.
  if (d->connected) return reply.reply();
  // A Connect while bluetoothd connects the device on its own is told so.
  if (d->connecting)
    return d->connectWaiter.pending() ? reply.fail(errors::kFailed, "Operation already in progress")
                                      : reply.fail(errors::kInProgress, "In Progress");
  // Counts only the Connect calls that start an attempt.
  ++d->connectRequests;
  d->connecting = true;
  const bool ownAttempt = d->answer == ConnectAnswer::alreadyConnecting;
  // With alreadyConnecting the caller is answered InProgress below, so its reply is kept rather
  // than moved into connectWaiter. In every other case the reply waits for linkResult or
  // cancelConnect.
  d->connectWaiter = ownAttempt ? PendingReply() : std::move(reply);
  // Each attempt has a number that its timer and peripheral callback capture. cancelConnect and
  // tearDown raise it, so callbacks from an ended attempt find a mismatch and do nothing. For
  // example, if attempt 3 is cancelled, the counter becomes 4 and attempt 3's timer then returns
  // early.
  auto attempt = ++d->attempt;
  auto path = d->path;
  // Timers and peripheral callbacks hold only a weak reference, so they do nothing once the
  // FakeBluez is gone.
  std::weak_ptr<FakeBluez> weak = weak_from_this();
  // Fails the attempt after connectTimeout (2000 ms by default) unless linkResult has cancelled
  // this timer first.
  d->connectTimer = platform::MainQueue::shared().schedule(options_.connectTimeout, [weak, path, attempt] {
    auto self = weak.lock();
    auto* dev = self ? self->device(path) : nullptr;
    if (!dev || !dev->connecting || dev->attempt != attempt) return;
    dev->connectTimer = 0;
    self->cancelConnect(*dev);
  });
  switch (d->answer) {
    case ConnectAnswer::fail:
      // The failure is delivered on a later main-queue turn through linkResult, which fails the
      // waiting Connect with the link-abort error, rather than inside this call.
      later(std::chrono::milliseconds(0), [path, attempt](FakeBluez& self) { self.linkResult(path, attempt, false); });
      break;
    case ConnectAnswer::silence:
      // Nothing answers, so only the connect timer ends the attempt.
      break;
    case ConnectAnswer::link:
    case ConnectAnswer::alreadyConnecting:
      d->peripheral->connect([weak, path, attempt](bool up) {
        if (auto self = weak.lock()) self->linkResult(path, attempt, up);
      });
      break;
  }
  // Here `reply` was not moved from, so it is still the caller's reply.
  if (ownAttempt) reply.fail(errors::kInProgress, "In Progress");
}

// Ends a pending attempt. Raising the attempt number makes its timer and peripheral callback
// stale. The peripheral is told to drop whatever it brought up, and the reply held in
// connectWaiter fails with the link-abort text. Does nothing when no attempt is pending.
void FakeBluez::cancelConnect(Device& d) {
  if (!d.connecting) return;
  d.connecting = false;
  ++d.attempt;
  if (d.connectTimer) platform::MainQueue::shared().cancel(d.connectTimer);
  d.connectTimer = 0;
  d.peripheral->disconnect();
  d.connectWaiter.fail(errors::kFailed, kLinkAbort);
}

// Results for a removed device, for an attempt that is no longer pending, or for an older attempt
// are ignored.
void FakeBluez::linkResult(const std::string& path, std::uint64_t attempt, bool up) {
  auto* d = device(path);
  if (!d || !d->connecting || d->attempt != attempt) return;
  if (!up) return cancelConnect(*d);
  d->connecting = false;
  if (d->connectTimer) platform::MainQueue::shared().cancel(d->connectTimer);
  d->connectTimer = 0;
  d->connected = true;
  // Connected turns true before the waiting Connect is answered.
  server_->changeProperties(path, names::kDevice, {{"Connected", DBusValue::boolean(true)}});
  d->connectWaiter.reply();
  // Services are resolved after Connect has answered, as bluetoothd does for LE links.
  later(std::chrono::milliseconds(0), [path, attempt](FakeBluez& self) { self.resolveServices(path, attempt); });
}

// Exports the GATT tree only if none is kept from an earlier link. A kept tree keeps its object
// paths.
void FakeBluez::resolveServices(const std::string& path, std::uint64_t link) {
  auto* d = device(path);
  if (!d || !d->connected || d->attempt != link) return;
  if (!d->gattExported) {
    d->services.clear();
    d->characteristics.clear();
    // Handles are laid out as bluetoothd numbers them: the service takes one handle, each
    // characteristic a declaration and a value handle, and a notify CCC descriptor one more. With
    // base 0x0a this gives service000a, char000b (value handle 0x0c) and desc000d, and the next
    // characteristic starts at 0x0e.
    unsigned handle = d->handleBase;
    for (auto& s : d->peripheral->services()) {
      // Clients see the canonical form of the UUID, or the peripheral's own string if it has none.
      // The peripheral's string is kept for calls back to the peripheral.
      GattService service{path + "/" + handlePart("service", handle), canonicalUuid(s.uuid).value_or(s.uuid), s.uuid,
                      s.primary};
      // Characteristics refer to their service by its index in `services`, so the index is taken
      // before the push.
      auto serviceIndex = d->services.size();
      d->services.push_back(service);
      InterfaceMap serviceInterfaces{{names::kGattService,
                                      {{"UUID", DBusValue::string(service.uuid)},
                                       {"Device", DBusValue::objectPath(path)},
                                       {"Primary", DBusValue::boolean(service.primary)},
                                       {"Includes", DBusValue::objectPathArray({})},
                                       {"Handle", DBusValue::uint16(static_cast<std::uint16_t>(handle))}}}};
      publish(service.path, std::move(serviceInterfaces));
      handle += 1;
      for (auto& c : s.characteristics) {
        Characteristic ch;
        // The path carries the declaration handle, while the Handle property below is the value
        // handle, handle + 1.
        ch.path = service.path + "/" + handlePart("char", handle);
        ch.uuid = canonicalUuid(c.uuid).value_or(c.uuid);
        ch.peripheralUuid = c.uuid;
        ch.flags = c.flags;
        bool notifies = hasFlag(c.flags, "notify") || hasFlag(c.flags, "indicate");
        PropertyMap props{{"UUID", DBusValue::string(ch.uuid)},
                          {"Service", DBusValue::objectPath(service.path)},
                          {"Flags", DBusValue::stringArray(ch.flags)},
                          {"Handle", DBusValue::uint16(static_cast<std::uint16_t>(handle + 1))},
                          {"MTU", DBusValue::uint16(options_.mtu)}};
        // Only notify or indicate characteristics carry Notifying and get a CCC descriptor.
        if (notifies) props["Notifying"] = DBusValue::boolean(false);
        InterfaceMap charInterfaces{{names::kGattCharacteristic, props}};
        publish(ch.path, std::move(charInterfaces));
        handle += 2;  // declaration and value
        if (notifies) {
          ch.descriptorPath = ch.path + "/" + handlePart("desc", handle);
          InterfaceMap descInterfaces{{kDescriptor,
                                       {{"UUID", DBusValue::string(kClientConfiguration)},
                                        {"Characteristic", DBusValue::objectPath(ch.path)},
                                        {"Value", DBusValue::bytes({})},
                                        {"Handle", DBusValue::uint16(static_cast<std::uint16_t>(handle))}}}};
          publish(ch.descriptorPath, std::move(descInterfaces));
          handle += 1;
        }
        d->characteristics.emplace_back(serviceIndex, std::move(ch));
      }
    }
    d->gattExported = true;
  }
  // Sessions kept from an earlier link are registered with the peripheral again.
  for (auto& [serviceIndex, c] : d->characteristics) {
    if (c.notifySessions.empty()) continue;
    c.registration = ++registrations_;
    d->peripheral->setNotifying(d->services[serviceIndex].peripheralUuid, c.peripheralUuid, true);
  }
  d->resolved = true;
  // UUIDs are sent in a change before ServicesResolved, so a client that sees ServicesResolved
  // true already has them.
  server_->changeProperties(path, names::kDevice, {{"UUIDs", DBusValue::stringArray(deviceUuids(*d))}});
  server_->changeProperties(path, names::kDevice, {{"ServicesResolved", DBusValue::boolean(true)}});
}

// Removes in reverse order of export: descriptors and characteristics before their services. The
// next resolveServices then rebuilds the tree from the peripheral.
void FakeBluez::withdrawGatt(Device& d) {
  for (auto it = d.characteristics.rbegin(); it != d.characteristics.rend(); ++it) {
    if (!it->second.descriptorPath.empty()) server_->removeObject(it->second.descriptorPath);
    server_->removeObject(it->second.path);
  }
  for (auto it = d.services.rbegin(); it != d.services.rend(); ++it) server_->removeObject(it->path);
  d.characteristics.clear();
  d.services.clear();
  d.gattExported = false;
}

void FakeBluez::disconnect(const CallInfo& call, PendingReply reply) {
  auto* d = device(call.path);
  if (!d) return reply.fail(platform::bluez::dbus_errors::kUnknownObject, "Unknown object");
  if (!call.signature.empty()) return reply.fail(errors::kInvalidArguments, kInvalidArgs);
  // Disconnect during an attempt cancels it and succeeds. The pending Connect, if any, fails with
  // the link-abort error.
  if (d->connecting) {
    cancelConnect(*d);
    return reply.reply();
  }
  if (!d->connected) return reply.fail(errors::kNotConnected, "Not Connected");
  d->peripheral->disconnect();
  tearDown(*d, "org.bluez.Reason.Local");
  reply.reply();
}

// Not connected: nothing to end. Otherwise the attempt number rises first, so a pending
// resolveServices or changeServices for this link is ignored. Held write requests fail with Not
// connected. Notifying, ServicesResolved and Connected then turn false, in that order, after the
// optional Disconnected signal.
void FakeBluez::tearDown(Device& d, const char* reason) {
  if (!d.connected) return;
  ++d.attempt;
  if (options_.disconnectedSignal)
    server_->emitSignal(d.path, names::kDevice, "Disconnected",
                        {DBusValue::string(reason), DBusValue::string(disconnectMessage(reason))});
  for (auto it = heldWrites_.begin(); it != heldWrites_.end();) {
    if (it->device == d.path) {
      it->reply.fail(errors::kFailed, kNotConnectedText);
      it = heldWrites_.erase(it);
    } else {
      ++it;
    }
  }
  // With notifySessionsOutliveLinks the sessions and Notifying stay as they are. resolveServices
  // registers them again on the next link.
  if (!options_.notifySessionsOutliveLinks) {
    for (auto& [service, c] : d.characteristics) {
      if (c.notifySessions.empty()) continue;
      c.notifySessions.clear();
      server_->changeProperties(c.path, names::kGattCharacteristic, {{"Notifying", DBusValue::boolean(false)}});
    }
  }
  // Without keepGattAfterDisconnect the objects go here, so the next link exports them anew.
  if (!d.options.keepGattAfterDisconnect) withdrawGatt(d);
  if (d.resolved) {
    d.resolved = false;
    server_->changeProperties(d.path, names::kDevice, {{"ServicesResolved", DBusValue::boolean(false)}});
  }
  d.connected = false;
  server_->changeProperties(d.path, names::kDevice, {{"Connected", DBusValue::boolean(false)}});
}

void FakeBluez::onNotified(Device& d, const std::string& service, const std::string& characteristic,
                           const Bytes& value) {
  // The device's services are matched by the peripheral's UUID strings with sameUuid. A value on a
  // characteristic the device never exported is dropped.
  if (!d.connected) return;
  for (auto& [serviceIndex, c] : d.characteristics) {
    if (!sameUuid(c.peripheralUuid, characteristic) || !sameUuid(d.services[serviceIndex].peripheralUuid, service))
      continue;
    // Without a notify session the CCC is off: bluetoothd never hears the value.
    if (c.notifySessions.empty()) return;
    // A hold applies to one value only, since the path is erased here. The value keeps the current
    // registration number, so releaseHeldValues can tell whether its session still stands.
    if (holdNext_.erase(c.path)) {
      heldValues_.push_back({c.path, value, c.registration});
      return;
    }
    // Notifications reach clients as a change of the Value property, which readValue also returns
    // later.
    server_->changeProperties(c.path, names::kGattCharacteristic, {{"Value", DBusValue::bytes(value)}});
    return;
  }
}

// The peripheral ended the link. During an attempt this fails the Connect; otherwise it is a
// Remote disconnect.
void FakeBluez::onDropped(Device& d) {
  if (d.connecting) return cancelConnect(d);
  tearDown(d, "org.bluez.Reason.Remote");
}

// Calls for an unknown or idle device do nothing. A pending attempt is cancelled instead of torn
// down.
void FakeBluez::dropLink(const std::string& path) {
  auto* d = device(path);
  if (!d) return;
  if (d->connecting) return cancelConnect(*d);
  if (!d->connected) return;
  d->peripheral->disconnect();
  tearDown(*d, "org.bluez.Reason.Timeout");
}

// Power off ends every attempt and link with reason Local and drops every discovery session.
// discoveryEnded runs only if some session existed. Powered_ changes last, after all of this.
// Powered and PowerState change together in one signal.
void FakeBluez::setPowered(bool powered) {
  if (powered == powered_) return;
  if (!powered) {
    for (auto& [path, d] : devices_) {
      if (d->connecting) cancelConnect(*d);
      if (d->connected) {
        d->peripheral->disconnect();
        tearDown(*d, "org.bluez.Reason.Local");
      }
    }
    bool wasDiscovering = !sessions_.empty();
    sessions_.clear();
    if (wasDiscovering) discoveryEnded();
  }
  powered_ = powered;
  server_->changeProperties(adapterPath_, names::kAdapter,
                            {{"Powered", DBusValue::boolean(powered)}, {"PowerState", DBusValue::string(powered ? "on" : "off")}});
}

void FakeBluez::setConnectAnswer(const std::string& path, ConnectAnswer answer) {
  if (auto* d = device(path)) d->answer = answer;
}

int FakeBluez::connectRequests(const std::string& path) const {
  auto* d = device(path);
  return d ? d->connectRequests : 0;
}

// Searches every device; an unknown path gives 0.
std::size_t FakeBluez::notifySessions(const std::string& characteristic) const {
  for (auto& [path, d] : devices_)
    for (auto& [serviceIndex, c] : d->characteristics)
      if (c.path == characteristic) return c.notifySessions.size();
  return 0;
}

bool FakeBluez::connected(const std::string& path) const {
  auto* d = device(path);
  return d && d->connected;
}

// UUIDs are compared with sameUuid against the canonical forms. The result is empty while the
// device has no exported characteristics, including after a disconnect without
// keepGattAfterDisconnect.
std::string FakeBluez::characteristicPath(const std::string& path, const std::string& service,
                                          const std::string& characteristic) const {
  auto* d = device(path);
  if (!d) return {};
  for (auto& [serviceIndex, c] : d->characteristics)
    if (sameUuid(c.uuid, characteristic) && sameUuid(d->services[serviceIndex].uuid, service)) return c.path;
  return {};
}

// ---- GATT ----

void FakeBluez::startNotify(const CallInfo& call, PendingReply reply) {
  auto [d, c] = characteristicAt(call.path);
  if (!c) return reply.fail(platform::bluez::dbus_errors::kUnknownObject, "Unknown object");
  if (!call.signature.empty()) return reply.fail(errors::kInvalidArguments, kInvalidArgs);
  // The connection is checked before the flags, so an unconnected client gets Not connected even
  // on a characteristic without notify.
  if (!d->connected) return reply.fail(errors::kFailed, kNotConnectedText);
  if (!hasFlag(c->flags, "notify") && !hasFlag(c->flags, "indicate"))
    return reply.fail(errors::kNotSupported, kNotSupportedText);
  // Sessions are kept per sender. A second StartNotify from the same client answers as
  // repeatedStartNotify chooses and changes nothing.
  if (!c->notifySessions.insert(call.sender).second) {
    switch (options_.repeatedStartNotify) {
      case RepeatedStartNotify::succeed:
        return reply.reply();
      case RepeatedStartNotify::inProgress:
        return reply.fail(errors::kInProgress, "In Progress");
      case RepeatedStartNotify::alreadyNotifying:
        return reply.fail(errors::kFailed, "Already notifying");
    }
  }
  // Only the first session registers with the peripheral and gets a new registration number; later
  // clients join it. The loop finds the service index by the characteristic's address.
  if (c->notifySessions.size() == 1) {
    c->registration = ++registrations_;
    for (auto& [serviceIndex, ch] : d->characteristics)
      if (&ch == c) d->peripheral->setNotifying(d->services[serviceIndex].peripheralUuid, c->peripheralUuid, true);
    // With holdNotifying, Notifying true waits for holdNotifying(false), while StartNotify already
    // answers below.
    if (holdNotifying_)
      heldNotifying_.push_back(c->path);
    else
      server_->changeProperties(c->path, names::kGattCharacteristic, {{"Notifying", DBusValue::boolean(true)}});
  }
  reply.reply();
}

void FakeBluez::releaseNotify(Device& d, Characteristic& c, const std::string& client) {
  // Acts only when this call removed the client's session and it was the last one. The peripheral
  // hears of it only while connected, but Notifying false is always sent.
  if (!c.notifySessions.erase(client) || !c.notifySessions.empty()) return;
  for (auto& [serviceIndex, ch] : d.characteristics)
    if (&ch == &c && d.connected)
      d.peripheral->setNotifying(d.services[serviceIndex].peripheralUuid, c.peripheralUuid, false);
  server_->changeProperties(c.path, names::kGattCharacteristic, {{"Notifying", DBusValue::boolean(false)}});
}

void FakeBluez::stopNotify(const CallInfo& call, PendingReply reply) {
  auto [d, c] = characteristicAt(call.path);
  if (!c) return reply.fail(platform::bluez::dbus_errors::kUnknownObject, "Unknown object");
  // Only the calling client's own session counts; another client's session on the characteristic
  // does not.
  if (!c->notifySessions.count(call.sender)) return reply.fail(errors::kFailed, "No notify session started");
  releaseNotify(*d, *c, call.sender);
  reply.reply();
}

void FakeBluez::writeValue(const CallInfo& call, PendingReply reply) {
  auto [d, c] = characteristicAt(call.path);
  if (!c) return reply.fail(platform::bluez::dbus_errors::kUnknownObject, "Unknown object");
  if (call.signature != "aya{sv}") return reply.fail(errors::kInvalidArguments, kInvalidArgs);
  std::string type;
  auto options = platform::bluez::toPropertyMap(call.arguments[1]);
  // Keys other than type and offset are accepted and ignored. An offset must be a uint16, but its
  // value is not used.
  for (auto& [key, value] : *options) {
    if (key == "type") {
      auto* t = value.asString();
      if (!t || (*t != "command" && *t != "request" && *t != "reliable"))
        return reply.fail(errors::kInvalidArguments, kInvalidArgs);
      type = *t;
    } else if (key == "offset" && !value.asUInt16()) {
      return reply.fail(errors::kInvalidArguments, kInvalidArgs);
    }
  }
  // Arguments are checked before the connection, so bad options fail with InvalidArguments even
  // when disconnected.
  if (!d->connected) return reply.fail(errors::kFailed, kNotConnectedText);
  auto& value = *call.arguments[0].asBytes();
  // Writes over 512 bytes fail before the flags are looked at.
  if (value.size() > 512) return reply.fail(errors::kInvalidValueLength, "Invalid Length");
  std::string serviceUuid;
  for (auto& [serviceIndex, ch] : d->characteristics)
    if (&ch == c) serviceUuid = d->services[serviceIndex].peripheralUuid;
  // Without a type, a write is a request if the flags allow "write", otherwise a command if they
  // allow "write-without-response". A "reliable" type matches neither branch and ends as
  // NotSupported.
  if ((type.empty() || type == "request") && hasFlag(c->flags, "write")) {
    // One held request at a time per characteristic; a second one gets InProgress until the first
    // is answered.
    for (auto& held : heldWrites_)
      if (held.characteristic == c->path) return reply.fail(errors::kInProgress, "In Progress");
    // The peripheral gets the write before the answer is sent or held, and the record notes
    // "request" even when no type was given.
    writes_.push_back({d->path, c->path, call.sender, value, "request"});
    d->peripheral->write(serviceUuid, c->peripheralUuid, value, true);
    if (holdWrites_) {
      heldWrites_.push_back({c->path, d->path, std::move(reply)});
      return;
    }
    return reply.reply();
  }
  if ((type.empty() || type == "command") && hasFlag(c->flags, "write-without-response")) {
    // A command must fit in one packet: with mtu 23 a 20-byte value passes, while a 21-byte value
    // gives 24 > 23 and fails.
    if (value.size() + 3 > options_.mtu) return reply.fail(errors::kFailed, "Failed to initiate write");
    writes_.push_back({d->path, c->path, call.sender, value, "command"});
    d->peripheral->write(serviceUuid, c->peripheralUuid, value, false);
    return reply.reply();
  }
  reply.fail(errors::kNotSupported, kNotSupportedText);
}

void FakeBluez::readValue(const CallInfo& call, PendingReply reply) {
  auto [d, c] = characteristicAt(call.path);
  if (!c) return reply.fail(platform::bluez::dbus_errors::kUnknownObject, "Unknown object");
  if (call.signature != "a{sv}") return reply.fail(errors::kInvalidArguments, kInvalidArgs);
  if (!d->connected) return reply.fail(errors::kFailed, kNotConnectedText);
  if (!hasFlag(c->flags, "read")) return reply.fail(errors::kNotSupported, kNotSupportedText);
  // Returns the last value published on the object, from a notification or from the export, or
  // empty bytes if none. The peripheral is not asked.
  auto* props = server_->properties(c->path, names::kGattCharacteristic);
  auto it = props->find("Value");
  reply.reply({it == props->end() ? DBusValue::bytes({}) : it->second});
}

void FakeBluez::holdWriteResponses(bool hold) {
  holdWrites_ = hold;
  if (hold) return;
  // Held replies are answered in the order the writes came.
  auto held = std::move(heldWrites_);
  heldWrites_.clear();
  for (auto& h : held) h.reply.reply();
}

void FakeBluez::changeServices(const std::string& device, bool newPaths) {
  // Runs on a later turn, so a peripheral can ask for this from its write handler. The device must
  // still be connected and resolved at that time, and the current link number is passed on.
  later(std::chrono::milliseconds(0), [device, newPaths](FakeBluez& self) {
    auto* d = self.device(device);
    if (d && d->connected && d->resolved) self.redoServices(device, d->attempt, newPaths);
  });
}

void FakeBluez::redoServices(const std::string& path, std::uint64_t link, bool newPaths) {
  auto* d = device(path);
  // A tearDown in between changes the attempt number, and the redo is then dropped.
  if (!d || !d->connected || d->attempt != link) return;
  d->resolved = false;
  server_->changeProperties(path, names::kDevice, {{"ServicesResolved", DBusValue::boolean(false)}});
  // The notify registrations go with the objects.
  for (auto& [serviceIndex, c] : d->characteristics)
    if (!c.notifySessions.empty())
      d->peripheral->setNotifying(d->services[serviceIndex].peripheralUuid, c.peripheralUuid, false);
  // Notify sessions go with the Characteristic objects, so resolveServices finds none to register
  // again and Notifying is not announced.
  withdrawGatt(*d);
  // Moves every handle up by 0x20, so for example service000a comes back as service002a.
  if (newPaths) d->handleBase += 0x20;
  resolveServices(path, link);
}

void FakeBluez::holdNextValue(const std::string& characteristic) { holdNext_.insert(characteristic); }

// A held value is delivered only if its registration is still current. For example, a value held
// on registration 5 is dropped when StopNotify and StartNotify have since made it 6.
void FakeBluez::releaseHeldValues() {
  auto held = std::move(heldValues_);
  heldValues_.clear();
  for (auto& h : held) {
    auto [d, c] = characteristicAt(h.characteristic);
    if (!c || !d->connected || c->notifySessions.empty() || c->registration != h.session) continue;
    server_->changeProperties(c->path, names::kGattCharacteristic, {{"Value", DBusValue::bytes(h.value)}});
  }
}

void FakeBluez::holdNotifying(bool hold) {
  holdNotifying_ = hold;
  if (hold) return;
  // Only characteristics that are still connected and still have a session get Notifying true.
  auto held = std::move(heldNotifying_);
  heldNotifying_.clear();
  for (auto& path : held) {
    auto [d, c] = characteristicAt(path);
    if (c && d->connected && !c->notifySessions.empty())
      server_->changeProperties(path, names::kGattCharacteristic, {{"Notifying", DBusValue::boolean(true)}});
  }
}

// A client leaving loses its discovery filter and session and its notify sessions on every device.
// The last session on a characteristic turns Notifying false as in StopNotify.
void FakeBluez::clientLeft(const std::string& client) {
  clients_.erase(client);
  filters_.erase(client);
  endSession(client);
  for (auto& [path, d] : devices_)
    for (auto& [serviceIndex, c] : d->characteristics) releaseNotify(*d, c, client);
}

}  // namespace mobrix::testsupport::bluez
