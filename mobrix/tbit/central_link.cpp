// The Bluetooth central side of TbitBluetooth: scanning, recognising the box by its advertised
// (scrambled) device number, connecting within the ten-second search, discovery (again after a
// Service Changed), the reply path and the link's teardown.
#include <algorithm>
#include <string>

#include "mobrix/platform/internal/delegate_holder.hpp"
#include "mobrix/tbit/data_tool.hpp"
#include "mobrix/tbit/internal/stack_internal.hpp"
#include "mobrix/tbit/tbit_bluetooth.hpp"
#include "mobrix/tbit/tbit_log.hpp"
#include "mobrix/tbit/uuids.hpp"

namespace mobrix::tbit {

namespace {

constexpr auto kTick = std::chrono::seconds(1);
constexpr std::int64_t kSearchTicks = 10;
constexpr std::size_t kMinManufacturerData = 12;

std::string errorText(const std::optional<Error>& error) { return error ? error->localizedDescription() : "(null)"; }

// The signal strength the host asked for, to the delegate it set with setBleDelegate.
std::shared_ptr<TbitBluetoothDelegate> rssiDelegate(const std::weak_ptr<TbitBluetoothDelegate>& delegate) {
  static auto* lost = new platform::LostDelegateLog("TbitBluetooth");  // leaky, as the stack's state
  return lost->lock(delegate, "connectedRssiCallBack");
}

}  // namespace

bool TbitBluetooth::checkBluetoothState() const {
  return link_.central && link_.central->state() == platform::CentralState::poweredOn;
}

void TbitBluetooth::scanForPeripherals() {
  stopScan(std::string("先停止之前的扫描"));
  log("开始扫描");
  // A plain scan under way keeps the list it is making; a connect search joins it.
  if (!link_.scanTimer) link_.discoverPeripherals.clear();
  auto& list = link_.discoverPeripherals;
  if (link_.isConnected && link_.peripheral && std::find(list.begin(), list.end(), *link_.peripheral) == list.end())
    list.push_back(*link_.peripheral);
  link_.central->scanForPeripherals(tbitScanServices(), true);
}

void TbitBluetooth::stopScan(const std::string& reason) {
  log("停止搜索 " + reason);
  if (link_.central) link_.central->stopScan();
}

void TbitBluetooth::releaseScan(const std::string& reason) {
  const bool scanning = link_.scanTimer != 0;
  const bool searching = searchRunning() && !link_.connecting && !link_.peripheral;
  if (scanning || searching) {
    log("停止搜索 " + reason);
    return;
  }
  stopScan(reason);
}

void TbitBluetooth::connect(const platform::PeripheralId& peripheral) {
  link_.isConnecting = true;
  link_.connecting = peripheral;
  auto& list = link_.discoverPeripherals;
  if (std::find(list.begin(), list.end(), peripheral) == list.end()) list.push_back(peripheral);
  auto& values = link_.peripheralValues[peripheral];
  log("扫描到设备:" + values.tid + "," + values.advertisementData.description() + "，开始连接");
  link_.central->connect(peripheral);
}

// ---------------------------------------------------------------- timers

void TbitBluetooth::starSearchTimer() {
  // Commands left from an earlier link cannot be sent any more.
  flushQueue(kTbitDisconnected);
  link_.searchCount = 0;
  if (link_.searchTimer) return;  // a running search keeps its timer
  auto weak = weakSelf();
  link_.searchTimer = platform::MainQueue::shared().schedule(
      kTick,
      [weak] {
        if (auto self = weak.lock(); self && !self->destroyed_) self->search();
      },
      true);
}

void TbitBluetooth::endSearchTimer() {
  if (link_.searchTimer) platform::MainQueue::shared().cancel(link_.searchTimer);
  link_.searchTimer = 0;
  link_.searchCount = 0;
}

void TbitBluetooth::search() {
  link_.searchCount += 1;
  if (link_.searchCount < kSearchTicks) return;
  auto keepAlive = shared_from_this();
  endSearchTimer();
  releaseScan(std::string("连接搜索时间已到"));
  if (link_.isConnected && link_.isRealConnected) return;
  if (!link_.isConnected && link_.connecting) {
    // The platform connect is still pending: abandon it, so that no link without a key comes up
    // behind the caller's back (and the next connect is not refused as already connected).
    link_.central->cancelPeripheralConnection(*link_.connecting);
    link_.connecting.reset();
    link_.isConnecting = false;
  }
  finishSearch(link_.isConnected ? kTbitConnectNotAccepted : kTbitNoBox);
}

void TbitBluetooth::finishSearch(std::int32_t code) {
  if (link_.isConnectOTA) {
    if (code == kTbitNoBox) log("code:-2002");
    finishOta(code);
    return;
  }
  log("code:" + std::to_string(code));
  if (link_.connectBlock) (*link_.connectBlock)(nullptr, code);
}

void TbitBluetooth::startScanTimer() {
  if (link_.scanTimer) return;
  auto weak = weakSelf();
  link_.scanTimer = platform::MainQueue::shared().schedule(
      kTick,
      [weak] {
        if (auto self = weak.lock(); self && !self->destroyed_) self->scan();
      },
      true);
}

void TbitBluetooth::endScanTimer() {
  if (link_.scanTimer) platform::MainQueue::shared().cancel(link_.scanTimer);
  link_.scanTimer = 0;
  link_.scanCount = 0;
}

void TbitBluetooth::scan() {
  link_.scanCount += 1;
  if (link_.scanCount >= link_.stopScanCount) {
    auto keepAlive = shared_from_this();
    endScanTimer();
    TbitBluetooth::stopScan();
  }
}

// ---------------------------------------------------------------- advertisement helpers

std::string TbitBluetooth::getTidWithStr(const std::string& hex) const {
  if (hex.size() <= 12) return {};
  if (hex.find("aa") == std::string::npos && hex.find("AA") == std::string::npos) return {};
  return hex.substr(4, 9);
}

std::uint32_t TbitBluetooth::getHardware(const Bytes& manufacturerData) const {
  return manufacturerData.size() > 9 ? manufacturerData[9] : 0;
}

std::optional<std::vector<std::int32_t>> TbitBluetooth::getStatus(const Bytes& manufacturerData) const {
  if (manufacturerData.size() <= 13) return std::nullopt;
  const std::uint32_t status =
      DataTool::DataToUInt32(std::span<const std::uint8_t>(manufacturerData.data() + 12, 2));
  std::vector<std::int32_t> out;
  for (int bit = 0; bit < 6; ++bit) out.push_back((status >> bit) & 1U ? 1 : 0);
  out.push_back(static_cast<std::int32_t>(((status >> 7) & 1U) * 10 + ((status >> 6) & 1U)));
  return out;
}

// ---------------------------------------------------------------- delegate

void TbitBluetooth::dropLink() {
  link_.isConnecting = false;
  link_.isConnected = false;
  link_.isRealConnected = false;
  link_.peripheral.reset();
  link_.connecting.reset();
  link_.notifying = false;
  link_.servicesChanged = false;
  link_.writeCharacteristicFound = false;
  link_.updateStatusNotifying = false;
  // Bytes of the old link never join those of a new one.
  deviceData_.clearCacheData();
  pumpOutbox();  // with no link, drops what waited
}

void TbitBluetooth::centralManagerDidUpdateState(platform::CentralState state) {
  if (destroyed_) return;
  auto keepAlive = shared_from_this();
  link_.state = static_cast<std::int64_t>(state);
  if (link_.firstInit) {
    link_.firstInit = false;
    auto block = link_.initBlock;
    if (block) block(link_.state);
  }
  if (state != platform::CentralState::poweredOn) {
    // The adapter going off ends the link as a disconnection does, only without the notice: no
    // reply can come any more, so those waiting hear it now rather than one timeout after
    // another (and a queue stalled behind a reply that reached no callback is not left waiting
    // for ever).
    dropLink();
    endWhatTheLinkCarried();
  }
}

void TbitBluetooth::centralManagerDidDiscoverPeripheral(const platform::PeripheralId& peripheral,
                                                        const platform::Advertisement& advertisement, int rssi) {
  if (destroyed_) return;
  TbitLog::shareManger().writeSystemLog("扫描的设备 " + advertisement.description() + " RSII " + std::to_string(rssi) +
                                        "\n");
  if (!advertisement.manufacturerData || advertisement.manufacturerData->size() < kMinManufacturerData) return;
  const Bytes& data = *advertisement.manufacturerData;
  const std::string advertisedId = getTidWithStr(DataTool::DataToStr(data));
  const std::string deviceNumber = getDecryptStr(advertisedId);
  if (advertisedId.size() != 9 || deviceNumber.size() != 9) return;

  auto& list = link_.discoverPeripherals;
  if (std::find(list.begin(), list.end(), peripheral) != list.end()) {
    link_.peripheralValues[peripheral].rssiValue = rssi;
  } else {
    list.push_back(peripheral);
    auto& values = link_.peripheralValues[peripheral];
    values.advertisementData = advertisement;
    values.tid = deviceNumber;
    values.rssiValue = rssi;
  }

  if (inSearchWindow() && !link_.isSearching_only && !link_.peripheral && !link_.encryptTid.empty() &&
      !link_.isConnecting && advertisedId == link_.encryptTid) {
    if (data.size() >= 11) {
      deviceData_.setHardWare(data[9]);
      deviceData_.setSoftWare(data[10]);
    }
    log("设备:RSII " + std::to_string(rssi) + "\n");
    connect(peripheral);
    releaseScan(std::string("连接到设备"));
  }
}

void TbitBluetooth::centralManagerDidConnectPeripheral(const platform::PeripheralId& peripheral) {
  if (destroyed_) return;
  if (link_.connecting != peripheral) {
    // A link the stack no longer wants (its attempt was abandoned): it does not stay up.
    log(">>>连接已放弃,断开 " + link_.central->name(peripheral).value_or("(null)"));
    link_.central->cancelPeripheralConnection(peripheral);
    return;
  }
  link_.connecting.reset();
  link_.peripheral = peripheral;
  link_.notifying = false;
  link_.servicesChanged = false;
  link_.writeCharacteristicFound = false;
  link_.updateStatusNotifying = false;
  deviceData_.clearCacheData();
  link_.central->discoverServices(peripheral);
  log(">>>首次连接到名称为（" + link_.central->name(peripheral).value_or("(null)") + "）的设备-成功");
  link_.isConnected = true;
}

void TbitBluetooth::centralManagerDidFailToConnectPeripheral(const platform::PeripheralId& peripheral,
                                                             const std::optional<Error>& error) {
  if (destroyed_) return;
  log(">>>连接到名称为（" + link_.central->name(peripheral).value_or("(null)") + "）的设备-失败,原因:" +
      errorText(error));
  // Only the attempt under way counts (an abandoned one reports its end too).
  if (link_.connecting != peripheral) return;
  dropLink();
  // The scan was stopped for the attempt; the search goes on only if the box can be seen again.
  if (searchRunning()) {
    log("开始扫描");
    link_.central->scanForPeripherals(tbitScanServices(), true);
  }
}

void TbitBluetooth::centralManagerDidDisconnectPeripheral(const platform::PeripheralId& peripheral,
                                                          const std::optional<Error>& error) {
  if (destroyed_) return;
  // Only the link of this stack counts (a central may report one the stack gave up).
  if (link_.peripheral != peripheral && link_.connecting != peripheral) return;
  auto keepAlive = shared_from_this();
  // g++ 12 at -O3 says the concatenation below makes memcpy copy overlapping bytes ("may overlap up
  // to 9223372036854775813 bytes"): a known false positive of its -Wrestrict on the std::string
  // insert inlined from operator+(const char*, std::string&&), gone in later g++ releases; the
  // bytes come from distinct strings. (clang has no such warning.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  log(">>>外设连接断开连接 " + link_.central->name(peripheral).value_or("(null)") +
      (error ? " " + errorText(error) : std::string{}));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  dropLink();
  internal::postBluetoothDisConnect();
  endWhatTheLinkCarried();
}

void TbitBluetooth::endWhatTheLinkCarried() {
  flushQueue(kTbitDisconnected);
  if (update_.transferring) finishOta(kTbitDisconnected);
}

void TbitBluetooth::peripheralDidDiscoverServices(const platform::PeripheralId& peripheral,
                                                  const std::optional<Error>&) {
  if (destroyed_ || link_.peripheral != peripheral) return;
  for (const auto& service : link_.central->services(peripheral)) {
    if (service == TbitUuids::dataServiceShort() || service == TbitUuids::dataServiceLong() ||
        service == TbitUuids::updateService())
      link_.central->discoverCharacteristics(peripheral, service);
  }
}

void TbitBluetooth::peripheralDidDiscoverCharacteristicsForService(const platform::PeripheralId& peripheral,
                                                                   const platform::BleUuid& service,
                                                                   const std::optional<Error>&) {
  if (destroyed_ || link_.peripheral != peripheral) return;
  if (!(service == TbitUuids::dataServiceShort() || service == TbitUuids::dataServiceLong())) return;
  auto keepAlive = shared_from_this();
  for (const auto& characteristic : link_.central->characteristics(peripheral, service)) {
    if (characteristic == TbitUuids::notifyCharacteristic()) {
      link_.central->setNotifyValue(true, peripheral, service, characteristic);
    } else if (characteristic == TbitUuids::writeCharacteristic()) {
      link_.writeCharacteristicFound = true;
    }
  }
  sendFirstCommand();
}

void TbitBluetooth::peripheralDidUpdateNotificationStateForCharacteristic(const platform::PeripheralId& peripheral,
                                                                          const platform::BleUuid&,
                                                                          const platform::BleUuid& characteristic,
                                                                          bool enabled,
                                                                          const std::optional<Error>& error) {
  if (destroyed_ || link_.peripheral != peripheral) return;
  if (error) {
    log("didUpdateNotificationState error:" + errorText(error));
    return;
  }
  auto keepAlive = shared_from_this();
  if (characteristic == TbitUuids::updateStatusCharacteristic()) {
    updateStatusNotifying(enabled);
  } else if (characteristic == TbitUuids::notifyCharacteristic()) {
    link_.notifying = enabled;
    if (enabled && link_.servicesChanged) {
      // The services are back: what waited goes now.
      link_.servicesChanged = false;
      pumpOutbox();
    }
    sendFirstCommand();
  }
}

// Service Changed: the box's services were made again, and with them the notification
// sessions. The reply of the command in flight can no longer arrive (the box may have obeyed
// it): it is answered -1005; a firmware update under way ends with -1005. The services are
// discovered again; writes wait until the reply notifications are on again.
void TbitBluetooth::peripheralDidModifyServices(const platform::PeripheralId& peripheral) {
  if (destroyed_ || link_.peripheral != peripheral) return;
  auto keepAlive = shared_from_this();
  log(">>>外设服务已改变,重新发现 " + link_.central->name(peripheral).value_or("(null)"));
  link_.servicesChanged = true;
  link_.notifying = false;
  link_.writeCharacteristicFound = false;
  link_.updateStatusNotifying = false;
  deviceData_.clearCacheData();
  if (auto inFlight = commandInFlight()) {
    // The first command of a link is sent again once the services are back (while the search
    // runs); any other reports the change.
    const bool firstOfLink = inFlight->commandId == COM_CONNECT || (link_.isConnectOTA && inFlight->commandId == COM_UPDATE);
    auto block = inFlight->commandBlock;
    removeCommand(inFlight);
    if (!firstOfLink && block) {
      log("code:" + std::to_string(kTbitServicesChanged));
      block(nullptr, kTbitServicesChanged);
    }
    startNextCommand();
  }
  if (update_.transferring) {
    log("code:" + std::to_string(kTbitServicesChanged));
    finishOta(kTbitServicesChanged);
  }
  link_.central->discoverServices(peripheral);
}

// The first command of a link (the connect command, or the update connect command) goes once
// the write characteristic is known and the central confirmed the reply notifications on, and
// only while the search runs.
void TbitBluetooth::sendFirstCommand() {
  if (!link_.notifying || !link_.writeCharacteristicFound || !inSearchWindow()) return;
  if (!link_.isConnectOTA) {
    // A second discovery must not queue a second connect command for the same caller.
    if (hasQueued(COM_CONNECT)) return;
    auto once = link_.connectBlock;
    sendConnectCommand(link_.key, [once](std::shared_ptr<BikeState> state, std::int32_t code) {
      if (once) (*once)(std::move(state), code);
    });
  } else {
    if (hasQueued(COM_UPDATE)) return;
    update_.command = sendConnectUptateCommand(link_.macAddress, otaCommandBlock());
  }
}

void TbitBluetooth::peripheralDidUpdateValueForCharacteristic(const platform::PeripheralId& peripheral,
                                                              const platform::BleUuid&,
                                                              const platform::BleUuid& characteristic,
                                                              const Bytes& value, const std::optional<Error>& error) {
  if (destroyed_ || link_.peripheral != peripheral) return;
  if (error) {
    log("didupdateValue error:" + errorText(error));
    return;
  }
  auto keepAlive = shared_from_this();
  if (characteristic == TbitUuids::updateStatusCharacteristic()) {
    log("didUpdateValue " + DataTool::DataToStr(value));
    if (!value.empty()) otaStatus(static_cast<std::int8_t>(value[0]));
    return;
  }
  if (characteristic == TbitUuids::memoryInformationCharacteristic()) {
    log("didUpdateValue " + DataTool::DataToStr(value));
    if (update_.step != UpdateStep::waiting) update();
    return;
  }
  log("didUpdateValue " + redactedFrameText(value));
  // Every non-empty value goes to the codec: a reply may end with a single byte.
  finallyData(value);
}

void TbitBluetooth::readConnectedRSSI() {
  if (!link_.peripheral) return;
  if (link_.central->supportsConnectedRSSI()) {
    link_.central->readRSSI(*link_.peripheral);
    return;
  }
  // The adapter cannot say: the delegate hears no value (later, as a read would answer).
  auto weak = weakSelf();
  platform::MainQueue::post([weak] {
    auto self = weak.lock();
    if (!self || self->destroyed_) return;
    if (auto delegate = rssiDelegate(self->bleDelegate_)) delegate->connectedRssiCallBack(std::nullopt);
  });
}

void TbitBluetooth::peripheralDidReadRSSI(const platform::PeripheralId&, int rssi,
                                          const std::optional<Error>& error) {
  if (destroyed_) return;
  if (auto delegate = rssiDelegate(bleDelegate_))
    delegate->connectedRssiCallBack(error ? std::nullopt : std::optional<std::int32_t>(rssi));
}

}  // namespace mobrix::tbit
