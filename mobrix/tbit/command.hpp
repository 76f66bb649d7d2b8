// A command to a Tbit box as it waits in the stack's queue, with the command ids and the fixed
// sequence ids of each kind of command. The frame codec (frame_codec.hpp) frames it; the queue
// owns and drives it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "mobrix/tbit/bytes.hpp"
#include "mobrix/tbit/status_records.hpp"

namespace mobrix::tbit {

// Command ids (payload byte 0 of a request).
inline constexpr std::uint32_t COM_UPDATE = 1;
inline constexpr std::uint32_t COM_CONNECT = 2;
inline constexpr std::uint32_t COM_SET = 3;
inline constexpr std::uint32_t COM_CHECK = 4;
inline constexpr std::uint32_t COM_REMOTE = 0xFC;

// Sequence ids: one fixed value per kind of command.
inline constexpr std::uint32_t Connect_sequenceId = 10;
inline constexpr std::uint32_t Unlock_sequenceId = 11;
inline constexpr std::uint32_t Lock_sequenceId = 12;
inline constexpr std::uint32_t GetStatus_sequenceId = 13;
inline constexpr std::uint32_t DisConnect_sequenceId = 14;
inline constexpr std::uint32_t Reboot_sequenceId = 15;
inline constexpr std::uint32_t Reset_sequenceId = 16;
inline constexpr std::uint32_t Update_sequenceId = 17;
inline constexpr std::uint32_t Control_sequenceId = 18;

// Result callback of a command: the status record (nullptr when the failure carries none) and
// the result code (0 success, negative failure).
using BikeStateBlock = std::function<void(std::shared_ptr<BikeState>, std::int32_t)>;

// Where a command stands in its send cycle.
enum class CommandPhase {
  queued,   // waits for its turn; not written yet
  sending,  // in flight: written repeatCount times, written again until answered or timed out
  closed,   // written for the last time: the box flagged an error, so its next cycle step times
            // it out with -2 instead of writing it again
};

struct Command {
  bool isSuccess = false;
  bool isReturn = false;
  std::uint32_t sequenceId = 0;
  std::uint32_t commandId = 0;
  std::uint32_t key = 0;
  std::uint32_t value = 0;
  // Before framing: the item value bytes, when the command has any. After framing: the frame.
  std::optional<Bytes> data;
  // Writes made so far.
  std::int64_t repeatCount = 0;
  CommandPhase phase = CommandPhase::queued;
  std::string name;
  BikeStateBlock commandBlock;

  Command() = default;
  Command(std::uint32_t commandId_, std::uint32_t key_, std::uint32_t value_, std::optional<Bytes> data_,
          std::uint32_t sequenceId_, std::string name_, BikeStateBlock bikeBlock)
      : sequenceId(sequenceId_),
        commandId(commandId_),
        key(key_),
        value(value_),
        data(std::move(data_)),
        name(std::move(name_)),
        commandBlock(std::move(bikeBlock)) {}
};

}  // namespace mobrix::tbit
