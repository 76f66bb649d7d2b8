// Firmware update of a Tbit box over its update service 0xFEF5 (SUOTA image transfer).
//
// The box is told by a framed command that an update follows; only when it accepts (result 0)
// does the transfer start. The image goes in blocks of 240 bytes, each cut into writes of 20 and
// confirmed by status 2. The host hears exactly one final code: 0 when the transfer completed,
// the box's refusal or error status, -2 when a status does not come within the status timeout,
// -1004 when the link drops, or the image codes when the file cannot be sent at all.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "mobrix/tbit/characteristics.hpp"
#include "mobrix/tbit/data_tool.hpp"
#include "mobrix/tbit/internal/stack_internal.hpp"
#include "mobrix/tbit/tbit_bluetooth.hpp"
#include "mobrix/tbit/tbit_log.hpp"

namespace mobrix::tbit {

namespace {

constexpr std::uint16_t kBlockSize = 240;
constexpr std::int32_t kChunkSize = 20;
constexpr std::uint32_t kMemoryTypeExternalSpi = 0x13000000;
constexpr std::uint32_t kPinMap = 0x05060300;
constexpr std::uint32_t kEndOfTransfer = 0xFE000000;
constexpr std::uint32_t kReboot = 0xFD000000;

std::string hexNumber(std::uint32_t value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%#*x", width, value);
  return buffer;
}

}  // namespace

// ---------------------------------------------------------------- status table

std::string TbitBluetooth::getErrorMessage(std::int32_t status) {
  switch (status) {
    case 1:
      return "Valid memory device has been configured by initiator. No sleep state while in this mode";
    case 2:
      return "SPOTA process completed successfully.";
    case 3:
      return "Forced exit of SPOTAR service.";
    case 4:
      return "Overall Patch Data CRC failed";
    case 5:
      return "Received patch Length not equal to PATCH_LEN characteristic value";
    case 6:
      return "External Mem Error (Writing to external device failed)";
    case 7:
      return "Internal Mem Error (not enough space for Patch)";
    case 8:
      return "Invalid memory device";
    case 9:
      return "Application error";
    case 16:
      return "SPOTA started for downloading image (SUOTA application)";
    case 17:
      return "Invalid image bank";
    case 18:
      return "Invalid image header";
    case 19:
      return "Invalid image size";
    case 20:
      return "Invalid product header";
    case 21:
      return "Same Image Error";
    case 22:
      return "Failed to read from external memory device";
    default:
      return "Unknown error";
  }
}

std::int32_t TbitBluetooth::getOtaResultCode(std::uint16_t status) {
  switch (status) {
    case 1:
      return -4021;
    case 2:
      return 0;
    case 3:
      return -4013;
    case 4:
      return -4014;
    case 5:
      return -4015;
    case 6:
      return -4016;
    case 7:
      return -4017;
    case 8:
      return -4018;
    case 9:
      return -4019;
    case 16:
      return -4020;
    case 17:
      return -4006;
    case 18:
      return -4007;
    case 19:
      return -4008;
    case 20:
      return -4009;
    case 21:
      return -4010;
    case 22:
      return -4011;
    default:
      return 0;
  }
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
  auto m = sharedManager();
  if (auto code = m->commandRefusal(); code != kTbitSuccess) return internal::refuse(block, code);
  if (m->otaBusy()) {
    m->log("code:-5000");
    return internal::refuse(block, kTbitBusy);
  }
  if (auto code = m->takeImage(fileURL); code != kTbitSuccess) return internal::refuse(block, code);
  m->isConnectOTA_ = false;
  m->setOtaBlock(std::move(block));
  std::weak_ptr<TbitBluetooth> weak = m;
  m->sendUpdateCommand([weak](std::shared_ptr<BikeState>, std::int32_t code) {
    if (auto self = weak.lock()) self->otaCommandAnswered(code);
  });
}

void TbitBluetooth::connectForOTA(std::uint32_t, const std::string& macAddress, const std::filesystem::path& fileURL,
                                  CodeBlock block) {
  auto m = sharedManager();
  if (auto code = m->connectRefusal(); code != kTbitSuccess) return internal::refuse(block, code);
  if (auto code = m->takeImage(fileURL); code != kTbitSuccess) return internal::refuse(block, code);
  m->setOtaBlock(std::move(block));
  m->macAddress_ = macAddress;
  m->encryptTid_ = m->getEncryptStr(macAddress);
  m->isConnectOTA_ = true;
  m->isSearching_only_ = false;
  m->scanForPeripherals();
  m->starSearchTimer();
}

// ---------------------------------------------------------------- transfer

bool TbitBluetooth::otaBusy() const { return ota_block_ && !ota_block_->done(); }

std::int32_t TbitBluetooth::takeImage(const std::filesystem::path& fileURL) {
  Bytes image;
  if (auto code = readImage(fileURL, imageSizeCap_, image); code != kTbitSuccess) {
    log("code:" + std::to_string(code));
    return code;
  }
  fileURL_ = fileURL;
  fileData_ = std::move(image);
  return kTbitSuccess;
}

void TbitBluetooth::setOtaBlock(CodeBlock block) {
  ota_block_ = std::make_shared<OnceBikeBlock>([block = std::move(block)](std::shared_ptr<BikeState>, std::int32_t code) {
    if (block) block(code);
  });
}

void TbitBluetooth::otaCommandAnswered(std::int32_t code) {
  if (code == kTbitSuccess) {
    readyToUpdate();
  } else {
    finishOta(code);
  }
}

void TbitBluetooth::finishOta(std::int32_t code) {
  if (otaTimer_) platform::MainQueue::shared().cancel(otaTimer_);
  otaTimer_ = 0;
  otaTransferActive_ = false;
  expectedValue_ = 0;
  if (code != kTbitSuccess) step_ = 0;
  if (ota_block_) (*ota_block_)(nullptr, code);
}

void TbitBluetooth::writeOta(const platform::BleUuid& characteristic, std::uint32_t value) {
  if (!peripheral_) return;
  const Bytes bytes{static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF),
                    static_cast<std::uint8_t>((value >> 16) & 0xFF), static_cast<std::uint8_t>(value >> 24)};
  CharacteristicAccess::writeValue(*centralManager_, internal::updateService(), characteristic, *peripheral_, bytes);
}

void TbitBluetooth::awaitStatus(std::int32_t expected, std::int32_t next) {
  step_ = 0;
  expectedValue_ = expected;
  nextStep_ = next;
  if (otaTimer_) platform::MainQueue::shared().cancel(otaTimer_);
  auto weak = weakSelf();
  otaTimer_ = platform::MainQueue::shared().schedule(otaStatusTimeout_, [weak] {
    auto self = weak.lock();
    if (!self || self->destroyed_) return;
    self->otaTimer_ = 0;
    self->log("Instruction timed out");
    self->log("code:-2");
    self->finishOta(kTbitTimeout);
  });
}

void TbitBluetooth::readyToUpdate() {
  if (!peripheral_ || fileData_.size() < kBlockSize) {
    finishOta(peripheral_ ? kTbitImageTooShort : kTbitDisconnected);
    return;
  }
  blockSize_ = kBlockSize;
  CharacteristicAccess::notification(*centralManager_, internal::updateService(),
                                     internal::updateStatusCharacteristic(), *peripheral_, true);
  otaTransferActive_ = true;
  step_ = 1;
  update();
}

void TbitBluetooth::update() {
  log("*** Next step: " + std::to_string(step_));
  if (!otaTransferActive_) return;
  switch (step_) {
    case 1:
      awaitStatus(16, 2);
      writeOta(internal::memoryDeviceCharacteristic(), kMemoryTypeExternalSpi);
      break;
    case 2:
      step_ = 3;
      writeOta(internal::pinMapCharacteristic(), kPinMap);
      update();
      break;
    case 3:
      log("Size: " + std::to_string(fileData_.size()));
      chunkSize_ = kChunkSize;
      blockStartByte_ = 0;
      step_ = 4;
      update();
      break;
    case 4: {
      log("Sending data: " + hexNumber(blockSize_, 6));
      step_ = 5;
      if (peripheral_) {
        const Bytes length{static_cast<std::uint8_t>(blockSize_ & 0xFF), static_cast<std::uint8_t>(blockSize_ >> 8)};
        CharacteristicAccess::writeValue(*centralManager_, internal::updateService(),
                                         internal::patchLengthCharacteristic(), *peripheral_, length);
      }
      update();
      break;
    }
    case 5: {
      awaitStatus(2, 5);
      const auto total = static_cast<std::int32_t>(fileData_.size());
      std::int32_t offset = 0;
      while (offset < blockSize_) {
        if (blockSize_ - offset < chunkSize_) chunkSize_ = blockSize_ - offset;
        log("Sending bytes " + std::to_string(blockStartByte_ + offset) + " to " +
            std::to_string(blockStartByte_ + offset + chunkSize_) + " (" + std::to_string(offset) + "/" +
            std::to_string(blockSize_) + ") of " + std::to_string(total));
        const auto from = static_cast<std::size_t>(blockStartByte_ + offset);
        const auto to = std::min(fileData_.size(), from + static_cast<std::size_t>(chunkSize_));
        Bytes chunk(fileData_.begin() + static_cast<std::ptrdiff_t>(std::min(from, fileData_.size())),
                    fileData_.begin() + static_cast<std::ptrdiff_t>(to));
        offset += chunkSize_;
        if (offset >= blockSize_) {
          blockStartByte_ += blockSize_;
          const std::int32_t remaining = total - blockStartByte_;
          if (remaining <= 0) {
            nextStep_ = 6;
          } else if (remaining < blockSize_) {
            blockSize_ = static_cast<std::uint16_t>(remaining);
            nextStep_ = 4;
          }
        }
        if (peripheral_ && !chunk.empty())
          CharacteristicAccess::writeValueWithoutResponse(*centralManager_, internal::updateService(),
                                                          internal::patchDataCharacteristic(), *peripheral_, chunk);
      }
      break;
    }
    case 6:
      awaitStatus(2, 7);
      writeOta(internal::memoryDeviceCharacteristic(), kEndOfTransfer);
      break;
    case 7:
      log("updateSuccess");
      finishOta(getOtaResultCode(0));
      if (destroyed_) return;  // the host dropped the stack from its callback
      step_ = 7;
      log("Sending data: " + hexNumber(kReboot, 10));
      writeOta(internal::memoryDeviceCharacteristic(), kReboot);
      break;
    default:
      break;
  }
}

void TbitBluetooth::otaStatus(std::int8_t status) {
  log("message " + getErrorMessage(status));
  if (!otaTransferActive_) return;
  if (status != 0 && status != 1 && status != 2 && status != 16) {
    std::int32_t code = getOtaResultCode(static_cast<std::uint16_t>(static_cast<std::uint8_t>(status)));
    if (code == kTbitSuccess) code = kTbitUpdateUnknownStatus;
    finishOta(code);
    return;
  }
  if (expectedValue_ != 0 && expectedValue_ == status) {
    if (otaTimer_) platform::MainQueue::shared().cancel(otaTimer_);
    otaTimer_ = 0;
    step_ = nextStep_;
    expectedValue_ = 0;
    update();
  }
}

}  // namespace mobrix::tbit
