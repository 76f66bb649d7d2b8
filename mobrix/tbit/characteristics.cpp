/*
 * Sends bytes to a peripheral's characteristics and switches their notifications, on top of the
 * platform BLE central. Each operation first resolves the service, then the characteristic inside
 * that service, from the UUIDs the central lists for the peripheral, matching them with
 * compareCBUUID. Write operations hand their bytes to a PieceWriter; the overloads that take a
 * mutable central build one with directTo, which writes at once, while the others let the caller
 * route pieces elsewhere. writeValueWithServiceUUID splits data into pieces of kMaxWriteLength
 * bytes, writeValue sends it whole, and writeValueWithPeripheral tries two service forms in turn.
 */
#include "mobrix/tbit/characteristics.hpp"

#include <algorithm>

#include "mobrix/tbit/tbit_log.hpp"
#include "mobrix/tbit/uuids.hpp"

namespace mobrix::tbit {

namespace {

// Every log line of this file goes through the shared TbitLog object to its file.
void log(const std::string& line) { TbitLog::shareManger().writeLogToFile(line); }

// Writes each piece to the central at once, logging it.
CharacteristicAccess::PieceWriter directTo(platform::Central& central, const platform::PeripheralId& p) {
  // The central is captured by reference and the peripheral id by value, so the returned writer
  // must not be called after the central is gone.
  return [&central, p](const platform::BleUuid& service, const platform::BleUuid& characteristic,
                       platform::Bytes piece, platform::WriteType type, std::string logLine) {
    central.writeValue(piece, p, service, characteristic, type);
    // writeValue passes an empty log line, so its writes reach the central without a log entry.
    if (!logLine.empty()) log(logLine);
  };
}

// Service and characteristic as the peripheral knows them, or nullopt with the log line said.
struct Target {
  platform::BleUuid service;
  platform::BleUuid characteristic;
};

// Unlike the lookups in writeValueWithServiceUUID, this one logs which UUID was missing, naming
// the service and peripheral, before answering nullopt.
std::optional<Target> lookUp(const platform::Central& central, const platform::BleUuid& serviceUUID,
                             const platform::BleUuid& characteristicUUID, const platform::PeripheralId& p) {
  const auto service = CharacteristicAccess::findServiceFromUUID(central, serviceUUID, p);
  if (!service) {
    log("Could not find service with UUID " + CharacteristicAccess::CBUUIDToString(serviceUUID) +
        " on peripheral with UUID " + p + "\n");
    return std::nullopt;
  }
  // The characteristic is searched only among those of the service just found, so the same
  // characteristic UUID under another service is not found.
  const auto characteristic = CharacteristicAccess::findCharacteristicFromUUID(central, characteristicUUID, p, *service);
  if (!characteristic) {
    log("Could not find characteristic with UUID " + CharacteristicAccess::CBUUIDToString(characteristicUUID) +
        " on service with UUID " + CharacteristicAccess::CBUUIDToString(serviceUUID) + " on peripheral with UUID " +
        p + "\n");
    return std::nullopt;
  }
  return Target{*service, *characteristic};
}

}  // namespace

bool CharacteristicAccess::writeValueWithServiceUUID(platform::Central& central, const platform::BleUuid& serviceUUID,
                                                     const platform::BleUuid& characteristicUUID,
                                                     const platform::PeripheralId& p,
                                                     std::span<const std::uint8_t> data, platform::WriteType type,
                                                     std::string_view description) {
  // Same write with the central itself as the piece writer.
  return writeValueWithServiceUUID(central, directTo(central, p), serviceUUID, characteristicUUID, p, data, type,
                                   description);
}

bool CharacteristicAccess::writeValueWithServiceUUID(const platform::Central& central, const PieceWriter& out,
                                                     const platform::BleUuid& serviceUUID,
                                                     const platform::BleUuid& characteristicUUID,
                                                     const platform::PeripheralId& p,
                                                     std::span<const std::uint8_t> data, platform::WriteType type,
                                                     std::string_view description) {
  // An empty peripheral id fails before the central is asked for anything, and nothing is logged.
  if (p.empty()) return false;
  const auto service = findServiceFromUUID(central, serviceUUID, p);
  if (!service) return false;
  const auto characteristic = findCharacteristicFromUUID(central, characteristicUUID, p, *service);
  if (!characteristic) return false;
  const std::string label(description);
  // Up to 20 bytes go as one write; longer data as 20-byte pieces and the tail.
  std::size_t offset = 0;
  // A do-while, so empty data still hands one empty piece to the writer. For 45 bytes the loop
  // runs three times: offsets 0, 20 and 40 with lengths 20, 20 and 5.
  do {
    const std::size_t length = std::min(kMaxWriteLength, data.size() - offset);
    // redactedPieceText is given the whole data with the piece's offset and length, so each log
    // line can describe the piece against the full frame.
    out(*service, *characteristic,
        platform::Bytes(data.begin() + static_cast<std::ptrdiff_t>(offset),
                        data.begin() + static_cast<std::ptrdiff_t>(offset + length)),
        type, "send(" + label + "):" + redactedPieceText(data, offset, length));
    offset += length;
  } while (offset < data.size());
  // True only says every piece was handed to the writer, not that the peripheral received it.
  return true;
}

void CharacteristicAccess::writeValueWithPeripheral(platform::Central& central, const platform::PeripheralId& p,
                                                    std::span<const std::uint8_t> data,
                                                    std::string_view description) {
  writeValueWithPeripheral(central, directTo(central, p), p, data, description);
}

void CharacteristicAccess::writeValueWithPeripheral(const platform::Central& central, const PieceWriter& out,
                                                    const platform::PeripheralId& p,
                                                    std::span<const std::uint8_t> data,
                                                    std::string_view description) {
  const auto characteristic = TbitUuids::writeCharacteristic();
  // The short-form data service is tried first; a true result means the whole frame went there and
  // the long form is never tried.
  if (writeValueWithServiceUUID(central, out, TbitUuids::dataServiceShort(), characteristic, p, data,
                                platform::WriteType::withoutResponse, description)) {
    return;
  }
  // The result is dropped, so a peripheral offering neither service gets nothing and the caller
  // gets no sign of it.
  writeValueWithServiceUUID(central, out, TbitUuids::dataServiceLong(), characteristic, p, data,
                            platform::WriteType::withoutResponse, description);
}

void CharacteristicAccess::writeValue(platform::Central& central, const platform::BleUuid& serviceUUID,
                                      const platform::BleUuid& characteristicUUID, const platform::PeripheralId& p,
                                      std::span<const std::uint8_t> data, platform::WriteType type) {
  writeValue(central, directTo(central, p), serviceUUID, characteristicUUID, p, data, type);
}

void CharacteristicAccess::writeValue(const platform::Central& central, const PieceWriter& out,
                                      const platform::BleUuid& serviceUUID,
                                      const platform::BleUuid& characteristicUUID, const platform::PeripheralId& p,
                                      std::span<const std::uint8_t> data, platform::WriteType type) {
  const auto target = lookUp(central, serviceUUID, characteristicUUID, p);
  if (!target) return;
  // The whole value goes as one piece, with no 20-byte split and no log line.
  out(target->service, target->characteristic, platform::Bytes(data.begin(), data.end()), type, {});
}

void CharacteristicAccess::writeValueWithoutResponse(platform::Central& central, const platform::BleUuid& serviceUUID,
                                                     const platform::BleUuid& characteristicUUID,
                                                     const platform::PeripheralId& p,
                                                     std::span<const std::uint8_t> data) {
  // Shorthand for the pieceless write with WriteType::withoutResponse.
  writeValue(central, serviceUUID, characteristicUUID, p, data, platform::WriteType::withoutResponse);
}

void CharacteristicAccess::writeValue(platform::Central& central, const platform::BleUuid& serviceUUID,
                                      const platform::BleUuid& characteristicUUID, const platform::PeripheralId& p,
                                      std::span<const std::uint8_t> data) {
  // Shorthand for the pieceless write with WriteType::withResponse.
  writeValue(central, serviceUUID, characteristicUUID, p, data, platform::WriteType::withResponse);
}

void CharacteristicAccess::notification(platform::Central& central, const platform::BleUuid& serviceUUID,
                                        const platform::BleUuid& characteristicUUID, const platform::PeripheralId& p,
                                        bool on) {
  const auto target = lookUp(central, serviceUUID, characteristicUUID, p);
  if (!target) return;
  // The resolved service and characteristic, as the central reports them, are what the central is
  // given, not the UUIDs the caller passed.
  central.setNotifyValue(on, p, target->service, target->characteristic);
}

platform::BleUuid CharacteristicAccess::IntToCBUUID(std::uint16_t value) { return platform::BleUuid::fromUInt16(value); }

// Low byte moves up, high byte moves down: 0x1234 becomes 0x3412.
std::uint16_t CharacteristicAccess::swap(std::uint16_t value) {
  return static_cast<std::uint16_t>(((value & 0xFFU) << 8) | (value >> 8));
}

std::string CharacteristicAccess::CBUUIDToString(const platform::BleUuid& uuid) { return uuid.toString(); }

std::optional<platform::BleUuid> CharacteristicAccess::findServiceFromUUID(const platform::Central& central,
                                                                           const platform::BleUuid& uuid,
                                                                           const platform::PeripheralId& p) {
  // An empty peripheral id answers nullopt without asking the central.
  if (p.empty()) return std::nullopt;
  for (const auto& service : central.services(p)) {
    // The central's order decides which service wins when more than one compares equal.
    if (compareCBUUID(service, uuid) == 1) return service;
  }
  return std::nullopt;
}

std::optional<platform::BleUuid> CharacteristicAccess::findCharacteristicFromUUID(const platform::Central& central,
                                                                                  const platform::BleUuid& uuid,
                                                                                  const platform::PeripheralId& p,
                                                                                  const platform::BleUuid& service) {
  if (p.empty()) return std::nullopt;
  for (const auto& characteristic : central.characteristics(p, service)) {
    if (compareCBUUID(characteristic, uuid) == 1) return characteristic;
  }
  return std::nullopt;
}

std::int32_t CharacteristicAccess::compareCBUUID(const platform::BleUuid& UUID1, const platform::BleUuid& UUID2) {
  // The result rests entirely on BleUuid's operator==.
  return UUID1 == UUID2 ? 1 : 0;
}

}  // namespace mobrix::tbit
