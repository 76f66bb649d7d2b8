// The frame codec of the Tbit Bluetooth stack (`DeviceData`): builds request and acknowledgement
// frames, reassembles reply frames from notification values, checks them and hands each good
// payload to the status report parser, which fills the one status record of the stack.
//
// Frame (both directions, numbers big-endian):
//   0 start byte 0xAA | 1 flags | 2 system state | 3 sequence id | 4-5 payload length n |
//   6-7 CRC-16/X-25 of the payload | 8.. payload (n bytes)
// Request flags are 0x02; in a received frame bits 0-3 are the protocol version, bit 4 (0x10)
// marks an acknowledgement frame (no acknowledgement wanted) and bit 5 (0x20) the error flag.
// Request payload: command id, 0x00, item key, item length m, m value bytes.
//
// Reassembly (setCacheData): every non-empty notification value may be handed over, even a
// single byte. A frame may start where a value starts with 0xAA, or where a frame ends and the
// next byte is 0xAA; bytes that cannot start a frame where one must start are dropped ("illegal
// data"). Each possible start is followed until its header and the announced payload have
// arrived, however the box split them:
// - several frames in one value are each checked and handed on;
// - a start whose frame completes with a good CRC ends every older start still open (strays
//   left over from frames whose rest never came), so one stray fragment never blocks a later
//   reply; a bad CRC ends only its own start;
// - a start whose header had to be joined from more than one value is given up when that
//   header is implausible (a declared payload over kMaxReplyPayload, or flags bits 6-7 set):
//   so a first value of 5 bytes starting with 0xAA, followed by a value of 20 bytes starting
//   with 0xAA, has the second taken as a new frame;
// - clearCacheData() drops everything held (the link it came from is gone).

// Per frame: because one value can complete more than one frame, pass an `onFrame` handler to
// setCacheData(); it runs synchronously after each good frame, while the result fields
// (isFinished, isACK, isError, sequenceId, errorCode, commandKey, data, bikeState) describe that
// frame. Do all per-reply work (dispatch, acknowledgement) inside it.
//
// Connect keys: a connect key must be hexadecimal text of at most 255 bytes (510 digits). Any
// other key is refused before anything is framed, with the result code kConnectKeyRefusedCode
// (checkConnectKey); connectCommandData() then answers nullopt.
//
// Threading: main queue only, like the rest of the stack; no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "mobrix/tbit/bytes.hpp"
#include "mobrix/tbit/command.hpp"
#include "mobrix/tbit/crc16.hpp"
#include "mobrix/tbit/data_tool.hpp"
#include "mobrix/tbit/status_parser.hpp"
#include "mobrix/tbit/status_records.hpp"

namespace mobrix::tbit {

// Result code of a connect whose key is not hexadecimal text or longer than 255 bytes. Refused
// at once, before any scan or frame.
inline constexpr std::int32_t kConnectKeyRefusedCode = -8005;

inline constexpr std::uint8_t kFrameStartByte = 0xAA;
inline constexpr std::uint8_t kRequestFlags = 0x02;
inline constexpr std::uint8_t kAckFlag = 0x10;
inline constexpr std::uint8_t kErrorFlag = 0x20;
inline constexpr std::size_t kFrameHeaderLength = 8;
inline constexpr std::size_t kMaxConnectKeyBytes = 255;
// Longest reply payload the box sends with room to spare (its longest, a connect reply with
// every item or the combined status of the 207 family, stays under 100 bytes). A joined header
// announcing more is not a header; 0xAA as a length byte (170 and up) never passes.
inline constexpr std::size_t kMaxReplyPayload = 128;

class DeviceData {
 public:
  using FrameHandler = std::function<void()>;

  // A new codec with a new, empty status record.
  DeviceData();

  // ---- requests ----
  // The request payload of the command.
  static Bytes command(const Command& command);
  // The whole request frame: header with the command's sequence id, then the payload.
  static Bytes commandData(const Command& command);
  // 0 when `key` may be sent as a connect key (hex digits only, at most 255 bytes; the empty key
  // is allowed and sends the value byte 0), else kConnectKeyRefusedCode.
  static std::int32_t checkConnectKey(std::string_view key);
  // Sets the command's data to the key's bytes and answers its frame; nullopt (command
  // untouched) when checkConnectKey refuses the key.
  static std::optional<Bytes> connectCommandData(Command& command, std::string_view key);
  // The frame of the connect-for-update command; the device number is not sent.
  static Bytes connectOTAcommandDataCommandData(const Command& command, std::string_view machineNo);
  // Acknowledgement of the frame in data(): AA 12, its system-state byte and sequence id, then
  // four zero bytes. Empty when no frame has been received yet.
  Bytes ACK_Data() const;

  // ---- reassembly ----
  // Feeds one notification value (see the header comment).
  void setCacheData(std::span<const std::uint8_t> value, const FrameHandler& onFrame = nullptr);
  // The bytes held for frames under way (from the oldest open start); nullopt when none is.
  const std::optional<Bytes>& cacheData() const { return cacheData_; }
  // Drops every partial frame: the link it came from is gone.
  void clearCacheData();

  // ---- status report parsing (status_parser.cpp) ----
  // Walks a reply payload: sets commandKey, errorCode, possibly isError/sequenceId, and the
  // status record.
  void bikeState(std::span<const std::uint8_t> payload);

  // ---- status field decoders (status_decoders.cpp) ----
  // The header's system-state byte as the flag list of the project type's family; for the 207
  // family also sets ctrState, charging and kickStand of the record's controller.
  std::vector<std::int32_t> systemState(std::span<const std::uint8_t> byte);
  // 8 bit flags, bit 0 first (a ninth 0 for the 207 family).
  std::vector<std::int32_t> errorCode(std::span<const std::uint8_t> byte) const;
  // 8 bit flags, bit 0 first.
  std::vector<std::int32_t> controllerError(std::span<const std::uint8_t> byte) const;
  // A coordinate in degrees (whole degrees for the 207 family); 0.0 for fewer than 4 bytes.
  double location(std::span<const std::uint8_t> bytes) const;
  // The minutes part of a coordinate, rounded down to four decimals; 0.0 for fewer than 4 bytes.
  double location_minute(std::span<const std::uint8_t> bytes) const;

  // ---- fields ----
  bool isFinished() const { return isFinished_; }
  void setIsFinished(bool v) { isFinished_ = v; }
  bool isACK() const { return isACK_; }
  void setIsACK(bool v) { isACK_ = v; }
  bool isError() const { return isError_; }
  void setIsError(bool v) { isError_ = v; }
  std::int32_t projectType() const { return projectType_; }
  void setProjectType(std::int32_t v) { projectType_ = v; }
  std::uint32_t hardWare() const { return hardWare_; }
  void setHardWare(std::uint32_t v) { hardWare_ = v; }
  std::uint32_t softWare() const { return softWare_; }
  void setSoftWare(std::uint32_t v) { softWare_ = v; }
  std::uint32_t sequenceId() const { return sequenceId_; }
  void setSequenceId(std::uint32_t v) { sequenceId_ = v; }
  std::uint32_t version() const { return version_; }
  void setVersion(std::uint32_t v) { version_ = v; }
  std::int32_t errorCode() const { return errorCode_; }
  void setErrorCode(std::int32_t v) { errorCode_ = v; }
  std::uint32_t commandKey() const { return commandKey_; }
  void setCommandKey(std::uint32_t v) { commandKey_ = v; }
  // Copy of the last good frame, header included.
  const std::optional<Bytes>& data() const { return data_; }
  void setData(std::optional<Bytes> v) { data_ = std::move(v); }
  // The one status record; never replaced.
  const std::shared_ptr<BikeState>& bikeState() const { return bikeState_; }

 private:
  // Where a frame may start in cacheData_, and where the value it started in ends.
  struct FrameStart {
    std::size_t offset;
    std::size_t valueEnd;
  };
  void completeFrame(std::span<const std::uint8_t> frame);
  void readHeader(std::span<const std::uint8_t> frame);
  // Settles every start that can be settled; true when a frame was handed on.
  bool settle(const FrameHandler& onFrame);

  bool isFinished_ = false;
  bool isACK_ = false;
  bool isError_ = false;
  std::int32_t projectType_ = 0;
  std::uint32_t hardWare_ = 0;
  std::uint32_t softWare_ = 0;
  std::uint32_t sequenceId_ = 0;
  std::uint32_t version_ = 0;
  std::int32_t errorCode_ = 0;
  std::uint32_t commandKey_ = 0;
  std::optional<Bytes> cacheData_;
  std::vector<FrameStart> starts_;
  std::optional<Bytes> data_;
  std::shared_ptr<BikeState> bikeState_;
};

}  // namespace mobrix::tbit
