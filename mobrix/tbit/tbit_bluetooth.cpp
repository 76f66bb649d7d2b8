// TbitBluetooth: shared instance, lifecycle, class operations and the write path.
#include "mobrix/tbit/tbit_bluetooth.hpp"

#include <algorithm>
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

TbitBluetooth::TbitBluetooth(Token) { setProjectType(kDefaultProjectType); }

TbitBluetooth::~TbitBluetooth() = default;

void TbitBluetooth::init() {
  // Posted from another thread, it may find the instance destroyed meanwhile: it must not make a
  // central nobody tears down.
  if (initialized_ || destroyed_) return;
  initialized_ = true;
  link_.central = platform::makeCentral();
  link_.central->setDelegate(weakSelf());
}

// The instance is made under the guard; its central is made on the main queue (at once when
// called there, else handed to it: until then it reads as Bluetooth not usable).
std::shared_ptr<TbitBluetooth> TbitBluetooth::sharedManager() { return instance(std::nullopt, nullptr); }

std::shared_ptr<TbitBluetooth> TbitBluetooth::sharedManagerWithProjectType(std::int32_t projectType,
                                                                           StateBlock block) {
  return instance(projectType, std::move(block));
}

std::shared_ptr<TbitBluetooth> TbitBluetooth::instance(std::optional<std::int32_t> projectType, StateBlock block) {
  std::lock_guard lock(instanceMutex());
  auto& slot = instanceSlot();
  if (!slot) {
    auto made = std::make_shared<TbitBluetooth>(Token{});
    if (projectType) {
      made->link_.firstInit = true;
      made->setProjectType(*projectType);
      made->link_.initBlock = [block = std::move(block)](std::int64_t state) {
        if (block) block(state);
      };
    }
    slot = made;
    if (!platform::MainQueue::isCurrent()) platform::MainQueue::post([made] { made->init(); });
  }
  if (platform::MainQueue::isCurrent()) slot->init();
  return slot;
}

void TbitBluetooth::destroySharedManager() {
  std::shared_ptr<TbitBluetooth> old;
  {
    std::lock_guard lock(instanceMutex());
    old.swap(instanceSlot());
  }
  if (!old) return;
  platform::MainQueue::runOrPost([old] { old->tearDown(); });
}

void TbitBluetooth::tearDown() {
  auto keepAlive = shared_from_this();
  destroyed_ = true;
  auto& queue = platform::MainQueue::shared();
  for (auto* timer :
       {&link_.searchTimer, &link_.scanTimer, &queue_.sendTimer, &update_.statusTimer}) {
    if (*timer) queue.cancel(*timer);
    *timer = 0;
  }
  if (auto& central = link_.central) {
    central->stopScan();
    if (link_.peripheral) central->cancelPeripheralConnection(*link_.peripheral);
    if (link_.connecting) central->cancelPeripheralConnection(*link_.connecting);
    central->setDelegate({});
  }
  // Everyone still waiting hears -1004, later on the main queue (never inside this call).
  std::vector<std::function<void()>> calls;
  auto commands = std::move(queue_.commands);
  queue_.commands.clear();
  queue_.active = nullptr;
  for (auto& command : commands) {
    if (command->commandBlock && command->commandId != COM_CONNECT)
      calls.push_back([block = command->commandBlock] { block(nullptr, kTbitDisconnected); });
  }
  if (auto once = link_.connectBlock; once && !once->done())
    calls.push_back([once] { (*once)(nullptr, kTbitDisconnected); });
  if (auto block = endOta()) calls.push_back([block] { block(kTbitDisconnected); });
  if (auto scanBlock = std::exchange(link_.scanBlock, nullptr))
    calls.push_back([scanBlock] { scanBlock(std::nullopt, kTbitDisconnected); });
  log("SDK bluetooth disconnect");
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
// while the central cannot take one, a write with response until the one before it was
// answered. So whatever cannot go yet stays here, where it is dropped when the command or update
// it belongs to ends, instead of reaching the box after its caller heard the outcome.
CharacteristicAccess::PieceWriter TbitBluetooth::outboxWriter(WriteOwner owner) {
  return [this, owner, frame = ++outbox_.lastFrame](const platform::BleUuid& service,
                                                    const platform::BleUuid& characteristic, Bytes piece,
                                                    platform::WriteType type, std::string logLine) {
    outbox_.writes.push_back(
        {service, characteristic, std::move(piece), type, std::move(logLine), owner, ++outbox_.lastSeq, frame});
  };
}

void TbitBluetooth::pumpOutbox() {
  // While the services are discovered again after a change, nothing can be addressed.
  while (!outbox_.writes.empty() && link_.peripheral && !link_.servicesChanged) {
    auto& next = outbox_.writes.front();
    if (next.type == platform::WriteType::withResponse) {
      if (outbox_.requestsUnanswered > 0) break;  // peripheralDidWriteValueForCharacteristic pumps again
    } else if (!link_.central->canSendWriteWithoutResponse(*link_.peripheral)) {
      break;  // peripheralIsReadyToSendWriteWithoutResponse pumps again
    }
    const PendingWrite write = std::move(next);
    outbox_.writes.pop_front();
    outbox_.handedFrame = write.frame;
    if (write.type == platform::WriteType::withResponse) ++outbox_.requestsUnanswered;
    link_.central->writeValue(write.value, *link_.peripheral, write.service, write.characteristic, write.type);
    if (!write.logLine.empty()) log(write.logLine);
  }
  if (!link_.peripheral) {
    // No link: what waited will never be written, and nothing written is answered any more.
    discardWrites([](const PendingWrite&) { return true; });
    outbox_.requestsUnanswered = 0;
  }
  runDueWaiters();
}

bool TbitBluetooth::isWaiting(std::uint64_t seq) const {
  auto it = std::lower_bound(outbox_.writes.begin(), outbox_.writes.end(), seq,
                             [](const PendingWrite& w, std::uint64_t s) { return w.seq < s; });
  return it != outbox_.writes.end() && it->seq == seq;
}

void TbitBluetooth::runDueWaiters() {
  // A waiter may queue, hand or drop writes, and so make others due: look again after each.
  for (;;) {
    auto& waiters = outbox_.waiters;
    auto due = std::find_if(waiters.begin(), waiters.end(), [this](const WriteWaiter& w) { return !isWaiting(w.seq); });
    if (due == waiters.end()) return;
    auto waiter = std::move(*due);
    waiters.erase(due);
    waiter.then(!waiter.dropped);
  }
}

std::size_t TbitBluetooth::discardWrites(const std::function<bool(const PendingWrite&)>& drop) {
  return std::erase_if(outbox_.writes, [&](const PendingWrite& w) {
    if (!drop(w)) return false;
    for (auto& waiter : outbox_.waiters)
      if (waiter.seq == w.seq) waiter.dropped = true;
    return true;
  });
}

void TbitBluetooth::dropWrites(WriteOwner owner) {
  // The box reassembles a frame by its length: a frame cut after its first pieces would swallow
  // the start of the next one. So the rest of a frame already started still goes, as nobody's.
  for (auto& w : outbox_.writes)
    if (w.owner == owner && w.frame == outbox_.handedFrame) w.owner = 0;
  const auto dropped = discardWrites([owner](const PendingWrite& w) { return w.owner == owner; });
  if (dropped == 0) return;
  log("dropped " + std::to_string(dropped) + " unsent write(s)");
  runDueWaiters();
}

bool TbitBluetooth::hasWaitingWrites(WriteOwner owner) const {
  return std::any_of(outbox_.writes.begin(), outbox_.writes.end(),
                     [owner](const PendingWrite& w) { return w.owner == owner; });
}

void TbitBluetooth::whenWritten(WriteOwner owner, std::function<void(bool handed)> then) {
  auto last = std::find_if(outbox_.writes.rbegin(), outbox_.writes.rend(),
                           [owner](const PendingWrite& w) { return w.owner == owner; });
  if (last == outbox_.writes.rend()) {
    then(true);
    return;
  }
  outbox_.waiters.push_back({last->seq, false, std::move(then)});
}

void TbitBluetooth::peripheralIsReadyToSendWriteWithoutResponse(const platform::PeripheralId& peripheral) {
  if (destroyed_ || link_.peripheral != peripheral) return;
  auto keepAlive = shared_from_this();
  pumpOutbox();
}

void TbitBluetooth::writeFrame(const Bytes& frame, const std::string& label, WriteOwner owner) {
  if (!link_.peripheral || frame.empty()) return;
  // A repeat whose earlier write is still waiting adds no second copy: that one goes for both.
  if (owner != 0 && hasWaitingWrites(owner)) {
    log("still waiting: " + label);
    return;
  }
  CharacteristicAccess::writeValueWithPeripheral(*link_.central, outboxWriter(owner), *link_.peripheral, frame,
                                                 label);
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
  platform::MainQueue::runOrPost([seconds, block = std::move(block)] {
    auto m = sharedManager();
    if (!m->checkBluetoothState()) return internal::refuse(block, kTbitBluetoothUnusable);
    // A scan counts as running from the call on, not only from its first tick.
    if (m->link_.scanTimer) {
      m->log("code:-5000");
      return internal::refuse(block, kTbitBusy);
    }
    m->link_.scanBlock = [block](std::optional<std::vector<platform::PeripheralId>> list, std::int32_t code) {
      if (block) block(std::move(list), code);
    };
    // A connect search under way keeps connecting its box: the scan only lists.
    m->link_.isSearching_only = !m->searchRunning();
    m->link_.stopScanCount = seconds == 0 ? 5 : seconds;
    m->scanForPeripherals();
    m->startScanTimer();
  });
}

void TbitBluetooth::stopScan() {
  platform::MainQueue::runOrPost([] {
    auto m = sharedManager();
    m->endScanTimer();
    m->releaseScan(std::string("中止"));
    if (auto block = std::exchange(m->link_.scanBlock, nullptr)) block(m->link_.discoverPeripherals, kTbitSuccess);
  });
}

void TbitBluetooth::connect(const std::string& tid, const std::string& key, BikeStateBlock block) {
  platform::MainQueue::runOrPost([tid, key, block = std::move(block)] {
    auto m = sharedManager();
    if (auto code = m->connectRefusal(); code != kTbitSuccess) return internal::refuse(block, code);
    if (DeviceData::checkConnectKey(key) != 0) {
      m->log("code:" + std::to_string(kConnectKeyRefusedCode));
      return internal::refuse(block, kConnectKeyRefusedCode);
    }
    m->link_.connectBlock = std::make_shared<OnceBikeBlock>(block);
    m->link_.key = key;
    m->link_.macAddress = tid;
    m->link_.encryptTid = m->getEncryptStr(tid);
    m->link_.isConnectOTA = false;
    m->link_.isRealConnected = false;
    m->link_.isSearching_only = false;
    m->scanForPeripherals();
    m->starSearchTimer();
  });
}

// The command operations: checks, then the queue (refusals answered at once, on the main queue).
void TbitBluetooth::command(BikeStateBlock block, std::function<void(TbitBluetooth&, BikeStateBlock)> send,
                            bool logNoBox) {
  platform::MainQueue::runOrPost([block = std::move(block), send = std::move(send), logNoBox] {
    auto m = sharedManager();
    if (auto code = m->commandRefusal(); code != kTbitSuccess) {
      if (code == kTbitNoBox && logNoBox) m->log("code:-2002");
      return internal::refuse(block, code);
    }
    send(*m, block);
  });
}

void TbitBluetooth::unlock(CodeBlock block) {
  command(codeOnly(std::move(block)), [](TbitBluetooth& m, BikeStateBlock b) { m.sendUnlockCommand(std::move(b)); });
}

void TbitBluetooth::lock(CodeBlock block) {
  command(codeOnly(std::move(block)), [](TbitBluetooth& m, BikeStateBlock b) { m.sendLockCommand(std::move(b)); });
}

void TbitBluetooth::getMachineStatus(BikeStateBlock block) {
  command(std::move(block), [](TbitBluetooth& m, BikeStateBlock b) { m.sendCheckCommand(std::move(b)); });
}

void TbitBluetooth::reboot(CodeBlock block) {
  command(codeOnly(std::move(block)), [](TbitBluetooth& m, BikeStateBlock b) { m.sendRebootCommand(std::move(b)); });
}

void TbitBluetooth::reset(CodeBlock block) {
  command(codeOnly(std::move(block)), [](TbitBluetooth& m, BikeStateBlock b) { m.sendResetCommand(std::move(b)); });
}

void TbitBluetooth::commandId(std::uint32_t commandId, std::uint32_t key, std::uint32_t value, ValueDicBlock block) {
  BikeStateBlock wrapped;
  if (block) {
    wrapped = [block = std::move(block)](std::shared_ptr<BikeState> state, std::int32_t code) {
      block(state ? std::optional<ValueDic>(state->valueDic) : std::nullopt, code);
    };
  }
  command(
      std::move(wrapped),
      [commandId, key, value](TbitBluetooth& m, BikeStateBlock b) {
        m.sendControlCommand(commandId, key, value, std::move(b));
      },
      true);
}

void TbitBluetooth::disConnect() {
  platform::MainQueue::runOrPost([] { sharedManager()->disConnectPeripheral(); });
}

void TbitBluetooth::disConnectWithCommand() { disConnect(); }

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
