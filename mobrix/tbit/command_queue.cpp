// The command queue and the reply dispatch of TbitBluetooth.
//
// Only the command at the front is in flight. It is written at once when it enters an empty
// queue, otherwise 300 ms after it was started (below); it is written again every 3 seconds,
// at most 3 times, and then times out with -2. A reply (or an acknowledgement, for the remote
// commands) completes only the command in flight: a late or duplicate reply can never complete a
// command that was not sent yet, and a reply whose header carries the sequence id of another
// kind of command never completes it. The queue is updated before any callback runs.
//
// The next command is started only after a timeout, after a reply that reached a callback,
// after Service Changed took the command in flight (answered -1005, or in silence when it is the
// first command of a link, sent again once the services are back), or after a firmware update
// that ended took its command out (below). A remote command completed by its acknowledgement, or
// a reply that reached no callback (a command without one, a connect reply outside the search
// window), leaves the commands behind it waiting, and so does a command queued later, until the
// disconnection, the adapter going off, or a new connect search, answers them -1004: the remote
// commands (reboot, reset, disconnect) end the link anyway.
//
// A command that leaves the queue takes with it whatever of it still waits in the outbox: once
// its caller heard the outcome, nothing of it reaches the box. A firmware update that ends takes
// its command out of the queue unanswered (its caller heard the end) and moves the queue on.
#include <algorithm>
#include <string>

#include "mobrix/tbit/internal/stack_internal.hpp"
#include "mobrix/tbit/tbit_bluetooth.hpp"
#include "mobrix/tbit/tbit_log.hpp"

namespace mobrix::tbit {

namespace {

constexpr auto kFirstSendDelay = std::chrono::milliseconds(300);
constexpr auto kRepeatInterval = std::chrono::seconds(3);
constexpr std::int64_t kMaxWrites = 3;

// The sequence ids that name a kind of command.
bool namesAKindOfCommand(std::uint32_t sequenceId) {
  return sequenceId >= Connect_sequenceId && sequenceId <= Control_sequenceId;
}

// The command id a reply key answers (0: none).
std::uint32_t answeredCommandId(std::uint32_t commandKey, std::uint32_t controlCommandId) {
  switch (commandKey) {
    case Connect_Key:
      return COM_CONNECT;
    case Unlock_Key:
    case Lock_Key:
    case Lock_207_Key:
      return COM_SET;
    case GetMsg_Key:
      return COM_CHECK;
    case Update_Key:
      return COM_UPDATE;
    case Control_Key:
      return controlCommandId;
    default:
      return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------- wrappers

void TbitBluetooth::sendConnectCommand(const std::string& key, BikeStateBlock block) {
  repeatCommandId(COM_CONNECT, 1, 0, std::nullopt, Connect_sequenceId, "连接", key, std::move(block));
}

void TbitBluetooth::sendUnlockCommand(BikeStateBlock block) {
  // Lock and unlock share key 1 in the 207 family.
  const std::uint32_t key = tbitFamilyOf(projectType_) == TbitFamily::family207 ? 1 : 2;
  repeatCommandId(COM_SET, key, 0, std::nullopt, Unlock_sequenceId, "解锁", std::nullopt, std::move(block));
}

void TbitBluetooth::sendLockCommand(BikeStateBlock block) {
  repeatCommandId(COM_SET, 1, 1, std::nullopt, Lock_sequenceId, "还车设防", std::nullopt, std::move(block));
}

void TbitBluetooth::sendCheckCommand(BikeStateBlock block) {
  repeatCommandId(COM_CHECK, 5, 0, std::nullopt, GetStatus_sequenceId, "获取状态", std::nullopt, std::move(block));
}

void TbitBluetooth::sendDisConnectCommand() {
  repeatCommandId(COM_REMOTE, 1, 0, std::nullopt, DisConnect_sequenceId, "断开连接", std::nullopt, nullptr);
}

void TbitBluetooth::sendRebootCommand(BikeStateBlock block) {
  repeatCommandId(COM_REMOTE, 2, 0, std::nullopt, Reboot_sequenceId, "重启终端", std::nullopt, std::move(block));
}

void TbitBluetooth::sendResetCommand(BikeStateBlock block) {
  repeatCommandId(COM_REMOTE, 3, 0, std::nullopt, Reset_sequenceId, "恢复原厂", std::nullopt, std::move(block));
}

std::shared_ptr<Command> TbitBluetooth::sendUpdateCommand(BikeStateBlock block) {
  return repeatCommandId(COM_UPDATE, 1, 0, std::nullopt, Update_sequenceId, "固件升级", std::nullopt,
                         std::move(block));
}

std::shared_ptr<Command> TbitBluetooth::sendConnectUptateCommand(const std::string& machineNo, BikeStateBlock block) {
  return repeatCommandId(COM_UPDATE, 1, 0, std::nullopt, Update_sequenceId, "连接固件升级", machineNo,
                         std::move(block));
}

void TbitBluetooth::sendControlCommand(std::uint32_t commandId, std::uint32_t key, std::uint32_t value,
                                       BikeStateBlock block) {
  queue_.controlCommandId = commandId;
  repeatCommandId(commandId, key, value, std::nullopt, Control_sequenceId, "通用命令", std::nullopt, std::move(block));
}

// ---------------------------------------------------------------- queue

bool TbitBluetooth::isQueued(const std::shared_ptr<Command>& command) const {
  return command && std::find(queue_.commands.begin(), queue_.commands.end(), command) != queue_.commands.end();
}

bool TbitBluetooth::hasQueued(std::uint32_t commandId) const {
  return std::any_of(queue_.commands.begin(), queue_.commands.end(),
                     [commandId](const auto& c) { return c->commandId == commandId; });
}

std::shared_ptr<Command> TbitBluetooth::commandInFlight() const {
  if (!queue_.active || !isQueued(queue_.active)) return nullptr;
  if (queue_.active->phase == CommandPhase::queued) return nullptr;  // not written yet
  return queue_.active;
}

void TbitBluetooth::removeCommand(const std::shared_ptr<Command>& command) {
  auto it = std::find(queue_.commands.begin(), queue_.commands.end(), command);
  if (it != queue_.commands.end()) queue_.commands.erase(it);
  if (command == queue_.active) {
    queue_.active = nullptr;
    if (queue_.sendTimer) platform::MainQueue::shared().cancel(queue_.sendTimer);
    queue_.sendTimer = 0;
  }
  // Last: dropping writes may run a waiter, which must find the queue as it is now.
  dropWrites(ownerOf(command));
}

void TbitBluetooth::flushQueue(std::int32_t code) {
  if (queue_.commands.empty()) return;
  auto flushed = std::move(queue_.commands);
  queue_.commands.clear();
  queue_.active = nullptr;
  if (queue_.sendTimer) platform::MainQueue::shared().cancel(queue_.sendTimer);
  queue_.sendTimer = 0;
  for (auto& command : flushed) dropWrites(ownerOf(command));
  for (auto& command : flushed) {
    if (command->commandId == COM_CONNECT || !command->commandBlock) continue;
    log("code:" + std::to_string(code));
    command->commandBlock(nullptr, code);
  }
}

std::shared_ptr<Command> TbitBluetooth::repeatCommandId(std::uint32_t commandId, std::uint32_t key, std::uint32_t value,
                                                        std::optional<Bytes> data, std::uint32_t sequenceId,
                                                        const std::string& name,
                                                        const std::optional<std::string>& info, BikeStateBlock block) {
  log(name);
  if (commandId == COM_CONNECT || commandId == COM_UPDATE) {
    for (const auto& queued : queue_.commands) {
      if (queued->commandId == commandId && queued->key == key) {
        // The one already queued goes on and answers its own caller; the newcomer is told.
        log("code:-5000");
        log("重复的" + name);
        if (block) block(nullptr, kTbitBusy);
        return nullptr;
      }
    }
  }
  auto command = std::make_shared<Command>(commandId, key, value, std::move(data), sequenceId, name, std::move(block));
  return stitchingCommand(std::move(command), name, info);
}

std::shared_ptr<Command> TbitBluetooth::stitchingCommand(std::shared_ptr<Command> command, const std::string& name,
                                                         const std::optional<std::string>& info) {
  if (name == "连接") {
    auto frame = DeviceData::connectCommandData(*command, info.value_or(std::string{}));
    if (!frame) {
      log("code:" + std::to_string(kConnectKeyRefusedCode));
      if (command->commandBlock) command->commandBlock(nullptr, kConnectKeyRefusedCode);
      return nullptr;
    }
    command->data = std::move(*frame);
  } else if (name == "连接固件升级") {
    command->data = DeviceData::connectOTAcommandDataCommandData(*command, info.value_or(std::string{}));
  } else {
    command->data = DeviceData::commandData(*command);
  }
  const bool wasEmpty = queue_.commands.empty();
  queue_.commands.push_back(command);
  // Behind other commands it waits for its turn, also when they wait for a disconnection.
  if (!wasEmpty) return command;
  queue_.active = command;
  realSendCommand(command);
  return command;
}

void TbitBluetooth::startNextCommand() {
  if (destroyed_) return;
  if (queue_.active && isQueued(queue_.active)) return;  // one in flight already
  queue_.active = nullptr;
  if (queue_.commands.empty()) return;
  queue_.active = queue_.commands.front();
  delaySendCommand(queue_.active);
}

void TbitBluetooth::realSendCommand(const std::shared_ptr<Command>& command) {
  if (destroyed_) return;
  if (!command) {
    startNextCommand();
    return;
  }
  if (!isQueued(command)) return;  // answered, timed out or flushed meanwhile
  if (command->repeatCount >= kMaxWrites || command->phase == CommandPhase::closed) {
    log("Instruction timed out");
    auto block = command->commandBlock;
    bool callable = !(command->commandId == COM_CONNECT && (link_.searchCount == 0 || link_.searchCount >= 10));
    removeCommand(command);
    if (callable && block) {
      log("code:-2");
      block(nullptr, kTbitTimeout);
    }
    startNextCommand();
    return;
  }
  if (queue_.commands.front() != command) return;  // only the front command is in flight
  queue_.active = command;
  command->phase = CommandPhase::sending;
  command->repeatCount += 1;
  writeFrame(*command->data, "发命令-第" + std::to_string(command->repeatCount) + "次发送" + command->name,
             ownerOf(command));
  auto weak = weakSelf();
  if (queue_.sendTimer) platform::MainQueue::shared().cancel(queue_.sendTimer);
  queue_.sendTimer = platform::MainQueue::shared().schedule(kRepeatInterval, [weak, command] {
    if (auto self = weak.lock()) {
      self->queue_.sendTimer = 0;
      self->realSendCommand(command);
    }
  });
}

void TbitBluetooth::delaySendCommand(const std::shared_ptr<Command>& command) {
  auto weak = weakSelf();
  if (queue_.sendTimer) platform::MainQueue::shared().cancel(queue_.sendTimer);
  queue_.sendTimer = platform::MainQueue::shared().schedule(kFirstSendDelay, [weak, command] {
    auto self = weak.lock();
    if (!self || self->destroyed_) return;
    self->queue_.sendTimer = 0;
    // The command may have left the queue meanwhile (flushed, destroyed); then nothing is written.
    if (!self->isQueued(command) || self->queue_.active != command || self->queue_.commands.front() != command) return;
    if (command->repeatCount >= kMaxWrites || command->phase == CommandPhase::closed) {
      self->realSendCommand(command);
      return;
    }
    command->phase = CommandPhase::sending;
    command->repeatCount += 1;
    self->writeFrame(*command->data,
                     "延时-队列中-第" + std::to_string(command->repeatCount) + "次发送" + command->name,
                     ownerOf(command));
    self->queue_.sendTimer = platform::MainQueue::shared().schedule(kRepeatInterval, [weak, command] {
      if (auto s = weak.lock()) {
        s->queue_.sendTimer = 0;
        s->realSendCommand(command);
      }
    });
  });
}

// ---------------------------------------------------------------- reply dispatch

void TbitBluetooth::finallyData(const Bytes& value) {
  if (destroyed_ || value.empty()) return;
  auto keepAlive = shared_from_this();
  deviceData_.setCacheData(value, [this] {
    if (!destroyed_) dispatchFrame();
  });
}

void TbitBluetooth::dispatchFrame() {
  auto keepAlive = shared_from_this();
  bikeState_ = deviceData_.bikeState();
  const std::int32_t code = deviceData_.errorCode();
  const std::uint32_t commandKey = deviceData_.commandKey();
  const std::uint32_t sequenceId = deviceData_.sequenceId();
  log("finally:" + (deviceData_.data() ? redactedFrameText(*deviceData_.data()) : std::string{}) +
      "  code:" + std::to_string(code));

  auto inFlight = commandInFlight();

  if (commandKey == 0) {
    // An acknowledgement, an error reply or a reply that names no command: matched by sequence id.
    if (!inFlight || inFlight->sequenceId != sequenceId) return;
    if (deviceData_.isError()) {
      inFlight->isSuccess = false;
      inFlight->isReturn = false;
      inFlight->phase = CommandPhase::closed;  // its next cycle step times it out
      return;
    }
    inFlight->isSuccess = true;
    if (inFlight->commandId == COM_REMOTE) {
      // Completed by the acknowledgement; the next command is not started (see the top).
      auto block = inFlight->commandBlock;
      removeCommand(inFlight);
      if (block) block(bikeState_, 0);
    }
    return;
  }

  std::shared_ptr<Command> answered;
  if (inFlight && inFlight->commandId == answeredCommandId(commandKey, queue_.controlCommandId)) answered = inFlight;
  // The reply header's sequence id names the kind of command it answers: a late or repeated
  // reply of another kind (the 207 family's lock and unlock share key and reply item) does not
  // complete this one.
  if (answered && namesAKindOfCommand(sequenceId) && sequenceId != answered->sequenceId) answered = nullptr;
  // Where the reply key tells lock (key 1) from unlock (key 2), it must match too.
  if (answered && answered->commandId == COM_SET &&
      ((commandKey == Unlock_Key && answered->key != 2) || (commandKey == Lock_Key && answered->key != 1)))
    answered = nullptr;
  bool reportable = false;
  if (answered) {
    answered->isSuccess = true;
    answered->isReturn = true;
    reportable = true;
    if (answered->commandId == COM_CONNECT) {
      if (inSearchWindow()) {
        endSearchTimer();
        if (code == 0) {
          link_.isRealConnected = true;
        } else if (link_.peripheral) {
          disConnectPeripheral();
        }
      } else {
        reportable = false;
      }
    } else if (answered->commandId == COM_UPDATE && link_.isConnectOTA) {
      // A refusal neither ends the search nor drops the link: the host hears the box's code
      // through the update's callback, and the search's end answers it again (-2004, or -2002
      // when the link dropped meanwhile).
      if (!inSearchWindow()) {
        reportable = false;
      } else if (code == 0) {
        endSearchTimer();
      }
    }
    removeCommand(answered);
  }
  if (deviceData_.isACK()) writeFrame(deviceData_.ACK_Data(), "返回ACK");
  // Only a reply that reached a callback starts the next command (see the top).
  if (answered && reportable && answered->commandBlock) {
    answered->commandBlock(deviceData_.bikeState(), code);
    startNextCommand();
  }
}

}  // namespace mobrix::tbit
