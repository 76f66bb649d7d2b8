// Characteristic access on a connected Tbit box: finding services and characteristics, writing
// bytes in pieces of at most 20, switching notifications, and the UUID helpers the stack uses.
// The stack (TbitBluetooth) calls these with its central and connected peripheral.
//
// Every write is logged as "send(<label>):<hex>"; the hex goes through redactedPieceText, so the
// connect key never reaches the log. Missing peripherals, services and characteristics are
// logged (where the operation says so) and otherwise ignored. UUIDs match base-aware: a 16-bit
// UUID finds a service or characteristic that the central reports in its 128-bit form.
//
// The write operations come in two forms: one writes to the central at once; the other hands
// each piece to a PieceWriter (the stack's outbox, which waits for the central's flow control)
// and looks services and characteristics up on the central.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "mobrix/platform/ble_central.hpp"

namespace mobrix::tbit {

class CharacteristicAccess {
 public:
  CharacteristicAccess() = delete;

  // Largest piece of one write.
  static constexpr std::size_t kMaxWriteLength = 20;

  // Takes one piece of a write: where it goes, its bytes and type, and the log line to write
  // when the piece goes to the central (empty: none).
  using PieceWriter = std::function<void(const platform::BleUuid& service, const platform::BleUuid& characteristic,
                                         platform::Bytes piece, platform::WriteType type, std::string logLine)>;

  // Writes `data` in pieces of at most 20 bytes with the given type, logging each piece. False
  // (nothing written) when the peripheral (empty id), the service or the characteristic is
  // missing.
  static bool writeValueWithServiceUUID(platform::Central& central, const platform::BleUuid& serviceUUID,
                                        const platform::BleUuid& characteristicUUID,
                                        const platform::PeripheralId& p, std::span<const std::uint8_t> data,
                                        platform::WriteType type, std::string_view description);
  static bool writeValueWithServiceUUID(const platform::Central& central, const PieceWriter& out,
                                        const platform::BleUuid& serviceUUID,
                                        const platform::BleUuid& characteristicUUID,
                                        const platform::PeripheralId& p, std::span<const std::uint8_t> data,
                                        platform::WriteType type, std::string_view description);
  // A frame to the box's write characteristic, without response: short-form service first, the
  // long-form one when that fails. Nothing is reported when both fail.
  static void writeValueWithPeripheral(platform::Central& central, const platform::PeripheralId& p,
                                       std::span<const std::uint8_t> data, std::string_view description);
  static void writeValueWithPeripheral(const platform::Central& central, const PieceWriter& out,
                                       const platform::PeripheralId& p, std::span<const std::uint8_t> data,
                                       std::string_view description);
  // One write of the whole value; logs a missing service or characteristic.
  static void writeValue(platform::Central& central, const platform::BleUuid& serviceUUID,
                         const platform::BleUuid& characteristicUUID, const platform::PeripheralId& p,
                         std::span<const std::uint8_t> data, platform::WriteType type);
  static void writeValue(const platform::Central& central, const PieceWriter& out,
                         const platform::BleUuid& serviceUUID, const platform::BleUuid& characteristicUUID,
                         const platform::PeripheralId& p, std::span<const std::uint8_t> data,
                         platform::WriteType type);
  static void writeValueWithoutResponse(platform::Central& central, const platform::BleUuid& serviceUUID,
                                        const platform::BleUuid& characteristicUUID, const platform::PeripheralId& p,
                                        std::span<const std::uint8_t> data);
  static void writeValue(platform::Central& central, const platform::BleUuid& serviceUUID,
                         const platform::BleUuid& characteristicUUID, const platform::PeripheralId& p,
                         std::span<const std::uint8_t> data);
  // Switches notifications; logs a missing service or characteristic.
  static void notification(platform::Central& central, const platform::BleUuid& serviceUUID,
                           const platform::BleUuid& characteristicUUID, const platform::PeripheralId& p, bool on);

  // The 16-bit UUID whose two bytes are the number, big-endian.
  static platform::BleUuid IntToCBUUID(std::uint16_t value);
  // The number with its two bytes exchanged.
  static std::uint16_t swap(std::uint16_t value);
  // Text form for log lines.
  static std::string CBUUIDToString(const platform::BleUuid& uuid);
  // The first of the peripheral's services (characteristics of a service) that matches.
  static std::optional<platform::BleUuid> findServiceFromUUID(const platform::Central& central,
                                                              const platform::BleUuid& uuid,
                                                              const platform::PeripheralId& p);
  static std::optional<platform::BleUuid> findCharacteristicFromUUID(const platform::Central& central,
                                                                     const platform::BleUuid& uuid,
                                                                     const platform::PeripheralId& p,
                                                                     const platform::BleUuid& service);
  // 1 when the two name the same UUID, else 0. Base-aware: a 16-bit UUID matches its 128-bit
  // form on the Bluetooth base UUID (and nothing else that merely starts with its two bytes).
  static std::int32_t compareCBUUID(const platform::BleUuid& UUID1, const platform::BleUuid& UUID2);
};

}  // namespace mobrix::tbit
