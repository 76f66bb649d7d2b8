// A virtual Tbit box: the box's side of the Bluetooth protocol, for tests and offline runs.
//
// It advertises its device number, scrambled with its own code, and its versions; reassembles the
// stack's writes with its own small frame decoder (deliberately not the stack's codec); obeys
// commands only once it accepted a connect key on the current link (the update command, which
// the connect-for-update sends first, excepted); answers each request from a per-command script
// with acknowledgement and reply frames; models the firmware-update service; and can inject
// faults. Every answer is scheduled on the main queue, so a test runs it on the manual clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mobrix/platform/ble_central.hpp"

namespace mobrix::sandbox {

using platform::BleUuid;
using platform::Bytes;

class SimulatedCentral;

// UUIDs of the box, written out here so the box does not lean on the stack's tables.
struct BoxUuids {
  static BleUuid dataServiceShort() { return BleUuid::fromUInt16(0xFEF6); }
  static BleUuid dataServiceLong() { return BleUuid::parse("0783b03e-8535-b5a0-7140-a304d2495cb7"); }
  static BleUuid notifyCharacteristic() { return BleUuid::parse("0783b03e-8535-b5a0-7140-a304d2495cb8"); }
  static BleUuid idleCharacteristic() { return BleUuid::parse("0783b03e-8535-b5a0-7140-a304d2495cb9"); }
  static BleUuid writeCharacteristic() { return BleUuid::parse("0783b03e-8535-b5a0-7140-a304d2495cba"); }
  static BleUuid updateService() { return BleUuid::fromUInt16(0xFEF5); }
  static BleUuid memoryDevice() { return BleUuid::parse("8082CAA8-41A6-4021-91C6-56F9B954CC34"); }
  static BleUuid pinMap() { return BleUuid::parse("724249F0-5EC3-4B5F-8804-42345AF08651"); }
  static BleUuid memoryInformation() { return BleUuid::parse("6C53DB25-47A1-45FE-A022-7C92FB334FD4"); }
  static BleUuid patchLength() { return BleUuid::parse("9D84B9A3-000C-49D8-9183-855B673FDA31"); }
  static BleUuid patchData() { return BleUuid::parse("457871E8-D516-4CA1-9116-57D0B17B9CB2"); }
  static BleUuid updateStatus() { return BleUuid::parse("5F78DF94-798C-46F5-990A-B3EB6A065C88"); }
};

// One request frame the box decoded from the stack's writes.
struct BoxRequest {
  std::uint8_t flags = 0;
  std::uint8_t sequenceId = 0;
  std::uint8_t commandId = 0;
  std::uint8_t key = 0;
  Bytes value;        // the item value
  Bytes frame;        // the whole frame as received
  int occurrence = 1; // how many times a request with this sequence id arrived so far
};

// What the box does in answer to a request (or at any moment a test asks).
struct BoxAction {
  enum class Kind { notify, disconnect, powerOff };
  Kind kind = Kind::notify;
  Bytes bytes;                                // one notification value (notify)
  std::chrono::milliseconds delay{20};        // after the request
};
using BoxScript = std::vector<BoxAction>;
using BoxHandler = std::function<BoxScript(const BoxRequest&)>;

// Events of the firmware-update service, for scripting its status answers.
struct OtaEvent {
  enum class Kind { memoryDevice, blockComplete, patchLength } kind = Kind::memoryDevice;
  std::uint32_t value = 0;  // memory-device value, block number (0-based) or patch length
};
// Statuses to notify in answer to an event (empty: silence).
using OtaHandler = std::function<std::vector<std::int8_t>(const OtaEvent&)>;

class VirtualBox : public std::enable_shared_from_this<VirtualBox> {
 public:
  struct Config {
    std::string deviceNumber = "123456789";  // in clear; the box advertises it scrambled
    // The device-number table of the cipher settings the stack runs with: entry j stands for the
    // character with code 42 + j. This one is the compiled-in placeholder table.
    std::string scrambleTable = "0123456789ABCDEF";
    // The connect key the box accepts, as hex text.
    std::string connectKey = "00112233445566778899aabbccddeeff";
    // Whether commands wait for an accepted connect key (tests of the link below the protocol
    // speak single commands without one).
    bool requiresConnectKey = true;
    std::uint8_t hardware = 1;
    std::uint8_t software = 4;
    std::uint16_t statusWord = 0;
    std::string name = "TBIT-BOX";
    int rssi = -60;
    bool longFormDataService = false;  // data service under its 128-bit UUID instead of 0xFEF6
    bool updateService = true;
    // Order in which the data characteristics are reported.
    std::vector<BleUuid> dataCharacteristics = {BoxUuids::notifyCharacteristic(), BoxUuids::idleCharacteristic(),
                                                BoxUuids::writeCharacteristic()};
  };

  explicit VirtualBox(Config config);
  static std::shared_ptr<VirtualBox> make(Config config) { return std::make_shared<VirtualBox>(std::move(config)); }

  const Config& config() const { return config_; }
  Config& mutableConfig() { return config_; }

  // The scrambled device number the box advertises (9 characters).
  std::string advertisedId() const;
  // Manufacturer-specific data as advertised: company identifier 0x01AA (bytes AA 01), then
  // the 12 data bytes. The simulated central reports them apart, as BlueZ does.
  std::uint16_t companyId() const { return 0x01AA; }
  Bytes manufacturerSpecificData() const;
  // The whole manufacturer data, as the stack reads it.
  Bytes manufacturerData() const;

  // ---- frame helpers (the box's own encoder) ----
  static std::uint16_t crc16(const Bytes& bytes);
  static Bytes frame(std::uint8_t flags, std::uint8_t sequenceId, const Bytes& payload, std::uint8_t systemState = 0);
  static Bytes replyFrame(std::uint8_t sequenceId, const Bytes& payload) { return frame(0x02, sequenceId, payload); }
  static Bytes ackFrame(std::uint8_t sequenceId) { return frame(0x12, sequenceId, {}); }
  static Bytes withBadCrc(Bytes frame);
  // A frame as notifications of `size` bytes each (the last one shorter).
  static BoxScript notifications(const Bytes& bytes, std::size_t size = 20,
                                 std::chrono::milliseconds delay = std::chrono::milliseconds(20));
  // A frame whose first notification carries only `headBytes` bytes of the header.
  static BoxScript splitHeader(const Bytes& frame, std::size_t headBytes = 5,
                               std::chrono::milliseconds delay = std::chrono::milliseconds(20));
  static BoxAction disconnect(std::chrono::milliseconds delay = std::chrono::milliseconds(20)) {
    return {BoxAction::Kind::disconnect, {}, delay};
  }
  static BoxAction powerOff(std::chrono::milliseconds delay = std::chrono::milliseconds(20)) {
    return {BoxAction::Kind::powerOff, {}, delay};
  }

  // The default answer to a request: connect accepted (or `connectResult`), lock/unlock/generic
  // result 0, status report, remote commands acknowledged, update accepted.
  BoxScript defaultScript(const BoxRequest& request) const;
  // Replaces the script for one command id (the handler may call defaultScript).
  void on(std::uint8_t commandId, BoxHandler handler) { handlers_[commandId] = std::move(handler); }
  void clearHandlers() { handlers_.clear(); }
  // Every request gets no answer at all.
  void setSilent(bool silent) { silent_ = silent; }
  // Connect reply payload answered by default (05 00 02 01 01 = accepted).
  Bytes connectReplyPayload = {0x05, 0x00, 0x02, 0x01, 0x01};
  // Firmware-update status script; the default answers 16, then 2 per block and 2 at the end.
  void onOta(OtaHandler handler) { otaHandler_ = std::move(handler); }

  // Runs actions now (as if the box decided to), relative to the current time.
  void perform(const BoxScript& script);

  // ---- what the box saw ----
  // Requests it obeyed (and answered, unless silent or scripted otherwise).
  const std::vector<BoxRequest>& requests() const { return requests_; }
  // Requests it ignored because no connect key was accepted on this link.
  int ignoredRequests() const { return ignoredRequests_; }
  bool keyAccepted() const { return keyAccepted_; }
  std::vector<std::uint8_t> acknowledgements() const { return acks_; }  // sequence ids of acks received
  int decodeErrors() const { return decodeErrors_; }
  const Bytes& image() const { return image_; }                       // patch data received
  const std::vector<std::uint32_t>& memoryDeviceWrites() const { return memoryDeviceWrites_; }
  const std::vector<std::uint32_t>& pinMapWrites() const { return pinMapWrites_; }
  const std::vector<std::uint16_t>& patchLengthWrites() const { return patchLengthWrites_; }
  bool rebooted() const { return rebooted_; }

  // ---- called by the simulated central ----
  void attach(SimulatedCentral* central, platform::PeripheralId id);
  void connected();
  void disconnected();
  void receiveWrite(const BleUuid& service, const BleUuid& characteristic, const Bytes& value);
  std::vector<BleUuid> services() const;
  std::vector<BleUuid> characteristics(const BleUuid& service) const;

 private:
  void handleFrame(const Bytes& frame);
  void handleOta(const BleUuid& characteristic, const Bytes& value);
  void otaAnswer(const OtaEvent& event);
  std::vector<std::int8_t> defaultOta(const OtaEvent& event) const;

  Config config_;
  SimulatedCentral* central_ = nullptr;
  platform::PeripheralId id_;
  std::map<std::uint8_t, BoxHandler> handlers_;
  OtaHandler otaHandler_;
  bool silent_ = false;
  bool keyAccepted_ = false;
  int ignoredRequests_ = 0;
  Bytes buffer_;
  std::vector<BoxRequest> requests_;
  std::map<std::uint8_t, int> occurrences_;
  std::vector<std::uint8_t> acks_;
  int decodeErrors_ = 0;
  // firmware update
  Bytes image_;
  std::size_t blockLength_ = 0;
  std::size_t blockReceived_ = 0;
  std::uint32_t blocks_ = 0;
  std::vector<std::uint32_t> memoryDeviceWrites_;
  std::vector<std::uint32_t> pinMapWrites_;
  std::vector<std::uint16_t> patchLengthWrites_;
  bool rebooted_ = false;
};

}  // namespace mobrix::sandbox
