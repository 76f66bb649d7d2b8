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

void postBluetoothDisConnect() { platform::NotificationCenter::defaultCenter().post("BluetoothDisConnect"); }

}  // namespace internal

// ---------------------------------------------------------------- lifecycle

TbitBluetooth::TbitBluetooth(Token) {}

TbitBluetooth::~TbitBluetooth() = default;

void TbitBluetooth::init() {
  link_.central = platform::makeCentral();
  setProjectType(kDefaultProjectType);
  link_.central->setDelegate(weakSelf());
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
    slot->link_.firstInit = true;
    slot->setProjectType(projectType);
    slot->link_.initBlock = [block = std::move(block)](std::int64_t state) {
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
  for (auto* timer :
       {&old->link_.searchTimer, &old->link_.scanTimer, &old->queue_.sendTimer, &old->update_.statusTimer}) {
    if (*timer) queue.cancel(*timer);
    *timer = 0;
  }
  if (auto& central = old->link_.central) {
    central->stopScan();
    if (old->link_.peripheral) central->cancelPeripheralConnection(*old->link_.peripheral);
    if (old->link_.connecting) central->cancelPeripheralConnection(*old->link_.connecting);
    central->setDelegate({});
  }
  // Everyone still waiting hears -1004, later on the main queue (never inside this call).
  std::vector<std::function<void()>> calls;
  auto commands = std::move(old->queue_.commands);
  old->queue_.commands.clear();
  old->queue_.active = nullptr;
  for (auto& command : commands) {
    if (command->commandBlock && command->commandId != COM_CONNECT)
      calls.push_back([block = command->commandBlock] { block(nullptr, kTbitDisconnected); });
  }
  if (auto once = old->link_.connectBlock; once && !once->done())
    calls.push_back([once] { (*once)(nullptr, kTbitDisconnected); });
  if (auto once = old->update_.block; once && !once->done())
    calls.push_back([once] { (*once)(nullptr, kTbitDisconnected); });
  if (auto scanBlock = std::exchange(old->link_.scanBlock, nullptr))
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
  auto it = link_.peripheralValues.find(id);
  return it == link_.peripheralValues.end() ? nullptr : &it->second;
}

void TbitBluetooth::setPeripheralStatus(const platform::PeripheralId& id, std::any status) {
  link_.peripheralValues[id].status = std::move(status);
}

void TbitBluetooth::log(const std::string& line) const { TbitLog::shareManger().writeLogToFile(line); }

// ---------------------------------------------------------------- writes

// Every write of the stack goes through the outbox, in order: a write without response waits
// while the central cannot take one; a write with response goes as soon as it is first.
CharacteristicAccess::PieceWriter TbitBluetooth::outboxWriter() {
  return [this](const platform::BleUuid& service, const platform::BleUuid& characteristic, Bytes piece,
                platform::WriteType type, std::string logLine) {
    outbox_.writes.push_back({service, characteristic, std::move(piece), type, std::move(logLine)});
    ++outbox_.queued;
  };
}

void TbitBluetooth::pumpOutbox() {
  while (!outbox_.writes.empty() && link_.peripheral) {
    auto& next = outbox_.writes.front();
    if (next.type == platform::WriteType::withoutResponse &&
        !link_.central->canSendWriteWithoutResponse(*link_.peripheral))
      return;  // peripheralIsReadyToSendWriteWithoutResponse pumps again
    const PendingWrite write = std::move(next);
    outbox_.writes.pop_front();
    ++outbox_.sent;
    link_.central->writeValue(write.value, *link_.peripheral, write.service, write.characteristic, write.type);
    if (!write.logLine.empty()) log(write.logLine);
  }
  if (!link_.peripheral) {
    // No link: what waited will never be written.
    outbox_.sent += outbox_.writes.size();
    outbox_.writes.clear();
  }
  while (!outbox_.waiters.empty() && outbox_.waiters.front().first <= outbox_.sent) {
    auto then = std::move(outbox_.waiters.front().second);
    outbox_.waiters.pop_front();
    then();
  }
}

void TbitBluetooth::whenWritten(std::function<void()> then) {
  if (outbox_.sent >= outbox_.queued) {
    then();
    return;
  }
  outbox_.waiters.emplace_back(outbox_.queued, std::move(then));
}

void TbitBluetooth::peripheralIsReadyToSendWriteWithoutResponse(const platform::PeripheralId& peripheral) {
  if (destroyed_ || link_.peripheral != peripheral) return;
  auto keepAlive = shared_from_this();
  pumpOutbox();
}

void TbitBluetooth::writeFrame(const Bytes& frame, const std::string& label) {
  if (!link_.peripheral || frame.empty()) return;
  CharacteristicAccess::writeValueWithPeripheral(*link_.central, outboxWriter(), *link_.peripheral, frame, label);
  pumpOutbox();
}

// ---------------------------------------------------------------- class operations

std::int32_t TbitBluetooth::commandRefusal() const {
  if (!checkBluetoothState()) return kTbitBluetoothUnusable;
  if (!link_.peripheral) return kTbitNoBox;
  return kTbitSuccess;
}

std::int32_t TbitBluetooth::connectRefusal() const {
  if (projectType_ == 0) return kTbitNoProjectType;
  if (!checkBluetoothState()) return kTbitBluetoothUnusable;
  if (link_.peripheral) {
    log("code:-8004");
    return kTbitAlreadyConnected;
  }
  if (searchRunning() || (link_.connectBlock && !link_.connectBlock->done()) || otaBusy()) {
    log("code:-5000");
    return kTbitBusy;
  }
  return kTbitSuccess;
}

void TbitBluetooth::scan(std::int64_t seconds, ScanBlock block) {
  auto m = sharedManager();
  if (!m->checkBluetoothState()) return internal::refuse(block, kTbitBluetoothUnusable);
  // A scan counts as running from the call on, not only from its first tick.
  if (m->link_.scanTimer) {
    m->log("code:-5000");
    return internal::refuse(block, kTbitBusy);
  }
  m->link_.scanBlock = [block = std::move(block)](std::optional<std::vector<platform::PeripheralId>> list,
                                                  std::int32_t code) {
    if (block) block(std::move(list), code);
  };
  // A connect search under way keeps connecting its box: the scan only lists.
  m->link_.isSearching_only = !m->searchRunning();
  m->link_.stopScanCount = seconds == 0 ? 5 : seconds;
  m->scanForPeripherals();
  m->startScanTimer();
}

void TbitBluetooth::stopScan() {
  auto m = sharedManager();
  m->endScanTimer();
  m->releaseScan(std::string("中止"));
  if (auto block = std::exchange(m->link_.scanBlock, nullptr)) block(m->link_.discoverPeripherals, kTbitSuccess);
}

void TbitBluetooth::connect(const std::string& tid, const std::string& key, BikeStateBlock block) {
  auto m = sharedManager();
  if (auto code = m->connectRefusal(); code != kTbitSuccess) return internal::refuse(block, code);
  if (DeviceData::checkConnectKey(key) != 0) {
    m->log("code:" + std::to_string(kConnectKeyRefusedCode));
    return internal::refuse(block, kConnectKeyRefusedCode);
  }
  m->link_.connectBlock = std::make_shared<OnceBikeBlock>(std::move(block));
  m->link_.key = key;
  m->link_.macAddress = tid;
  m->link_.encryptTid = m->getEncryptStr(tid);
  m->link_.isConnectOTA = false;
  m->link_.isRealConnected = false;
  m->link_.isSearching_only = false;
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
  if (link_.peripheral) link_.central->cancelPeripheralConnection(*link_.peripheral);
  log("SDK bluetooth disconnect");
}

std::string TbitBluetooth::getTid(const Bytes& manufacturerData) {
  if (manufacturerData.size() <= 12) return {};
  auto m = sharedManager();
  return m->getDecryptStr(m->getTidWithStr(DataTool::DataToStr(manufacturerData)));
}

}  // namespace mobrix::tbit
