// Firmware update of a Tbit box over its update service 0xFEF5 (SUOTA image transfer).
//
// The box is told by a framed command that an update follows. A box that was already connected
// gets the image whatever its reply says; a box connected for the update only when it accepts
// (result 0). The image goes in blocks of 240 bytes, each cut into writes of 20 and confirmed by
// status 2. The host hears how the update ended: 0 when the transfer completed and the reboot
// value went to the central, the box's error status, -2 when the command or a status does not
// come within its time, -1004 when the link drops or the adapter goes off (the reboot value
// still waiting included), -1005 when the box's services change, -2002 or -2004 when a connect
// for update finds no box or no accepting one, or the image codes when the file cannot be sent
// at all. A reply refusing the update is heard at once, before that end: the transfer that
// follows it, or the connect search's end, answers again. So is the update connect command's end
// without a reply while the search runs (-1004 when the link drops under it or the adapter goes
// off, -2 when it times out): the search goes on, as it does for a connect. A box linked again
// within the search may refuse again, and is heard again.
//
// The last answer ends the whole update: its command leaves the queue unanswered, and so can never
// answer the update asked for after it. A host that retries from that answer finds nothing of
// this update in its way.
//
// A status completes only the stage that waits for it, once that stage's writes went to the
// central: the box may notify before the central has its write's answer. An update that ends
// without success drops what it still had waiting to be written and switches the status
// notifications off, and each update switches them on before its first write (unless an update
// that succeeded on this link left them on: nothing more of that one is to come). A status counts
// only once the central confirmed them on for this update: what arrives before (the box may still
// be speaking of the update that ended, while the switch off and on is under way) is logged and
// ignored, so a status the box sends late for an update that ended never counts for the next. The
// reboot value is written before the host hears the final 0, so a host that drops the stack in
// its callback still gets a rebooted box.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "mobrix/tbit/characteristics.hpp"
#include "mobrix/tbit/data_tool.hpp"
#include "mobrix/tbit/internal/stack_internal.hpp"
#include "mobrix/tbit/tbit_bluetooth.hpp"
#include "mobrix/tbit/tbit_log.hpp"
#include "mobrix/tbit/uuids.hpp"

namespace mobrix::tbit {

namespace {

constexpr std::uint16_t kBlockSize = 240;
constexpr std::int32_t kChunkSize = 20;
// Values written to the memory-device and pin-map characteristics.
constexpr std::uint32_t kMemoryTypeExternalSpi = 0x13000000;
constexpr std::uint32_t kPinMap = 0x05060300;
constexpr std::uint32_t kEndOfTransfer = 0xFE000000;
constexpr std::uint32_t kReboot = 0xFD000000;

// Statuses of the box's update service. 0, 1, 2 and 16 report progress; the others are errors.
constexpr std::int8_t kStatusMemoryConfigured = 1;
constexpr std::int8_t kStatusCompleted = 2;
constexpr std::int8_t kStatusStarted = 16;

struct StatusEntry {
  std::int32_t status;
  const char* message;
  std::int32_t code;
};
constexpr StatusEntry kStatuses[] = {
    {kStatusMemoryConfigured, "Valid memory device has been configured by initiator. No sleep state while in this mode",
     -4021},
    {kStatusCompleted, "SPOTA process completed successfully.", 0},
    {3, "Forced exit of SPOTAR service.", -4013},
    {4, "Overall Patch Data CRC failed", -4014},
    {5, "Received patch Length not equal to PATCH_LEN characteristic value", -4015},
    {6, "External Mem Error (Writing to external device failed)", -4016},
    {7, "Internal Mem Error (not enough space for Patch)", -4017},
    {8, "Invalid memory device", -4018},
    {9, "Application error", -4019},
    {kStatusStarted, "SPOTA started for downloading image (SUOTA application)", -4020},
    {17, "Invalid image bank", -4006},
    {18, "Invalid image header", -4007},
    {19, "Invalid image size", -4008},
    {20, "Invalid product header", -4009},
    {21, "Same Image Error", -4010},
    {22, "Failed to read from external memory device", -4011},
};

const StatusEntry* statusEntry(std::int32_t status) {
  for (const auto& entry : kStatuses)
    if (entry.status == status) return &entry;
  return nullptr;
}

bool isProgress(std::int8_t status) {
  return status == 0 || status == kStatusMemoryConfigured || status == kStatusCompleted || status == kStatusStarted;
}

std::string hexNumber(std::uint32_t value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%#*x", width, value);
  return buffer;
}

}  // namespace

// ---------------------------------------------------------------- status table

std::string TbitBluetooth::getErrorMessage(std::int32_t status) {
  const auto* entry = statusEntry(status);
  return entry ? entry->message : "Unknown error";
}

std::int32_t TbitBluetooth::getOtaResultCode(std::uint16_t status) {
  const auto* entry = statusEntry(status);
  return entry ? entry->code : 0;
}

// ---------------------------------------------------------------- image

std::int32_t TbitBluetooth::readImage(const std::filesystem::path& path, std::uintmax_t cap, Bytes& out) {
  // Opened without following a symbolic link and without blocking on a FIFO; only a regular file
  // within the size cap is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return kTbitImageUnreadable;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > cap) {
    ::close(fd);
    return kTbitImageUnreadable;
  }
  Bytes image(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < image.size()) {
    const auto n = ::read(fd, image.data() + got, image.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != image.size()) return kTbitImageUnreadable;
  std::uint8_t checksum = 0;
  for (auto b : image) checksum ^= b;
  image.push_back(checksum);
  if (image.size() < kBlockSize) return kTbitImageTooShort;
  out = std::move(image);
  return kTbitSuccess;
}

// ---------------------------------------------------------------- class operations

void TbitBluetooth::OTA(std::uint32_t, const std::filesystem::path& fileURL, CodeBlock block) {
  platform::MainQueue::runOrPost([fileURL, block = std::move(block)] {
    auto m = sharedManager();
    if (auto code = m->commandRefusal(); code != kTbitSuccess) return internal::refuse(block, code);
    if (m->otaBusy()) {
      m->log("code:-5000");
      return internal::refuse(block, kTbitBusy);
    }
    if (auto code = m->takeImage(fileURL); code != kTbitSuccess) return internal::refuse(block, code);
    m->link_.isConnectOTA = false;
    m->setOtaBlock(block);
    m->update_.command = m->sendUpdateCommand(m->otaCommandBlock());
  });
}

void TbitBluetooth::connectForOTA(std::uint32_t, const std::string& macAddress, const std::filesystem::path& fileURL,
                                  CodeBlock block) {
  platform::MainQueue::runOrPost([macAddress, fileURL, block = std::move(block)] {
    auto m = sharedManager();
    if (auto code = m->connectRefusal(); code != kTbitSuccess) return internal::refuse(block, code);
    if (auto code = m->takeImage(fileURL); code != kTbitSuccess) return internal::refuse(block, code);
    m->setOtaBlock(block);
    m->link_.macAddress = macAddress;
    m->link_.encryptTid = m->getEncryptStr(macAddress);
    m->link_.isConnectOTA = true;
    m->link_.isSearching_only = false;
    m->scanForPeripherals();
    m->starSearchTimer();
  });
}

// ---------------------------------------------------------------- transfer

bool TbitBluetooth::otaBusy() const { return update_.underWay; }

std::int32_t TbitBluetooth::takeImage(const std::filesystem::path& fileURL) {
  Bytes image;
  if (auto code = readImage(fileURL, update_.imageSizeCap, image); code != kTbitSuccess) {
    log("code:" + std::to_string(code));
    return code;
  }
  update_.fileURL = fileURL;
  update_.fileData = std::move(image);
  return kTbitSuccess;
}

void TbitBluetooth::setOtaBlock(CodeBlock block) {
  update_.block = std::move(block);
  update_.underWay = true;
  update_.command = nullptr;
}

// The transfer starts from this callback only, so only from a reply to the update's own
// command: a generic command with command id 1, whose reply completes it as it would an update
// command, starts none (it would send the last image read to a box nobody asked to update).
BikeStateBlock TbitBluetooth::otaCommandBlock() {
  return [weak = weakSelf()](std::shared_ptr<BikeState> reply, std::int32_t code) {
    if (auto self = weak.lock()) self->otaCommandAnswered(reply, code);
  };
}

void TbitBluetooth::otaCommandAnswered(const std::shared_ptr<BikeState>& reply, std::int32_t code) {
  if (!update_.underWay) return;
  if (!reply) {
    // No reply can come any more. The search of a connect for update goes on, as it does for a
    // connect: the host hears the code at once, and the search's end, or a transfer after the
    // box was linked again and accepted, answers last. An update of a box already connected has
    // nothing left to wait for.
    if (link_.isConnectOTA && searchRunning()) return answerOta(code);
    return finishOta(code);
  }
  // A box already connected gets the image whatever it answered; a connect for update only once
  // the box accepted (the reply ended the search), else the search's end answers -2002 or -2004.
  if (!link_.isConnectOTA || code == kTbitSuccess) readyToUpdate();
  if (code != kTbitSuccess) answerOta(code);
}

void TbitBluetooth::answerOta(std::int32_t code) {
  if (!update_.underWay || !update_.block) return;
  auto block = update_.block;  // a host that drops the stack in its callback clears update_.block
  block(code);
}

void TbitBluetooth::finishOta(std::int32_t code) {
  if (update_.statusTimer) platform::MainQueue::shared().cancel(update_.statusTimer);
  update_.statusTimer = 0;
  update_.transferring = false;
  update_.expectedStatus = 0;
  update_.statusCounts = false;
  update_.statusNotifying = false;
  dropWrites(kFirmwareWrites);
  if (code != kTbitSuccess) {
    update_.step = UpdateStep::waiting;
    // What the box still sends about this update must never count for the next one: no status
    // arrives until the next update switches the notifications on again.
    if (update_.notificationsAsked && link_.peripheral && !link_.servicesChanged)
      CharacteristicAccess::notification(*link_.central, TbitUuids::updateService(),
                                         TbitUuids::updateStatusCharacteristic(), *link_.peripheral, false);
    link_.updateStatusNotifying = false;
  }
  update_.notificationsAsked = false;
  auto block = endOta();
  // Nothing of an ended update goes on: its command leaves the queue without answering anyone
  // (with what it still had waiting to be written), and the queue moves on. So an update asked
  // from the callback below starts as on a stack that never saw this one.
  if (auto command = std::exchange(update_.command, nullptr); isQueued(command)) {
    removeCommand(command);
    startNextCommand();
  }
  if (block) block(code);
}

CodeBlock TbitBluetooth::endOta() {
  if (!std::exchange(update_.underWay, false)) return nullptr;
  return std::exchange(update_.block, nullptr);
}

void TbitBluetooth::writeOta(const platform::BleUuid& characteristic, std::uint32_t value) {
  if (!link_.peripheral) return;
  const Bytes bytes{static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF),
                    static_cast<std::uint8_t>((value >> 16) & 0xFF), static_cast<std::uint8_t>(value >> 24)};
  CharacteristicAccess::writeValue(*link_.central, outboxWriter(kFirmwareWrites), TbitUuids::updateService(),
                                   characteristic, *link_.peripheral, bytes, platform::WriteType::withResponse);
  pumpOutbox();
}

void TbitBluetooth::awaitStatus(std::int8_t expected, UpdateStep next) {
  update_.step = UpdateStep::waiting;
  update_.expectedStatus = expected;
  update_.nextStep = next;
  update_.statusCounts = false;
  ++update_.stage;
  startStatusTimer();
}

void TbitBluetooth::countOnceWritten() {
  auto weak = weakSelf();
  whenWritten(kFirmwareWrites, [weak, stage = update_.stage](bool handed) {
    auto self = weak.lock();
    if (handed && self && self->update_.transferring && self->update_.stage == stage)
      self->update_.statusCounts = true;
  });
}

void TbitBluetooth::startStatusTimer() {
  if (update_.statusTimer) platform::MainQueue::shared().cancel(update_.statusTimer);
  auto weak = weakSelf();
  update_.statusTimer = platform::MainQueue::shared().schedule(update_.statusTimeout, [weak] {
    auto self = weak.lock();
    if (!self || self->destroyed_) return;
    self->update_.statusTimer = 0;
    self->log("Instruction timed out");
    self->log("code:-2");
    self->finishOta(kTbitTimeout);
  });
}

void TbitBluetooth::readyToUpdate() {
  if (!link_.peripheral || update_.fileData.size() < kBlockSize) {
    finishOta(link_.peripheral ? kTbitImageTooShort : kTbitDisconnected);
    return;
  }
  update_.blockSize = kBlockSize;
  update_.transferring = true;
  update_.step = UpdateStep::selectMemory;
  update_.notificationsAsked = true;
  // Notifications still on here were left on by an update that succeeded (one that failed
  // switched them off): nothing more of it is to come.
  update_.statusNotifying = link_.updateStatusNotifying;
  if (update_.statusNotifying) {
    update();
    return;
  }
  // The first stage waits until the central confirmed the status notifications on for this
  // update (a status sent before would be lost, and one that arrives before belongs to an
  // update that ended); the status timeout bounds the wait.
  startStatusTimer();
  CharacteristicAccess::notification(*link_.central, TbitUuids::updateService(),
                                     TbitUuids::updateStatusCharacteristic(), *link_.peripheral, true);
}

void TbitBluetooth::updateStatusNotifying(bool enabled) {
  link_.updateStatusNotifying = enabled;
  if (!enabled || !update_.transferring || update_.statusNotifying) return;
  update_.statusNotifying = true;
  if (update_.step == UpdateStep::selectMemory) update();
}

void TbitBluetooth::update() {
  log("*** Next step: " + std::to_string(static_cast<std::int32_t>(update_.step)));
  if (!update_.transferring) return;
  auto& u = update_;
  switch (u.step) {
    case UpdateStep::selectMemory:
      awaitStatus(kStatusStarted, UpdateStep::setPinMap);
      writeOta(TbitUuids::memoryDeviceCharacteristic(), kMemoryTypeExternalSpi);
      countOnceWritten();
      break;
    case UpdateStep::setPinMap:
      u.step = UpdateStep::startImage;
      writeOta(TbitUuids::pinMapCharacteristic(), kPinMap);
      update();
      break;
    case UpdateStep::startImage:
      log("Size: " + std::to_string(u.fileData.size()));
      u.chunkSize = kChunkSize;
      u.blockStartByte = 0;
      u.step = UpdateStep::sendBlockLength;
      update();
      break;
    case UpdateStep::sendBlockLength: {
      log("Sending data: " + hexNumber(u.blockSize, 6));
      u.step = UpdateStep::sendBlock;
      if (link_.peripheral) {
        const Bytes length{static_cast<std::uint8_t>(u.blockSize & 0xFF), static_cast<std::uint8_t>(u.blockSize >> 8)};
        CharacteristicAccess::writeValue(*link_.central, outboxWriter(kFirmwareWrites), TbitUuids::updateService(),
                                         TbitUuids::patchLengthCharacteristic(), *link_.peripheral, length,
                                         platform::WriteType::withResponse);
        pumpOutbox();
      }
      update();
      break;
    }
    case UpdateStep::sendBlock: {
      awaitStatus(kStatusCompleted, UpdateStep::sendBlock);
      const auto total = static_cast<std::int32_t>(u.fileData.size());
      std::int32_t offset = 0;
      while (offset < u.blockSize) {
        if (u.blockSize - offset < u.chunkSize) u.chunkSize = u.blockSize - offset;
        log("Sending bytes " + std::to_string(u.blockStartByte + offset) + " to " +
            std::to_string(u.blockStartByte + offset + u.chunkSize) + " (" + std::to_string(offset) + "/" +
            std::to_string(u.blockSize) + ") of " + std::to_string(total));
        const auto from = static_cast<std::size_t>(u.blockStartByte + offset);
        const auto to = std::min(u.fileData.size(), from + static_cast<std::size_t>(u.chunkSize));
        Bytes chunk(u.fileData.begin() + static_cast<std::ptrdiff_t>(std::min(from, u.fileData.size())),
                    u.fileData.begin() + static_cast<std::ptrdiff_t>(to));
        offset += u.chunkSize;
        if (offset >= u.blockSize) {
          u.blockStartByte += u.blockSize;
          const std::int32_t remaining = total - u.blockStartByte;
          if (remaining <= 0) {
            u.nextStep = UpdateStep::endTransfer;
          } else if (remaining < u.blockSize) {
            u.blockSize = static_cast<std::uint16_t>(remaining);
            u.nextStep = UpdateStep::sendBlockLength;
          }
        }
        if (link_.peripheral && !chunk.empty())
          CharacteristicAccess::writeValue(*link_.central, outboxWriter(kFirmwareWrites), TbitUuids::updateService(),
                                           TbitUuids::patchDataCharacteristic(), *link_.peripheral, chunk,
                                           platform::WriteType::withoutResponse);
      }
      pumpOutbox();
      countOnceWritten();
      break;
    }
    case UpdateStep::endTransfer:
      awaitStatus(kStatusCompleted, UpdateStep::reboot);
      writeOta(TbitUuids::memoryDeviceCharacteristic(), kEndOfTransfer);
      countOnceWritten();
      break;
    case UpdateStep::reboot: {
      log("updateSuccess");
      log("Sending data: " + hexNumber(kReboot, 10));
      writeOta(TbitUuids::memoryDeviceCharacteristic(), kReboot);
      // The host hears 0 once the reboot value went to the central: a host that drops the
      // stack in its callback still gets a rebooted box. A reboot value that never went is no
      // success: dropped by an update that ended meanwhile, that one's outcome stands; dropped
      // with the link (also when the adapter went off), the update ends as at a disconnection.
      auto weak = weakSelf();
      whenWritten(kFirmwareWrites, [weak](bool handed) {
        auto self = weak.lock();
        if (!self || !self->update_.transferring) return;
        self->finishOta(handed ? getOtaResultCode(0) : kTbitDisconnected);
      });
      break;
    }
    case UpdateStep::waiting:
      break;
  }
}

void TbitBluetooth::peripheralDidWriteValueForCharacteristic(const platform::PeripheralId& peripheral,
                                                             const platform::BleUuid&, const platform::BleUuid&,
                                                             const std::optional<Error>& error) {
  if (destroyed_ || link_.peripheral != peripheral) return;
  // A failed control value is not the end of the update: the box may have it all the same, and
  // its status (or the status timeout) decides.
  if (error) log("didWriteValue error:" + error->localizedDescription());
  auto keepAlive = shared_from_this();
  if (outbox_.requestsUnanswered > 0) --outbox_.requestsUnanswered;
  pumpOutbox();
}

void TbitBluetooth::otaStatus(std::int8_t status) {
  log("message " + getErrorMessage(status));
  if (!update_.transferring) return;
  if (!update_.statusNotifying) {
    // Sent before this update's notifications were on: the box still speaks of one that ended.
    log("status ignored: this update's status notifications are not on yet");
    return;
  }
  if (!isProgress(status)) {
    std::int32_t code = getOtaResultCode(static_cast<std::uint16_t>(static_cast<std::uint8_t>(status)));
    if (code == kTbitSuccess) code = kTbitUpdateUnknownStatus;
    finishOta(code);
    return;
  }
  if (update_.expectedStatus != 0 && update_.expectedStatus == status && update_.statusCounts) {
    if (update_.statusTimer) platform::MainQueue::shared().cancel(update_.statusTimer);
    update_.statusTimer = 0;
    update_.step = update_.nextStep;
    update_.expectedStatus = 0;
    update_.statusCounts = false;
    update();
  }
}

}  // namespace mobrix::tbit
