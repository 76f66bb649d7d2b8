/*
 * Parses and formats Bluetooth UUIDs, formats advertisement data, and chooses which Central a
 * caller gets. makeCentral reads the host-installed factory under a mutex, then calls it outside
 * the lock. If the factory yields nothing, the caller gets UnavailableCentral. Without a factory,
 * makeCentral opens the BlueZ system bus, and it falls back to UnavailableCentral only if that
 * does not give an object. UnavailableCentral reports the unsupported state once, asynchronously,
 * to each delegate it is given and ignores every other request.
 */
#include "mobrix/platform/ble_central.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <utility>

#include "mobrix/platform/bluez_central.hpp"
#include "mobrix/platform/main_queue.hpp"

namespace mobrix::platform {

namespace {

// 0000xxxx-0000-1000-8000-00805F9B34FB
constexpr std::uint8_t kBaseUuid[16] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                        0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendHex(std::string& out, std::uint8_t b) {
  // Uses upper-case digits, so toString output is upper case. Advertisement::description uses
  // lower case.
  static const char* digits = "0123456789ABCDEF";
  out.push_back(digits[b >> 4]);
  out.push_back(digits[b & 0x0F]);
}

// A central for hosts that installed no backend: Bluetooth is unsupported here.
class UnavailableCentral final : public Central, public std::enable_shared_from_this<UnavailableCentral> {
 public:
  // The state report is posted rather than called, so it reaches the delegate after setDelegate
  // returns. Weak pointers to both the central and the delegate mean that if either is gone when
  // the queue runs, no report is made. weak_from_this is empty unless the object is owned by a
  // shared_ptr; makeCentral's make_shared provides that owner.
  void setDelegate(std::weak_ptr<CentralDelegate> delegate) override {
    delegate_ = std::move(delegate);
    std::weak_ptr<UnavailableCentral> weakSelf = weak_from_this();
    MainQueue::post([weakSelf] {
      if (auto self = weakSelf.lock()) {
        if (auto d = self->delegate_.lock()) d->centralManagerDidUpdateState(CentralState::unsupported);
      }
    });
  }
  CentralState state() const override { return CentralState::unsupported; }
  void scanForPeripherals(const std::vector<BleUuid>&, bool) override {}
  void stopScan() override {}
  bool isScanning() const override { return false; }
  void connect(const PeripheralId&) override {}
  void cancelPeripheralConnection(const PeripheralId&) override {}
  std::optional<std::string> name(const PeripheralId&) const override { return std::nullopt; }
  void discoverServices(const PeripheralId&) override {}
  void discoverCharacteristics(const PeripheralId&, const BleUuid&) override {}
  std::vector<BleUuid> services(const PeripheralId&) const override { return {}; }
  std::vector<BleUuid> characteristics(const PeripheralId&, const BleUuid&) const override { return {}; }
  std::optional<Bytes> value(const PeripheralId&, const BleUuid&, const BleUuid&) const override {
    return std::nullopt;
  }
  void setNotifyValue(bool, const PeripheralId&, const BleUuid&, const BleUuid&) override {}
  void writeValue(const Bytes&, const PeripheralId&, const BleUuid&, const BleUuid&, WriteType) override {}
  bool canSendWriteWithoutResponse(const PeripheralId&) const override { return true; }
  bool supportsConnectedRSSI() const override { return false; }
  void readRSSI(const PeripheralId&) override {}

 private:
  std::weak_ptr<CentralDelegate> delegate_;
};

std::mutex& factoryMutex() {
  // The mutex is allocated and never freed, so it is never destroyed at exit and a call made
  // during static destruction still finds it.
  static auto* m = new std::mutex;
  return *m;
}

CentralFactory& factorySlot() {
  // The factory slot is allocated and never freed, for the same reason. It starts as an empty
  // CentralFactory, which makeCentral treats as no factory installed.
  static auto* f = new CentralFactory;
  return *f;
}

}  // namespace

BleUuid BleUuid::fromUInt16(std::uint16_t value) {
  // The bytes are stored big-endian, so 0x180D becomes {0x18, 0x0D}.
  return BleUuid(Bytes{static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)});
}

// Two forms are accepted: four hex digits, giving 2 bytes, or the 36-character dashed form, giving
// 16 bytes. Any other length is rejected. Both cases of hex digit are read, and the short form is
// kept short here.
std::optional<BleUuid> BleUuid::fromString(std::string_view text) {
  Bytes out;
  if (text.size() == 4) {
    for (std::size_t i = 0; i < 4; i += 2) {
      int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return BleUuid(std::move(out));
  }
  if (text.size() != 36) return std::nullopt;
  for (std::size_t i = 0; i < 36;) {
    // Dashes must sit exactly at positions 8, 13, 18 and 23.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    // Reading text[i + 1] stays in bounds because each run between dashes has an even length: 8,
    // 4, 4, 4 and 12.
    int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    i += 2;
  }
  return BleUuid(std::move(out));
}

std::string BleUuid::toString() const {
  std::string out;
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    // Dashes are inserted only for a 16-byte UUID. A 2-byte UUID prints as four digits, such as
    // "180D", which fromString reads back.
    if (bytes_.size() == 16 && (i == 4 || i == 6 || i == 8 || i == 10)) out.push_back('-');
    appendHex(out, bytes_[i]);
  }
  return out;
}

Bytes BleUuid::fullBytes() const {
  // Only the 2-byte form is expanded. For example, 0x180D becomes
  // 0000180D-0000-1000-8000-00805F9B34FB. Any other size is returned unchanged.
  if (bytes_.size() != 2) return bytes_;
  Bytes full(std::begin(kBaseUuid), std::end(kBaseUuid));
  full[2] = bytes_[0];
  full[3] = bytes_[1];
  return full;
}

Error centralError(CentralErrorCode code, std::string description) {
  // The code is stored as a number under kCentralErrorDomain, next to the given description.
  return Error(kCentralErrorDomain, static_cast<long long>(code), std::move(description));
}

Bytes Advertisement::manufacturerDataOf(std::uint16_t companyId, const Bytes& data) {
  Bytes out(2 + data.size());
  // The company id comes first, low byte first, so 0x1234 with data {0xAA} gives {0x34, 0x12,
  // 0xAA}.
  out[0] = static_cast<std::uint8_t>(companyId & 0xFF);
  out[1] = static_cast<std::uint8_t>(companyId >> 8);
  std::copy(data.begin(), data.end(), out.begin() + 2);
  return out;
}

std::string Advertisement::description() const {
  // Only present parts are written, each ending in "; ". An advertisement with nothing set prints
  // as "{}".
  std::string out = "{";
  if (localName) out += "kCBAdvDataLocalName = \"" + *localName + "\"; ";
  if (manufacturerData) {
    out += "kCBAdvDataManufacturerData = <";
    for (auto b : *manufacturerData) {
      static const char* digits = "0123456789abcdef";
      out.push_back(digits[b >> 4]);
      out.push_back(digits[b & 0x0F]);
    }
    out += ">; ";
  }
  if (!serviceUuids.empty()) {
    out += "kCBAdvDataServiceUUIDs = (";
    for (std::size_t i = 0; i < serviceUuids.size(); ++i) {
      if (i) out += ", ";
      out += serviceUuids[i].toString();
    }
    out += "); ";
  }
  out += "}";
  return out;
}

void installCentralFactory(CentralFactory factory) {
  std::lock_guard lock(factoryMutex());
  factorySlot() = std::move(factory);
}

std::shared_ptr<Central> makeCentral() {
  CentralFactory factory;
  {
    std::lock_guard lock(factoryMutex());
    factory = factorySlot();
  }
  if (factory) {
    // An installed factory that returns null still yields UnavailableCentral, and BlueZ is not
    // tried in that case.
    if (auto central = factory()) return central;
    return std::make_shared<UnavailableCentral>();
  }
  // Linux's own central when the system bus can be reached (opening it does not wait on the bus:
  // whether bluetoothd and an adapter are there comes as the first state report).
  if (auto bluez = BluezCentral::openSystemBus(); bluez.isObject()) return *bluez.value();
  return std::make_shared<UnavailableCentral>();
}

}  // namespace mobrix::platform
