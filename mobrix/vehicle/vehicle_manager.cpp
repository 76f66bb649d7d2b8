/*
 * VehicleManager turns each public call into a GraphQL fetch, a repository call or a
 * preference-store read, and hands every outcome to the host through Impl's delegate holder,
 * naming the delegate method for each report. Connection status arrives two ways: from the connect
 * flows through Impl::reportConnection, and from the event-bus subscriptions that shared()
 * installs once. Command outcomes go through commandReport, which pairs each VehicleCommand with a
 * delegate method's name and a member pointer to it. Callbacks capture the raw Impl pointer, which
 * stays valid because the only instance, made in shared(), is never deleted.
 */
#include "mobrix/vehicle/vehicle_manager.hpp"

#include <utility>

#include "mobrix/backend/internal/graphql_network.hpp"
#include "mobrix/backend/internal/shared_preference_manager.hpp"
#include "mobrix/backend/zentu_user.hpp"
#include "mobrix/vehicle/event_names.hpp"
#include "mobrix/vehicle/internal/device_families.hpp"
#include "mobrix/vehicle/internal/vehicle_manager_impl.hpp"

namespace mobrix {

namespace {

// Reads the stored object under `key` and yields nullopt when nothing is stored or it cannot be
// read; value() gives a null pointer in both cases, and the record is moved out of the local copy.
template <class T>
std::optional<T> storedRecord(PreferenceKey key) {
  auto loaded = SharedPreferenceManager::shared().getObject<T>(keyString(key));
  if (T* record = loaded.value()) return std::move(*record);
  return std::nullopt;
}

}  // namespace

// ---- Impl ----

void VehicleManager::Impl::reportConnection(ConnectionStatus status) {
  // Reporting by name lets the delegate holder log which report was lost when no delegate is set.
  delegate.report("onConnectionStatusUpdate",
                  [status](VehicleManagerDelegate& d) { d.onConnectionStatusUpdate(status); });
}

namespace {

// The delegate requirement that reports a command's outcome.
struct CommandReport {
  const char* name;
  void (VehicleManagerDelegate::*requirement)(CmdResponse);
};

// One table serves both the backend command path and the word-keyed response path, so they always
// pick the same delegate method.
constexpr CommandReport commandReport(VehicleCommand command) {
  switch (command) {
    case VehicleCommand::find: return {"onVehicleFound", &VehicleManagerDelegate::onVehicleFound};
    case VehicleCommand::lock: return {"onVehicleLocked", &VehicleManagerDelegate::onVehicleLocked};
    case VehicleCommand::unlock: return {"onVehicleUnLocked", &VehicleManagerDelegate::onVehicleUnLocked};
  }
  // Reached only for a value outside the three enumerators, which is then treated as find.
  return {"onVehicleFound", &VehicleManagerDelegate::onVehicleFound};
}

}  // namespace

// Maps the response's command word to a command kind; a word matching none of the three drops the
// response silently, so find is chosen only when the word equals kFindCommandWord.
void VehicleManager::Impl::onCommandResponse(CmdResponse status, std::string_view command) {
  VehicleCommand kind = VehicleCommand::find;
  if (command == kLockCommandWord) kind = VehicleCommand::lock;
  else if (command == kUnlockCommandWord) kind = VehicleCommand::unlock;
  else if (command != kFindCommandWord) return;
  const CommandReport report = commandReport(kind);
  // Unlike report(), forReport hands the delegate back, so the call runs here, in this call,
  // through the member pointer.
  if (const auto d = delegate.forReport(report.name)) ((*d).*report.requirement)(status);
}

void VehicleManager::Impl::sendVehicleCommand(VehicleCommand command, const std::optional<std::string>& vin) {
  // A transport or decode failure becomes onError with the error's description; any other outcome
  // reports its CmdResponse, vehicleNotFound included, through the command's own delegate method.
  vehicleRepository.sendVehicleCommand(command, vin, [this, command](Response<CmdResponse> outcome) {
    if (const Error* error = outcome.error()) {
      return delegate.report(
          "onError", [message = error->localizedDescription()](VehicleManagerDelegate& d) { d.onError(message); });
    }
    const CommandReport report = commandReport(command);
    delegate.report(report.name, [report, status = *outcome.value()](VehicleManagerDelegate& d) {
      (d.*report.requirement)(status);
    });
  });
}

// ---- VehicleManager ----

VehicleManager& VehicleManager::shared() {
  // Subscribed before anyone can reach it; built once even when first reached from two threads.
  static VehicleManager* instance = [] {
    auto* manager = new VehicleManager();  // leaky: lives until the process ends
    manager->onEventBusMessage();
    return manager;
  }();
  return *instance;
}

VehicleManager::VehicleManager() : impl_(std::make_unique<Impl>()) {}

std::shared_ptr<VehicleManagerDelegate> VehicleManager::delegate() const { return impl_->delegate.current(); }

void VehicleManager::setDelegate(const std::shared_ptr<VehicleManagerDelegate>& delegate) {
  impl_->delegate.set(delegate);
}

// Each optional link in the chain must be present; any missing one gives false.
bool VehicleManager::isPnpDevice(const std::optional<Device>& device) const {
  return device && device->vehicle && device->vehicle->model && device->vehicle->model->modelProtocol == "PNP";
}

bool VehicleManager::isDeviceActivated(const std::optional<Device>& device) const {
  return device && device->status == "ACTIVATED";
}

void VehicleManager::onEventBusMessage() {
  Impl* impl = impl_.get();
  // Each of the three event names carries the status it stands for; a further call of this method
  // adds another handler per name.
  const std::pair<const char*, ConnectionStatus> events[] = {
      {eventName::stateConnecting, ConnectionStatus::connecting},
      {eventName::stateConnected, ConnectionStatus::connected},
      {eventName::stateDisconnected, ConnectionStatus::disconnected},
  };
  for (const auto& [name, status] : events) {
    // `status = status` copies the binding because C++17 lambdas cannot capture a structured
    // binding directly.
    EventBus::onMainThread(impl->eventOwner, name, nullptr, [impl, status = status](const EventBus::Notification&) {
      if (auto d = impl->delegate.forReport("onConnectionStatusUpdate")) d->onConnectionStatusUpdate(status);
    });
  }
}

void VehicleManager::connectUsingDeviceId(const std::string& deviceId) {
  Impl* impl = impl_.get();
  GraphQLNetwork::shared().fetchDevice(deviceId, [impl](Response<std::optional<FetchedDevice>> outcome) {
    // The repository may call the completion more than once in one flow (on the VIN path,
    // notMarkedSold followed by enterPin), and each call becomes its own report.
    impl->vehicleRepository.handleFetchedDevice(outcome, [impl](ConnectionStatus s) { impl->reportConnection(s); });
  });
}

void VehicleManager::connectUsingVin(const std::string& vinNumber) {
  Impl* impl = impl_.get();
  GraphQLNetwork::shared().fetchVehicle(vinNumber, [impl](Response<std::optional<FetchedVehicleDevice>> outcome) {
    impl->vehicleRepository.handleFetchedVehicle(outcome, [impl](ConnectionStatus s) { impl->reportConnection(s); });
  });
}

void VehicleManager::reconnectToPreviouslyConnectedVehicle() {
  // The stored rental VIN is passed on as is, even when empty.
  connectUsingVin(SharedPreferenceManager::shared().getRentalVin());
}

void VehicleManager::refreshVehicleData() {
  Impl* impl = impl_.get();
  impl->vehicleRepository.refreshVehicleLiveData([impl](BaseResponse status) {
    impl->delegate.report("onVehicleDataRefreshed",
                          [status](VehicleManagerDelegate& d) { d.onVehicleDataRefreshed(status); });
  });
}

void VehicleManager::refreshDeviceData() {
  Impl* impl = impl_.get();
  auto report = [impl](BaseResponse status) {
    impl->delegate.report("onDeviceDataRefreshed",
                          [status](VehicleManagerDelegate& d) { d.onDeviceDataRefreshed(status); });
  };
  const std::optional<Device> device = storedRecord<Device>(PreferenceKey::deviceModel);
  // Without a stored device or its id the refresh reports failed at once and makes no network
  // call.
  if (!device || !device->deviceId) return report(BaseResponse::failed);
  GraphQLNetwork::shared().fetchDevice(
      *device->deviceId, [report, deviceId = *device->deviceId](Response<std::optional<FetchedDevice>> outcome) {
        report(VehicleRepository::handleRefreshedDevice(outcome, deviceId));
      });
}

void VehicleManager::getMyVehicles() {
  Impl* impl = impl_.get();
  auto fail = [impl](const Error& error) {
    impl->delegate.report("onError",
                          [message = error.localizedDescription()](VehicleManagerDelegate& d) { d.onError(message); });
  };
  const auto user = SharedPreferenceManager::shared().getObject<ZentuUser>(keyString(PreferenceKey::userModel));
  // A missing or unreadable user becomes onError with that error's description, and no fetch is
  // made.
  if (const Error* error = user.error()) return fail(*error);
  GraphQLNetwork::shared().fetchOwnerVehicleQuery(
      user.value()->id(), [impl, fail](Response<std::vector<OwnersVehicleDevice>> outcome) {
        if (const Error* error = outcome.error()) return fail(*error);
        std::vector<Device> devices;
        // Entries are mapped in the order received; an empty answer still reports an empty list.
        devices.reserve(outcome.value()->size());
        for (const OwnersVehicleDevice& entry : *outcome.value()) devices.push_back(deviceFromOwnersVehicle(entry));
        impl->delegate.report("onDeviceAvailable", [devices = std::move(devices)](VehicleManagerDelegate& d) {
          d.onDeviceAvailable(devices);
        });
      });
}

void VehicleManager::changeVehiclePin(const std::optional<std::string>& phone, const std::string& vin,
                                      const std::string& oldPin, const std::string& newPin) {
  Impl* impl = impl_.get();
  // setPin takes the new PIN before the old one, the reverse of this method's parameters.
  GraphQLNetwork::shared().setPin(phone, vin, newPin, oldPin, [impl](PinStatus status) {
    impl->delegate.report("onPinChange", [status](VehicleManagerDelegate& d) { d.onPinChange(status); });
  });
}

void VehicleManager::verifyPinToConnect(const std::string& vin, const std::string& pin) {
  Impl* impl = impl_.get();
  GraphQLNetwork::shared().verifyPin(vin, pin, [impl](PinStatus status) {
    impl->delegate.report("onPinVerified", [status](VehicleManagerDelegate& d) { d.onPinVerified(status); });
  });
}

std::shared_ptr<PnpDevice> VehicleManager::getPnpDevice(const Device& device) {
  // With no vehicle on the device the family object gets no VIN.
  const std::optional<std::string> vin = device.vehicle ? device.vehicle->vin : std::nullopt;
  // The type is compared exactly; the connect request is posted before the object is made, so the
  // host hears it first.
  if (device.deviceType == "TBIT") {
    EventBus::postToMainThread(eventName::requestConnectTbit, nullptr);
    return std::make_shared<TbitDevice>(*impl_, vin);
  }
  if (device.deviceType == "ICONCOX") {
    EventBus::postToMainThread(eventName::requestConnectIconCox, nullptr);
    return std::make_shared<IconCoxDevice>(*impl_, vin);
  }
  return nullptr;
}

std::optional<Device> VehicleManager::getDevice() const { return storedRecord<Device>(PreferenceKey::deviceModel); }

std::optional<Vehicle> VehicleManager::getVehicle() const { return storedRecord<Vehicle>(PreferenceKey::vehicleModel); }

std::optional<LatLng> VehicleManager::getVehicleLastKnownLocation() const {
  const auto& store = SharedPreferenceManager::shared();
  const auto lat = store.getDoubleForKey(PreferenceKey::lastKnownLatitude);
  const auto lng = store.getDoubleForKey(PreferenceKey::lastKnownLongitude);
  // A position needs both coordinates; one without the other gives nullopt.
  if (!lat || !lng) return std::nullopt;
  return LatLng(*lat, *lng);
}

std::optional<double> VehicleManager::getBatteryStatus(const std::shared_ptr<PnpDevice>& /*pnpDevice*/) const {
  // The value is whatever the last vehicle-data refresh stored, kept within 0 to 100.
  return SharedPreferenceManager::shared().getDoubleForKey(PreferenceKey::batteryStatus);
}

std::optional<double> VehicleManager::getSpeed(const std::shared_ptr<PnpDevice>& /*pnpDevice*/) const {
  return SharedPreferenceManager::shared().getDoubleForKey(PreferenceKey::lastKnownSpeed);
}

}  // namespace mobrix
