#include "mobrix/tbit/frame_codec.hpp"

#include <string>

#include "mobrix/tbit/tbit_log.hpp"

namespace mobrix::tbit {

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// True when `value` is exactly one frame: start byte, declared length and CRC all agree.
bool isWholeFrame(std::span<const std::uint8_t> value) {
  if (value.size() < kFrameHeaderLength || value[0] != kFrameStartByte) return false;
  const std::size_t declared = (static_cast<std::size_t>(value[4]) << 8) | value[5];
  if (declared != value.size() - kFrameHeaderLength) return false;
  const Bytes crc = DataTool::getRealCrc(value.subspan(kFrameHeaderLength));
  return value[6] == crc[0] && value[7] == crc[1];
}

}  // namespace

DeviceData::DeviceData() : bikeState_(std::make_shared<BikeState>()) {}

Bytes DeviceData::command(const Command& command) {
  Bytes payload;
  const std::size_t itemLength = command.data ? command.data->size() : 1;
  payload.reserve(4 + itemLength);
  payload.push_back(static_cast<std::uint8_t>(command.commandId & 0xFFU));
  payload.push_back(0x00);
  payload.push_back(static_cast<std::uint8_t>(command.key & 0xFFU));
  if (command.data) {
    payload.push_back(static_cast<std::uint8_t>(command.data->size() & 0xFFU));
    payload.insert(payload.end(), command.data->begin(), command.data->end());
  } else {
    payload.push_back(0x01);
    payload.push_back(static_cast<std::uint8_t>(command.value & 0xFFU));
  }
  return payload;
}

Bytes DeviceData::commandData(const Command& command) {
  const Bytes payload = DeviceData::command(command);
  const Bytes crc = DataTool::getRealCrc(payload);
  Bytes frame;
  frame.reserve(kFrameHeaderLength + payload.size());
  frame.push_back(kFrameStartByte);
  frame.push_back(kRequestFlags);
  frame.push_back(0x00);
  frame.push_back(static_cast<std::uint8_t>(command.sequenceId & 0xFFU));
  frame.push_back(static_cast<std::uint8_t>((payload.size() >> 8) & 0xFFU));
  frame.push_back(static_cast<std::uint8_t>(payload.size() & 0xFFU));
  frame.insert(frame.end(), crc.begin(), crc.end());
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

std::int32_t DeviceData::checkConnectKey(std::string_view key) {
  // The item length is one byte: a longer key would wrap it and corrupt the frame.
  if ((key.size() + 1) / 2 > kMaxConnectKeyBytes) return kConnectKeyRefusedCode;
  for (char c : key) {
    if (!isHexDigit(c)) return kConnectKeyRefusedCode;
  }
  return 0;
}

std::optional<Bytes> DeviceData::connectCommandData(Command& command, std::string_view key) {
  if (checkConnectKey(key) != 0) return std::nullopt;
  command.data = DataTool::StrToData(key);
  return commandData(command);
}

Bytes DeviceData::connectOTAcommandDataCommandData(const Command& command, std::string_view /*machineNo*/) {
  return commandData(command);
}

Bytes DeviceData::ACK_Data() const {
  if (!data_ || data_->size() < 4) return {};
  return Bytes{(*data_)[0], static_cast<std::uint8_t>(kRequestFlags | kAckFlag), (*data_)[2], (*data_)[3], 0, 0, 0, 0};
}

void DeviceData::readHeader(std::span<const std::uint8_t> frame) {
  version_ = frame[1] & 0x0FU;
  isError_ = (frame[1] & kErrorFlag) != 0;
  auto& log = TbitLog::shareManger();
  log.writeSystemLog("=========versionData " + DataTool::DataToStr(frame.subspan(1, 1)));
  log.writeSystemLog("=========version " + std::to_string(version_));
}

void DeviceData::completeFrame(std::span<const std::uint8_t> frame) {
  const auto payload = frame.subspan(kFrameHeaderLength);
  bikeState_->systemStateArray = systemState(frame.subspan(2, 1));
  sequenceId_ = frame[3];
  commandKey_ = 0;
  errorCode_ = 0;
  // A reply that sets no result dictionary must not hand out the one of an earlier reply.
  bikeState_->valueDic.clear();
  bikeState(payload);
  isACK_ = (frame[1] & kAckFlag) == 0;
  data_ = Bytes(frame.begin(), frame.end());
  isFinished_ = true;
}

void DeviceData::setCacheData(std::span<const std::uint8_t> value, const FrameHandler& onFrame) {
  auto& log = TbitLog::shareManger();
  log.writeSystemLog("cacheData ===== " + redactedFrameText(value));
  if (value.empty()) {
    isFinished_ = false;
    return;
  }

  Bytes buffer;
  if (cacheData_ && !cacheData_->empty() && isWholeFrame(value)) {
    // A complete, checked frame on its own: the held fragment is left over from a frame whose
    // rest never came (a lost notification, an earlier link). Dropping it keeps it from
    // swallowing this reply and every later one.
    log.writeLogToFile("illegal data");
    cacheData_.reset();
  }
  if (cacheData_ && !cacheData_->empty()) {
    buffer = std::move(*cacheData_);
    buffer.insert(buffer.end(), value.begin(), value.end());
  } else {
    buffer.assign(value.begin(), value.end());
  }
  cacheData_.reset();

  bool finishedAny = false;
  std::size_t pos = 0;
  while (pos < buffer.size()) {
    const std::span<const std::uint8_t> rest(buffer.data() + pos, buffer.size() - pos);
    if (rest[0] != kFrameStartByte) {
      log.writeLogToFile("illegal data");
      break;
    }
    if (rest.size() < kFrameHeaderLength) {
      // The header itself is split: hold its start for the next value.
      cacheData_ = Bytes(rest.begin(), rest.end());
      break;
    }
    readHeader(rest);
    const std::size_t declared = (static_cast<std::size_t>(rest[4]) << 8) | rest[5];
    const std::size_t frameLength = kFrameHeaderLength + declared;
    if (rest.size() < frameLength) {
      cacheData_ = Bytes(rest.begin(), rest.end());
      break;
    }
    const auto frame = rest.first(frameLength);
    const Bytes crc = DataTool::getRealCrc(frame.subspan(kFrameHeaderLength));
    if (frame[6] == crc[0] && frame[7] == crc[1]) {
      log.writeLogToFile("crc pass");
      completeFrame(frame);
      finishedAny = true;
      if (onFrame) onFrame();
    } else {
      log.writeLogToFile("crc fail");
    }
    pos += frameLength;
  }
  isFinished_ = finishedAny;
}

}  // namespace mobrix::tbit
