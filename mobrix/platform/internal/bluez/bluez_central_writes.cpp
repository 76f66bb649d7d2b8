// The BlueZ central's write pipeline: one ordered pipe per peripheral.
//
// A write with response ("request") goes once every earlier write was answered (bluetoothd
// refuses a second request on a characteristic with InProgress, and it queues requests and
// commands apart, so only waiting for answers keeps their order). A write without response
// ("command") goes once no request is ahead of it and fewer than kWritesWithoutResponseInFlight
// writes are unanswered; bluetoothd answers a command once it queued it for the link, not when it
// went on air, so the bound keeps our queue and bluetoothd's short without pacing the radio.
//
// canSendWriteWithoutResponse says yes only when a command would go at once: while a request is
// unanswered it says no, so commands behind a stalled request wait with the caller (who can drop
// them when what they belong to has failed) rather than here. Every call is bounded by the GATT
// call timeout; a request that times out or fails is reported with its error, and the pipe goes
// on. A failed command is lost, as on the air. Writes still waiting when the link ends are
// dropped without a report; when the services change, waiting requests are failed.
#include "mobrix/platform/internal/bluez/bluez_central_impl.hpp"

#include <algorithm>

namespace mobrix::platform::bluez {

void BluezCentralImpl::reportWritten(const PeripheralId& id, const BleUuid& service, const BleUuid& characteristic,
                                     std::optional<Error> error) {
  report([id, service, characteristic, error](CentralDelegate& d) {
    d.peripheralDidWriteValueForCharacteristic(id, service, characteristic, error);
  });
}

void BluezCentralImpl::writeValue(const Bytes& value, const PeripheralId& id, const BleUuid& service,
                                  const BleUuid& characteristic, WriteType type) {
  auto* p = linked(id);
  if (!p) return;
  auto c = discovered(id, *p, service, characteristic);
  if (!c) {
    // A write with response is always answered: this one cannot be delivered on this link.
    if (type == WriteType::withResponse)
      reportWritten(id, service, characteristic,
                    centralError(CentralErrorCode::operationFailed,
                                 "WriteValue failed: the characteristic is not among those discovered on the link."));
    return;
  }
  auto s = client_->service(c->service);
  p->waiting.push_back({c->path, uuidOf(s ? s->uuid : std::string()), uuidOf(c->uuid), value, type});
  pumpWrites(id, *p);
}

bool BluezCentralImpl::requestAhead(const Peripheral& p) {
  return p.requestInFlight || std::any_of(p.waiting.begin(), p.waiting.end(), [](const PendingWrite& w) {
           return w.type == WriteType::withResponse;
         });
}

bool BluezCentralImpl::hasRoom(const Peripheral& p) {
  return !requestAhead(p) && p.waiting.size() + p.inFlight < kWritesWithoutResponseInFlight;
}

bool BluezCentralImpl::canSendWriteWithoutResponse(const PeripheralId& id) const {
  auto* p = linked(id);
  if (!p) return false;
  if (hasRoom(*p)) return true;
  p->saidNo = true;
  return false;
}

void BluezCentralImpl::pumpWrites(const PeripheralId& id, Peripheral& p) {
  std::weak_ptr<BluezCentralImpl> weak = weak_from_this();
  while (!p.waiting.empty()) {
    const bool request = p.waiting.front().type == WriteType::withResponse;
    if (request ? p.inFlight > 0 : (p.requestInFlight || p.inFlight >= kWritesWithoutResponseInFlight)) break;
    auto write = std::move(p.waiting.front());
    p.waiting.pop_front();
    ++p.inFlight;
    p.requestInFlight = request;
    client_->writeValue(
        write.characteristic, write.value, request ? GattWriteType::request : GattWriteType::command,
        [weak, id, attempt = p.attempt, request, service = write.serviceUuid,
         characteristic = write.characteristicUuid](Status s) {
          if (auto self = weak.lock()) self->written(id, attempt, request, service, characteristic, s);
        },
        settings_.gattCallTimeout);
  }
}

void BluezCentralImpl::written(const PeripheralId& id, std::uint64_t attempt, bool request, const BleUuid& service,
                               const BleUuid& characteristic, const Status& s) {
  auto* p = find(id);
  if (!p || p->attempt != attempt) return;
  --p->inFlight;
  if (request) {
    p->requestInFlight = false;
    std::optional<Error> error;
    if (s.isError() && s.error()->domain == dbus_errors::kNoReply)
      error = failure(CentralErrorCode::operationFailed,
                      "WriteValue got no answer within " + std::to_string(settings_.gattCallTimeout.count()) + " ms",
                      *s.error());
    else if (s.isError())
      error = failure(CentralErrorCode::operationFailed, "WriteValue failed", *s.error());
    reportWritten(id, service, characteristic, error);
  }
  // A write without response that failed is lost, as on the air.
  pumpWrites(id, *p);
  readyIfRoom(id, *p);
}

void BluezCentralImpl::failWaiting(const PeripheralId& id, Peripheral& p, const std::string& why) {
  auto waiting = std::move(p.waiting);
  p.waiting.clear();
  for (auto& w : waiting)
    if (w.type == WriteType::withResponse)
      reportWritten(id, w.serviceUuid, w.characteristicUuid, centralError(CentralErrorCode::operationFailed, why));
  readyIfRoom(id, p);
}

void BluezCentralImpl::readyIfRoom(const PeripheralId& id, Peripheral& p) {
  if (!p.saidNo || !hasRoom(p)) return;
  p.saidNo = false;
  report([id](CentralDelegate& d) { d.peripheralIsReadyToSendWriteWithoutResponse(id); });
}

}  // namespace mobrix::platform::bluez
