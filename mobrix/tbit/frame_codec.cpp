/*
 * Builds request frames from commands and reassembles reply frames from notification values that
 * may split one frame or join several. Each value is appended to one buffer, and a value beginning
 * with the start byte is recorded as a candidate start. settle tries the starts in order, checking
 * the declared length and the payload CRC, passes each good frame to completeFrame and then the
 * caller's handler, and trims the buffer to the earliest start still open. The fields of the last
 * completed frame stay in DeviceData for ACK_Data.
 */
#include "mobrix/tbit/frame_codec.hpp"

#include <algorithm>
#include <string>

#include "mobrix/tbit/tbit_log.hpp"

namespace mobrix::tbit {

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Bytes 4 and 5 are read high byte first: 01 02 declares 258 payload bytes.
std::size_t declaredLength(std::span<const std::uint8_t> header) {
  return (static_cast<std::size_t>(header[4]) << 8) | header[5];
}

// A header the box could have sent: known flags and a payload no longer than any reply.
bool plausibleHeader(std::span<const std::uint8_t> header) {
  return (header[1] & 0xC0U) == 0 && declaredLength(header) <= kMaxReplyPayload;
}

}  // namespace

DeviceData::DeviceData() : bikeState_(std::make_shared<BikeState>()) {}

// The payload is command id, zero, key, item length and item; without data the item is the
// one-byte value, e.g. id 3, key 5, value 1 gives 03 00 05 01 01.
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

// The CRC covers only the payload and precedes it: start byte, request flags, zero, sequence id,
// payload length high then low, CRC high then low, payload.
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

// (size + 1) / 2 is the byte count StrToData will yield, so "abc" counts 2; an empty key passes.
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
  // Writes the key bytes into the caller's command; an empty key yields nullopt here, so the frame
  // then carries command.value instead.
  command.data = DataTool::StrToData(key);
  return commandData(command);
}

Bytes DeviceData::connectOTAcommandDataCommandData(const Command& command, std::string_view /*machineNo*/) {
  return commandData(command);
}

Bytes DeviceData::ACK_Data() const {
  // Echoes bytes 0, 2 and 3 of the last completed frame, adds the ACK flag to the request flags,
  // and zeros length and CRC.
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
  bikeState(payload);
  isACK_ = (frame[1] & kAckFlag) == 0;
  data_ = Bytes(frame.begin(), frame.end());
  isFinished_ = true;
}

void DeviceData::clearCacheData() {
  cacheData_.reset();
  starts_.clear();
}

void DeviceData::setCacheData(std::span<const std::uint8_t> value, const FrameHandler& onFrame) {
  auto& log = TbitLog::shareManger();
  log.writeSystemLog("cacheData ===== " + redactedFrameText(value));
  if (value.empty()) {
    isFinished_ = false;
    return;
  }
  // With no open start, a value must begin a frame: leftover bytes are dropped, and a value not
  // starting with the start byte is discarded whole.
  if (starts_.empty()) {
    cacheData_.reset();
    if (value[0] != kFrameStartByte) {
      log.writeLogToFile("illegal data");
      isFinished_ = false;
      return;
    }
    cacheData_.emplace();
  }
  Bytes& buffer = *cacheData_;
  const std::size_t at = buffer.size();
  buffer.insert(buffer.end(), value.begin(), value.end());
  // Only a value's first byte is recorded as a start, together with where that value ended; a
  // start byte inside a value is found only when a frame ends right before it.
  if (value[0] == kFrameStartByte) starts_.push_back({at, buffer.size()});
  isFinished_ = settle(onFrame);
}

bool DeviceData::settle(const FrameHandler& onFrame) {
  auto& log = TbitLog::shareManger();
  bool finishedAny = false;
  bool changed = true;
  // Each pass handles at most one start and then trims, so the indices are read afresh after every
  // change.
  while (changed && cacheData_) {
    changed = false;
    for (std::size_t i = 0; i < starts_.size(); ++i) {
      const FrameStart start = starts_[i];
      const Bytes& buffer = *cacheData_;
      const std::span<const std::uint8_t> rest(buffer.data() + start.offset, buffer.size() - start.offset);
      if (rest.size() < kFrameHeaderLength) continue;  // its header is still on the way
      // A header completed by later values may begin at a start byte that was really payload, so
      // only such a header must look plausible.
      const bool joinedHeader = start.valueEnd - start.offset < kFrameHeaderLength;
      if (joinedHeader && !plausibleHeader(rest)) {
        log.writeLogToFile("illegal data");
        starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
        break;
      }
      // A declared length of 0x000A makes the frame the header plus 10 bytes.
      const std::size_t frameLength = kFrameHeaderLength + declaredLength(rest);
      if (rest.size() < frameLength) continue;  // its payload is still on the way
      readHeader(rest);
      const auto frame = rest.first(frameLength);
      const std::size_t end = start.offset + frameLength;
      const Bytes crc = DataTool::getRealCrc(frame.subspan(kFrameHeaderLength));
      const bool good = frame[6] == crc[0] && frame[7] == crc[1];
      // A good frame ends every start before its end (older strays and bytes of its own
      // payload); a bad one only its own. What follows a frame may start the next one.
      if (good) {
        std::erase_if(starts_, [end](const FrameStart& s) { return s.offset < end; });
      } else {
        starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(i));
      }
      // A start byte right after the frame becomes a new start, kept in offset order.
      const bool nextStarts = end < buffer.size() && buffer[end] == kFrameStartByte;
      const bool startsThere =
          std::any_of(starts_.begin(), starts_.end(), [end](const FrameStart& s) { return s.offset == end; });
      if (nextStarts && !startsThere) {
        // A frame completes with the newest value, so what follows it lies in that value.
        starts_.insert(std::lower_bound(starts_.begin(), starts_.end(), end,
                                        [](const FrameStart& s, std::size_t o) { return s.offset < o; }),
                       FrameStart{end, buffer.size()});
      } else if (end < buffer.size() && !nextStarts && good) {
        log.writeLogToFile("illegal data");
      }
      if (good) {
        log.writeLogToFile("crc pass");
        // Copied out of the buffer, which the handler may clear (the host may drop the link).
        const Bytes complete(frame.begin(), frame.end());
        completeFrame(complete);
        finishedAny = true;
        if (onFrame) onFrame();
      } else {
        log.writeLogToFile("crc fail");
      }
      changed = true;
      break;
    }
    // The handler may have cleared the buffer.
    if (!cacheData_) break;
    // Drop what no open start needs.
    if (starts_.empty()) {
      cacheData_.reset();
    } else if (const std::size_t first = starts_.front().offset; first > 0) {
      cacheData_->erase(cacheData_->begin(), cacheData_->begin() + static_cast<std::ptrdiff_t>(first));
      for (auto& s : starts_) {
        s.offset -= first;
        s.valueEnd -= first;
      }
    }
  }
  // True when this call completed at least one good frame.
  return finishedAny;
}

}  // namespace mobrix::tbit
