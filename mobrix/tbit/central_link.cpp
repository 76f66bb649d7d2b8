// The Bluetooth central side of TbitBluetooth: scanning, recognising the box by its advertised
// (scrambled) device number, connecting within the ten-second search, discovery, the reply path
// and the link's teardown.
#include <algorithm>
#include <string>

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

}  // namespace

bool TbitBluetooth::checkBluetoothState() const {
  return centralManager_ && centralManager_->state() == platform::CentralState::poweredOn;
}

void TbitBluetooth::scanForPeripherals() {
  stopScan(std::string("先停止之前的扫描"));
  log("开始扫描");
  discoverPeripherals_.clear();
  if (isConnected_ && peripheral_ &&
      std::find(discoverPeripherals_.begin(), discoverPeripherals_.end(), *peripheral_) == discoverPeripherals_.end())
    discoverPeripherals_.push_back(*peripheral_);
  centralManager_->scanForPeripherals(tbitScanServices(), true);
}

void TbitBluetooth::stopScan(const std::string& reason) {
  log("停止搜索 " + reason);
  if (centralManager_) centralManager_->stopScan();
}

void TbitBluetooth::connect(const platform::PeripheralId& peripheral) {
  isConnecting_ = true;
  if (std::find(discoverPeripherals_.begin(), discoverPeripherals_.end(), peripheral) == discoverPeripherals_.end())
    discoverPeripherals_.push_back(peripheral);
  auto& values = peripheralValues_[peripheral];
  log("扫描到设备:" + values.tid + "," + values.advertisementData.description() + "，开始连接");
  centralManager_->connect(peripheral);
}

// ---------------------------------------------------------------- timers

void TbitBluetooth::starSearchTimer() {
  // Commands left from an earlier link cannot be sent any more.
  flushQueue(kTbitDisconnected);
  searchCount_ = 0;
  if (searchTimer_) return;  // a running search keeps its timer
  auto weak = weakSelf();
  searchTimer_ = platform::MainQueue::shared().schedule(
      kTick,
      [weak] {
        if (auto self = weak.lock(); self && !self->destroyed_) self->search();
      },
      true);
}

void TbitBluetooth::endSearchTimer() {
  if (searchTimer_) platform::MainQueue::shared().cancel(searchTimer_);
  searchTimer_ = 0;
  searchCount_ = 0;
}

void TbitBluetooth::search() {
  searchCount_ += 1;
  if (searchCount_ < kSearchTicks) return;
  auto keepAlive = shared_from_this();
  endSearchTimer();
  stopScan(std::string("连接搜索时间已到"));
  if (isConnected_ && isRealConnected_) return;
  finishSearch(isConnected_ ? kTbitConnectNotAccepted : kTbitNoBox);
}

void TbitBluetooth::finishSearch(std::int32_t code) {
  if (isConnectOTA_) {
    if (code == kTbitNoBox) log("code:-2002");
    finishOta(code);
    return;
  }
  log("code:" + std::to_string(code));
  if (connect_block_) (*connect_block_)(nullptr, code);
}

void TbitBluetooth::startScanTimer() {
  if (scanTimer_) return;
  auto weak = weakSelf();
  scanTimer_ = platform::MainQueue::shared().schedule(
      kTick,
      [weak] {
        if (auto self = weak.lock(); self && !self->destroyed_) self->scan();
      },
      true);
}

void TbitBluetooth::endScanTimer() {
  if (scanTimer_) platform::MainQueue::shared().cancel(scanTimer_);
  scanTimer_ = 0;
  scanCount_ = 0;
}

void TbitBluetooth::scan() {
  scanCount_ += 1;
  if (scanCount_ >= stopScanCount_) {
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

void TbitBluetooth::centralManagerDidUpdateState(platform::CentralState state) {
  if (destroyed_) return;
  auto keepAlive = shared_from_this();
  state_ = static_cast<std::int64_t>(state);
  if (firstInit_) {
    firstInit_ = false;
    auto block = initBlock_;
    if (block) block(state_);
  }
  if (state != platform::CentralState::poweredOn) {
    isConnecting_ = false;
    isConnected_ = false;
    isRealConnected_ = false;
    peripheral_.reset();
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

  if (std::find(discoverPeripherals_.begin(), discoverPeripherals_.end(), peripheral) != discoverPeripherals_.end()) {
    peripheralValues_[peripheral].rssiValue = rssi;
  } else {
    discoverPeripherals_.push_back(peripheral);
    auto& values = peripheralValues_[peripheral];
    values.advertisementData = advertisement;
    values.tid = deviceNumber;
    values.rssiValue = rssi;
  }

  if (inSearchWindow() && !isSearching_only_ && !peripheral_ && !encryptTid_.empty() && !isConnecting_ &&
      advertisedId == encryptTid_) {
    if (data.size() >= 11) {
      deviceData_.setHardWare(data[9]);
      deviceData_.setSoftWare(data[10]);
    }
    log("设备:RSII " + std::to_string(rssi) + "\n");
    connect(peripheral);
    stopScan(std::string("连接到设备"));
  }
}

void TbitBluetooth::centralManagerDidConnectPeripheral(const platform::PeripheralId& peripheral) {
  if (destroyed_) return;
  peripheral_ = peripheral;
  centralManager_->discoverServices(peripheral);
  log(">>>首次连接到名称为（" + centralManager_->name(peripheral).value_or("(null)") + "）的设备-成功");
  isConnected_ = true;
}

void TbitBluetooth::centralManagerDidFailToConnectPeripheral(const platform::PeripheralId& peripheral,
                                                             const std::optional<Error>& error) {
  if (destroyed_) return;
  log(">>>连接到名称为（" + centralManager_->name(peripheral).value_or("(null)") + "）的设备-失败,原因:" +
      errorText(error));
  isConnecting_ = false;
  isConnected_ = false;
  isRealConnected_ = false;
  peripheral_.reset();
  // The scan was stopped for the attempt; the search goes on only if the box can be seen again.
  if (searchTimer_) {
    log("开始扫描");
    centralManager_->scanForPeripherals(tbitScanServices(), true);
  }
}

void TbitBluetooth::centralManagerDidDisconnectPeripheral(const platform::PeripheralId& peripheral,
                                                          const std::optional<Error>&) {
  if (destroyed_) return;
  // Only the link of this stack counts (a central may report a peripheral of an earlier stack).
  if (peripheral_ != peripheral && !isConnecting_) return;
  auto keepAlive = shared_from_this();
  log(">>>外设连接断开连接 " + centralManager_->name(peripheral).value_or("(null)"));
  isConnecting_ = false;
  isConnected_ = false;
  isRealConnected_ = false;
  peripheral_.reset();
  internal::postBluetoothDisConnect();
  flushQueue(kTbitDisconnected);
  if (otaTransferActive_) finishOta(kTbitDisconnected);
}

void TbitBluetooth::peripheralDidDiscoverServices(const platform::PeripheralId& peripheral,
                                                  const std::optional<Error>&) {
  if (destroyed_) return;
  for (const auto& service : centralManager_->services(peripheral)) {
    if (service == internal::dataServiceShort() || service == internal::dataServiceLong() ||
        service == internal::updateService())
      centralManager_->discoverCharacteristics(peripheral, service);
  }
}

void TbitBluetooth::peripheralDidDiscoverCharacteristicsForService(const platform::PeripheralId& peripheral,
                                                                   const platform::BleUuid& service,
                                                                   const std::optional<Error>&) {
  if (destroyed_) return;
  if (!(service == internal::dataServiceShort() || service == internal::dataServiceLong())) return;
  auto keepAlive = shared_from_this();
  for (const auto& characteristic : centralManager_->characteristics(peripheral, service)) {
    if (characteristic == internal::notifyCharacteristic()) {
      centralManager_->setNotifyValue(true, peripheral, service, characteristic);
    } else if (characteristic == internal::writeCharacteristic()) {
      if (!inSearchWindow()) continue;
      if (!isConnectOTA_) {
        // A second discovery must not queue a second connect command for the same caller.
        if (hasQueued(COM_CONNECT)) continue;
        auto once = connect_block_;
        sendConnectCommand(key_, [once](std::shared_ptr<BikeState> state, std::int32_t code) {
          if (once) (*once)(std::move(state), code);
        });
      } else {
        if (hasQueued(COM_UPDATE)) continue;
        auto weak = weakSelf();
        sendConnectUptateCommand(macAddress_, [weak](std::shared_ptr<BikeState>, std::int32_t code) {
          if (auto self = weak.lock()) self->otaCommandAnswered(code);
        });
      }
    }
  }
}

void TbitBluetooth::peripheralDidUpdateValueForCharacteristic(const platform::PeripheralId&,
                                                              const platform::BleUuid&,
                                                              const platform::BleUuid& characteristic,
                                                              const Bytes& value, const std::optional<Error>& error) {
  if (destroyed_) return;
  if (error) {
    log("didupdateValue error:" + errorText(error));
    return;
  }
  auto keepAlive = shared_from_this();
  if (characteristic == internal::updateStatusCharacteristic()) {
    log("didUpdateValue " + DataTool::DataToStr(value));
    if (!value.empty()) otaStatus(static_cast<std::int8_t>(value[0]));
    return;
  }
  if (characteristic == internal::memoryInformationCharacteristic()) {
    log("didUpdateValue " + DataTool::DataToStr(value));
    if (step_ != 0) update();
    return;
  }
  log("didUpdateValue " + redactedFrameText(value));
  // Every non-empty value goes to the codec: a reply may end with a single byte.
  finallyData(value);
}

void TbitBluetooth::readConnectedRSSI() {
  if (peripheral_) centralManager_->readRSSI(*peripheral_);
}

void TbitBluetooth::peripheralDidReadRSSI(const platform::PeripheralId&, int rssi, const std::optional<Error>&) {
  if (destroyed_) return;
  if (auto delegate = bleDelegate_.lock()) delegate->connectedRssiCallBack(rssi);
}

}  // namespace mobrix::tbit
