// TbitBluetooth: shared instance, lifecycle, class operations and the write path.
#include "mobrix/tbit/tbit_bluetooth.hpp"

#include <mutex>
#include <string>
#include <utility>

#include "mobrix/platform/notification_center.hpp"
#include "mobrix/tbit/characteristics.hpp"
#include "mobrix/tbit/data_tool.hpp"
#include "mobrix/tbit/uuids.hpp"
#include "mobrix/tbit/internal/stack_internal.hpp"
#include "mobrix/tbit/tbit_log.hpp"

namespace mobrix::tbit {

namespace {

constexpr std::size_t kMaxWrite = 20;

std::mutex& instanceMutex() {
  static auto* m = new std::mutex;
  return *m;
}

std::shared_ptr<TbitBluetooth>& instanceSlot() {
  static auto* slot = new std::shared_ptr<TbitBluetooth>;
  return *slot;
}

BikeStateBlock codeOnly(CodeBlock block) {
  if (!block) return nullptr;
  return [block = std::move(block)](std::shared_ptr<BikeState>, std::int32_t code) { block(code); };
}

}  // namespace

namespace internal {

platform::BleUuid dataServiceShort() { return platform::BleUuid::fromUInt16(kDataServiceShortUuid); }
platform::BleUuid dataServiceLong() { return platform::BleUuid::parse(kDataServiceLongUuid); }
platform::BleUuid notifyCharacteristic() { return platform::BleUuid::parse(kNotifyCharacteristicUuid); }
platform::BleUuid idleCharacteristic() { return platform::BleUuid::parse(kIgnoredCharacteristicUuid); }
platform::BleUuid writeCharacteristic() { return platform::BleUuid::parse(kWriteCharacteristicUuid); }
platform::BleUuid updateService() { return platform::BleUuid::fromUInt16(kUpdateServiceUuid); }
platform::BleUuid memoryDeviceCharacteristic() { return platform::BleUuid::parse("8082CAA8-41A6-4021-91C6-56F9B954CC34"); }
platform::BleUuid pinMapCharacteristic() { return platform::BleUuid::parse("724249F0-5EC3-4B5F-8804-42345AF08651"); }
platform::BleUuid memoryInformationCharacteristic() {
  return platform::BleUuid::parse(kUpdateMemoryCharacteristicUuid);
}
platform::BleUuid patchLengthCharacteristic() { return platform::BleUuid::parse("9D84B9A3-000C-49D8-9183-855B673FDA31"); }
platform::BleUuid patchDataCharacteristic() { return platform::BleUuid::parse("457871E8-D516-4CA1-9116-57D0B17B9CB2"); }
platform::BleUuid updateStatusCharacteristic() {
  return platform::BleUuid::parse(kUpdateStatusCharacteristicUuid);
}

void postBluetoothDisConnect() { platform::NotificationCenter::defaultCenter().post("BluetoothDisConnect"); }

}  // namespace internal

// ---------------------------------------------------------------- lifecycle

TbitBluetooth::TbitBluetooth(Token) {}

TbitBluetooth::~TbitBluetooth() = default;

void TbitBluetooth::init() {
  centralManager_ = platform::makeCentral();
  setProjectType(206);
  centralManager_->setDelegate(weakSelf());
}

std::shared_ptr<TbitBluetooth> TbitBluetooth::sharedManager() {
  std::lock_guard lock(instanceMutex());
  auto& slot = instanceSlot();
  if (!slot) {
    slot = std::make_shared<TbitBluetooth>(Token{});
    slot->init();
  }
  return slot;
}

std::shared_ptr<TbitBluetooth> TbitBluetooth::sharedManagerWithProjectType(std::int32_t projectType,
                                                                           StateBlock block) {
  std::lock_guard lock(instanceMutex());
  auto& slot = instanceSlot();
  if (!slot) {
    slot = std::make_shared<TbitBluetooth>(Token{});
    slot->init();
    slot->firstInit_ = true;
    slot->setProjectType(projectType);
    slot->initBlock_ = [block = std::move(block)](std::int64_t state) {
      if (block) block(state);
    };
  }
  return slot;
}

void TbitBluetooth::destroySharedManager() {
  std::shared_ptr<TbitBluetooth> old;
  {
    std::lock_guard lock(instanceMutex());
    old.swap(instanceSlot());
  }
  if (!old) return;
  old->destroyed_ = true;
  auto& queue = platform::MainQueue::shared();
  for (auto* timer : {&old->searchTimer_, &old->scanTimer_, &old->sendTimer_, &old->otaTimer_}) {
    if (*timer) queue.cancel(*timer);
    *timer = 0;
  }
  if (old->centralManager_) {
    old->centralManager_->stopScan();
    if (old->peripheral_) old->centralManager_->cancelPeripheralConnection(*old->peripheral_);
    old->centralManager_->setDelegate({});
  }
  // Everyone still waiting hears -1004, later on the main queue (never inside this call).
  std::vector<std::function<void()>> calls;
  auto commands = std::move(old->commandArray_);
  old->commandArray_.clear();
  old->activeCommand_ = nullptr;
  for (auto& command : commands) {
    if (command->commandBlock && command->commandId != COM_CONNECT)
      calls.push_back([block = command->commandBlock] { block(nullptr, kTbitDisconnected); });
  }
  if (auto once = old->connect_block_; once && !once->done())
    calls.push_back([once] { (*once)(nullptr, kTbitDisconnected); });
  if (auto once = old->ota_block_; once && !once->done())
    calls.push_back([once] { (*once)(nullptr, kTbitDisconnected); });
  if (auto scanBlock = std::exchange(old->scanBlock_, nullptr))
    calls.push_back([scanBlock] { scanBlock(std::nullopt, kTbitDisconnected); });
  old->log("SDK bluetooth disconnect");
  for (auto& call : calls) queue.post(std::move(call));
}

void TbitBluetooth::setProjectType(std::int32_t projectType) {
  projectType_ = projectType;
  deviceData_.setProjectType(projectType);
}

void TbitBluetooth::setIsSaveLog(bool isSaveLog) {
  isSaveLog_ = isSaveLog;
  TbitLog::shareManger().setIsSave(isSaveLog);
}

const PeripheralValues* TbitBluetooth::peripheralValues(const platform::PeripheralId& id) const {
  auto it = peripheralValues_.find(id);
  return it == peripheralValues_.end() ? nullptr : &it->second;
}

void TbitBluetooth::setPeripheralStatus(const platform::PeripheralId& id, std::any status) {
  peripheralValues_[id].status = std::move(status);
}

void TbitBluetooth::log(const std::string& line) const { TbitLog::shareManger().writeLogToFile(line); }

void TbitBluetooth::writeFrame(const Bytes& frame, const std::string& label) {
  if (!peripheral_ || frame.empty()) return;
  CharacteristicAccess::writeValueWithPeripheral(*centralManager_, *peripheral_, frame, label);
}

// ---------------------------------------------------------------- class operations

std::int32_t TbitBluetooth::commandRefusal() const {
  if (!checkBluetoothState()) return kTbitBluetoothUnusable;
  if (!peripheral_) return kTbitNoBox;
  return kTbitSuccess;
}

std::int32_t TbitBluetooth::connectRefusal() const {
  if (projectType_ == 0) return kTbitNoProjectType;
  if (!checkBluetoothState()) return kTbitBluetoothUnusable;
  if (peripheral_) {
    log("code:-8004");
    return kTbitAlreadyConnected;
  }
  if (searchTimer_ || (connect_block_ && !connect_block_->done()) || otaBusy()) {
    log("code:-5000");
    return kTbitBusy;
  }
  return kTbitSuccess;
}

void TbitBluetooth::scan(std::int64_t seconds, ScanBlock block) {
  auto m = sharedManager();
  if (!m->checkBluetoothState()) return internal::refuse(block, kTbitBluetoothUnusable);
  // A scan counts as running from the call on, not only from its first tick.
  if (m->scanTimer_) {
    m->log("code:-5000");
    return internal::refuse(block, kTbitBusy);
  }
  m->scanBlock_ = [block = std::move(block)](std::optional<std::vector<platform::PeripheralId>> list,
                                             std::int32_t code) {
    if (block) block(std::move(list), code);
  };
  m->isSearching_only_ = true;
  m->stopScanCount_ = seconds == 0 ? 5 : seconds;
  m->scanForPeripherals();
  m->startScanTimer();
}

void TbitBluetooth::stopScan() {
  auto m = sharedManager();
  m->endScanTimer();
  m->stopScan(std::string("中止"));
  if (auto block = std::exchange(m->scanBlock_, nullptr)) block(m->discoverPeripherals_, kTbitSuccess);
}

void TbitBluetooth::connect(const std::string& tid, const std::string& key, BikeStateBlock block) {
  auto m = sharedManager();
  if (auto code = m->connectRefusal(); code != kTbitSuccess) return internal::refuse(block, code);
  if (DeviceData::checkConnectKey(key) != 0) {
    m->log("code:" + std::to_string(kConnectKeyRefusedCode));
    return internal::refuse(block, kConnectKeyRefusedCode);
  }
  m->connect_block_ = std::make_shared<OnceBikeBlock>(std::move(block));
  m->key_ = key;
  m->macAddress_ = tid;
  m->encryptTid_ = m->getEncryptStr(tid);
  m->isConnectOTA_ = false;
  m->isRealConnected_ = false;
  m->isSearching_only_ = false;
  m->scanForPeripherals();
  m->starSearchTimer();
}

void TbitBluetooth::unlock(CodeBlock block) {
  auto m = sharedManager();
  if (auto code = m->commandRefusal(); code != kTbitSuccess) return internal::refuse(block, code);
  m->sendUnlockCommand(codeOnly(std::move(block)));
}

void TbitBluetooth::lock(CodeBlock block) {
  auto m = sharedManager();
  if (auto code = m->commandRefusal(); code != kTbitSuccess) return internal::refuse(block, code);
  m->sendLockCommand(codeOnly(std::move(block)));
}

void TbitBluetooth::getMachineStatus(BikeStateBlock block) {
  auto m = sharedManager();
  if (auto code = m->commandRefusal(); code != kTbitSuccess) return internal::refuse(block, code);
  m->sendCheckCommand(std::move(block));
}

void TbitBluetooth::reboot(CodeBlock block) {
  auto m = sharedManager();
  if (auto code = m->commandRefusal(); code != kTbitSuccess) return internal::refuse(block, code);
  m->sendRebootCommand(codeOnly(std::move(block)));
}

void TbitBluetooth::reset(CodeBlock block) {
  auto m = sharedManager();
  if (auto code = m->commandRefusal(); code != kTbitSuccess) return internal::refuse(block, code);
  m->sendResetCommand(codeOnly(std::move(block)));
}

void TbitBluetooth::commandId(std::uint32_t commandId, std::uint32_t key, std::uint32_t value, ValueDicBlock block) {
  auto m = sharedManager();
  if (auto code = m->commandRefusal(); code != kTbitSuccess) {
    if (code == kTbitNoBox) m->log("code:-2002");
    return internal::refuse(block, code);
  }
  BikeStateBlock wrapped;
  if (block) {
    wrapped = [block = std::move(block)](std::shared_ptr<BikeState> state, std::int32_t code) {
      block(state ? std::optional<ValueDic>(state->valueDic) : std::nullopt, code);
    };
  }
  m->sendControlCommand(commandId, key, value, std::move(wrapped));
}

void TbitBluetooth::disConnect() { sharedManager()->disConnectPeripheral(); }

void TbitBluetooth::disConnectWithCommand() { sharedManager()->disConnectPeripheral(); }

void TbitBluetooth::disConnectPeripheral() {
  stopScan(std::string("断开连接"));
  if (peripheral_) centralManager_->cancelPeripheralConnection(*peripheral_);
  log("SDK bluetooth disconnect");
}

std::string TbitBluetooth::getTid(const Bytes& manufacturerData) {
  if (manufacturerData.size() <= 12) return {};
  auto m = sharedManager();
  return m->getDecryptStr(m->getTidWithStr(DataTool::DataToStr(manufacturerData)));
}

}  // namespace mobrix::tbit
