/*
 * Simulates a BLE box peripheral for tests. It builds its advertisement bytes, reassembles frames
 * written by the app into requests, and checks each frame's CRC and the connect key. It answers
 * with scripts of timed notifications, link drops or power-off, sent through an attached
 * SimulatedCentral. Writes to the update service take a separate path that collects an image in
 * blocks and answers with one-byte status notifications. The reassembly buffer and key acceptance
 * reset on connected() and disconnected(), while recorded requests, acks and OTA writes accumulate
 * for inspection; until attach() runs, perform() and otaAnswer() send nothing.
 */
#include "mobrix/sandbox/virtual_box.hpp"

#include <algorithm>
#include <utility>

#include "mobrix/sandbox/simulated_central.hpp"

namespace mobrix::sandbox {

namespace {

// Characters outside 0-9, a-f and A-F count as 0 rather than failing, so a malformed key or id
// still decodes to bytes.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Reads two characters per byte, high nibble first; a trailing odd character is dropped, so "abc"
// gives {0xab} and an odd one-character string gives no bytes.
Bytes bytesOfHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(hexValue(hex[i]) << 4 | hexValue(hex[i + 1])));
  return out;
}

const Bytes kConnectAccepted = {0x05, 0x00, 0x02, 0x01, 0x01};
const Bytes kConnectRefused = {0x05, 0x00, 0x02, 0x01, 0x00};

// Uses at most the first four bytes, least significant first, and ignores the rest; {0x00, 0x00,
// 0x00, 0x13} gives 0x13000000, and shorter input leaves the high bytes zero.
std::uint32_t littleEndian(const Bytes& v) {
  std::uint32_t out = 0;
  for (std::size_t i = 0; i < v.size() && i < 4; ++i) out |= static_cast<std::uint32_t>(v[i]) << (8 * i);
  return out;
}

}  // namespace

VirtualBox::VirtualBox(Config config) : config_(std::move(config)) {}

std::string VirtualBox::advertisedId() const {
  std::string out;
  for (char c : config_.deviceNumber) {
    // Each character indexes the table at its code minus 42, so '0' (48) reads entry 6; any
    // character below 42 or past the table's end makes the whole id empty rather than partial.
    const int index = static_cast<unsigned char>(c) - 42;
    if (index < 0 || index >= static_cast<int>(config_.scrambleTable.size())) return {};
    const char scrambled = config_.scrambleTable[static_cast<std::size_t>(index)];
    // Only A-F are folded to lower case, so the id matches the lower-case hex digits appended
    // after it.
    out.push_back(scrambled >= 'A' && scrambled <= 'F' ? static_cast<char>(scrambled - 'A' + 'a') : scrambled);
  }
  return out;
}

Bytes VirtualBox::manufacturerSpecificData() const {
  // Hex text of the data: <9-character id> "0" "0000" <hw> <sw> "00" <status word>.
  std::string hex = advertisedId();
  while (hex.size() < 9) hex.push_back('0');
  // Padding then truncation pins the id to exactly 9 hex digits, so an empty id becomes nine zeros
  // and the full text is always 24 digits, giving 12 bytes.
  hex.resize(9);
  hex += "0";  // low half of the fifth byte
  hex += "0000";
  // Writes the low 8 bits of v as two lower-case hex digits; hardware 0x1A gives "1a".
  auto two = [](unsigned v) {
    static const char* d = "0123456789abcdef";
    return std::string{d[(v >> 4) & 0xF], d[v & 0xF]};
  };
  // The status word goes high byte first, so 0x1234 appears as "1234".
  hex += two(config_.hardware) + two(config_.software) + "00" + two(config_.statusWord >> 8) +
         two(config_.statusWord & 0xFF);
  return bytesOfHex(hex);
}

Bytes VirtualBox::manufacturerData() const {
  return platform::Advertisement::manufacturerDataOf(companyId(), manufacturerSpecificData());
}

std::uint16_t VirtualBox::crc16(const Bytes& bytes) {
  // CRC-16/X-25, bit by bit.
  if (bytes.empty()) return 0;
  // The register starts at 0xFFFF, takes each byte low bit first with the reflected polynomial
  // 0x8408, and is inverted on return; an empty payload returns 0 without running it, and frame()
  // and handleFrame() both use this same value.
  std::uint16_t crc = 0xFFFF;
  for (auto b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
  }
  return static_cast<std::uint16_t>(crc ^ 0xFFFF);
}

// Layout is 0xAA, flags, system state, sequence id, then payload length and CRC each high byte
// first, then the payload; a 5-byte payload gives a 13-byte frame with bytes 4 and 5 equal to 0x00
// and 0x05, the same layout receiveWrite() and handleFrame() parse.
Bytes VirtualBox::frame(std::uint8_t flags, std::uint8_t sequenceId, const Bytes& payload, std::uint8_t systemState) {
  auto crc = crc16(payload);
  // Sized once and filled in place: g++ 12 at -O3 warns falsely on inserting into a vector made
  // from an initializer list.
  Bytes out(8 + payload.size());
  out[0] = 0xAA;
  out[1] = flags;
  out[2] = systemState;
  out[3] = sequenceId;
  out[4] = static_cast<std::uint8_t>(payload.size() >> 8);
  out[5] = static_cast<std::uint8_t>(payload.size() & 0xFF);
  out[6] = static_cast<std::uint8_t>(crc >> 8);
  out[7] = static_cast<std::uint8_t>(crc & 0xFF);
  std::copy(payload.begin(), payload.end(), out.begin() + 8);
  return out;
}

// The mask is nonzero, so the low CRC byte always changes and the check then fails; frames shorter
// than the 8-byte header come back unchanged.
Bytes VirtualBox::withBadCrc(Bytes frame) {
  if (frame.size() >= 8) frame[7] ^= 0x5A;
  return frame;
}

// Cuts the bytes into consecutive chunks of at most size bytes, each with the same delay; 45 bytes
// at size 20 give 20, 20 and 5, and empty input gives an empty script.
BoxScript VirtualBox::notifications(const Bytes& bytes, std::size_t size, std::chrono::milliseconds delay) {
  BoxScript script;
  for (std::size_t i = 0; i < bytes.size(); i += size) {
    auto end = std::min(bytes.size(), i + size);
    script.push_back({BoxAction::Kind::notify, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                                                     bytes.begin() + static_cast<std::ptrdiff_t>(end)),
                      delay});
  }
  return script;
}

// The first headBytes go out alone and the rest in 20-byte chunks, so the header arrives split;
// headBytes must not exceed the frame size.
BoxScript VirtualBox::splitHeader(const Bytes& frame, std::size_t headBytes, std::chrono::milliseconds delay) {
  BoxScript script;
  script.push_back({BoxAction::Kind::notify, Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(headBytes)),
                    delay});
  Bytes rest(frame.begin() + static_cast<std::ptrdiff_t>(headBytes), frame.end());
  for (auto& a : notifications(rest, 20, delay)) script.push_back(std::move(a));
  return script;
}

// Used when no handler is registered for the command; unknown commands get the 0x03 reply shape,
// echoing the request key with its high bit set.
BoxScript VirtualBox::defaultScript(const BoxRequest& r) const {
  switch (r.commandId) {
    case 0x02:
      // The reply depends on the key matching the decoded config key and on connectReplyPayload,
      // which handleFrame() also reads when setting keyAccepted_.
      return notifications(replyFrame(r.sequenceId, r.value == bytesOfHex(config_.connectKey) ? connectReplyPayload
                                                                                               : kConnectRefused));
    case 0x03:
      return notifications(replyFrame(r.sequenceId, {0x03, 0x00, static_cast<std::uint8_t>(r.key | 0x80), 0x01, 0x00}));
    case 0x04: {
      // Combined status: position (30 and 23.5 degrees), 2 unread bytes, GSM 5, GPS 9, BAT 2,
      // battery 75.
      // Header (command, key 0x85, value length 15) and value in one literal: g++ 12 at -O2 warns
      // falsely on appending one small vector to another.
      return notifications(replyFrame(r.sequenceId, {0x04, 0x00, 0x85, 0x0F,  //
                                                      0x03, 0x37, 0xF9, 0x80, 0x02, 0x85, 0x72, 0x60, 0x00,
                                                      0x00, 0x05, 0x09, 0x02, 0x00, 0x4B}));
    }
    case 0xFC:
      return notifications(ackFrame(r.sequenceId));
    case 0x01:
      return notifications(replyFrame(r.sequenceId, {0x01, 0x00, 0x02, 0x01, 0x00}));
    default:
      return notifications(replyFrame(r.sequenceId, {0x03, 0x00, static_cast<std::uint8_t>(r.key | 0x80), 0x01, 0x00}));
  }
}

void VirtualBox::attach(SimulatedCentral* central, platform::PeripheralId id) {
  central_ = central;
  id_ = std::move(id);
}

// A new link starts with an empty buffer and no accepted key, so a fresh connect command is needed
// before gated requests are answered.
void VirtualBox::connected() {
  buffer_.clear();
  keyAccepted_ = false;
}

// Clearing here drops a half-received frame so it cannot prefix the next link's bytes.
void VirtualBox::disconnected() {
  buffer_.clear();
  keyAccepted_ = false;
}

std::vector<BleUuid> VirtualBox::services() const {
  std::vector<BleUuid> out;
  // Exactly one data service form is advertised, chosen by the config, plus the update service
  // only when enabled.
  out.push_back(config_.longFormDataService ? BoxUuids::dataServiceLong() : BoxUuids::dataServiceShort());
  if (config_.updateService) out.push_back(BoxUuids::updateService());
  return out;
}

std::vector<BleUuid> VirtualBox::characteristics(const BleUuid& service) const {
  if (service == BoxUuids::dataServiceShort() || service == BoxUuids::dataServiceLong()) {
    // Asking for the data service form that is not advertised returns nothing, matching
    // services().
    if ((service == BoxUuids::dataServiceLong()) != config_.longFormDataService) return {};
    return config_.dataCharacteristics;
  }
  if (config_.updateService && service == BoxUuids::updateService())
    return {BoxUuids::memoryDevice(), BoxUuids::pinMap(),    BoxUuids::memoryInformation(),
            BoxUuids::patchLength(),  BoxUuids::patchData(), BoxUuids::updateStatus()};
  return {};
}

void VirtualBox::perform(const BoxScript& script) {
  if (!central_) return;
  auto dataService = config_.longFormDataService ? BoxUuids::dataServiceLong() : BoxUuids::dataServiceShort();
  // Actions keep their order: each one waits at least as long as the one before it.
  std::chrono::milliseconds at{0};
  for (const auto& action : script) {
    // For delays of 30, 10 and 40 ms the actions go out at 30, 30 and 40 ms.
    at = std::max(at, action.delay);
    switch (action.kind) {
      case BoxAction::Kind::notify:
        // Notifications use whichever data service form services() advertises.
        central_->notify(id_, dataService, BoxUuids::notifyCharacteristic(), action.bytes, at);
        break;
      case BoxAction::Kind::disconnect:
        central_->dropLink(id_, at);
        break;
      case BoxAction::Kind::powerOff:
        central_->setState(platform::CentralState::poweredOff, at);
        break;
    }
  }
}

void VirtualBox::receiveWrite(const BleUuid& service, const BleUuid& characteristic, const Bytes& value) {
  if (service == BoxUuids::updateService()) {
    handleOta(characteristic, value);
    return;
  }
  // Writes to other data characteristics are ignored without counting an error.
  if (!(characteristic == BoxUuids::writeCharacteristic())) return;
  // Bytes accumulate across writes since a frame may arrive split, or several in one write; the
  // loop handles each complete frame in order and keeps any tail.
  buffer_.insert(buffer_.end(), value.begin(), value.end());
  for (;;) {
    if (buffer_.empty()) return;
    // A buffer not starting with 0xAA cannot be resynchronised, so everything buffered is
    // discarded and counted as one error.
    if (buffer_[0] != 0xAA) {
      ++decodeErrors_;
      buffer_.clear();
      return;
    }
    if (buffer_.size() < 8) return;
    // With bytes 4 and 5 equal to 0x01 and 0x02 the loop waits for 8 + 258 bytes.
    std::size_t length = static_cast<std::size_t>(buffer_[4]) << 8 | buffer_[5];
    if (buffer_.size() < 8 + length) return;
    Bytes frame(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(8 + length));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(8 + length));
    handleFrame(frame);
  }
}

void VirtualBox::handleFrame(const Bytes& frame) {
  Bytes payload(frame.begin() + 8, frame.end());
  std::uint16_t crc = static_cast<std::uint16_t>(frame[6] << 8 | frame[7]);
  // The CRC check comes before the ack check, so acknowledgements with a bad CRC are counted as
  // errors too.
  if (crc != crc16(payload)) {
    ++decodeErrors_;
    return;
  }
  if (frame[1] & 0x10) {  // acknowledgement from the stack
    // Acknowledgements are recorded by sequence id and never reach handlers or the occurrence
    // count.
    acks_.push_back(frame[3]);
    return;
  }
  BoxRequest request;
  request.flags = frame[1];
  request.sequenceId = frame[3];
  request.frame = frame;
  // Shorter payloads leave command, key and value at their defaults; otherwise the value is
  // clipped to the payload, so a declared length of 10 with 3 bytes left yields 3 bytes.
  if (payload.size() >= 4) {
    request.commandId = payload[0];
    request.key = payload[2];
    std::size_t m = payload[3];
    request.value.assign(payload.begin() + 4, payload.begin() + static_cast<std::ptrdiff_t>(std::min(payload.size(), 4 + m)));
  }
  if (request.commandId == 0x02) {
    // A connect command always passes the gate and can both set and clear acceptance: the key must
    // match and the configured reply must be the accepted one.
    keyAccepted_ = request.value == bytesOfHex(config_.connectKey) && connectReplyPayload == kConnectAccepted;
  } else if (config_.requiresConnectKey && !keyAccepted_ && request.commandId != 0x01) {
    ++ignoredRequests_;
    return;
  }
  // Counts per sequence id, starting at 1, so a repeated sequence id gets 2, 3 and so on.
  request.occurrence = ++occurrences_[request.sequenceId];
  requests_.push_back(request);
  // Silent mode still records the request but sends nothing.
  if (silent_) return;
  auto it = handlers_.find(request.commandId);
  // A registered handler replaces the default reply for its command.
  perform(it != handlers_.end() ? it->second(request) : defaultScript(request));
}

void VirtualBox::handleOta(const BleUuid& characteristic, const Bytes& value) {
  if (characteristic == BoxUuids::memoryDevice()) {
    auto v = littleEndian(value);
    memoryDeviceWrites_.push_back(v);
    // This value starts a new image: stored bytes and block counters reset before the answer is
    // sent.
    if (v == 0x13000000) {
      image_.clear();
      blocks_ = 0;
      blockReceived_ = 0;
    }
    otaAnswer({OtaEvent::Kind::memoryDevice, v});
    // The link drop is scheduled at 50 ms, after the status answers queued from 20 ms.
    if (v == 0xFD000000) {
      rebooted_ = true;
      if (central_) central_->dropLink(id_, std::chrono::milliseconds(50));
    }
  } else if (characteristic == BoxUuids::pinMap()) {
    pinMapWrites_.push_back(littleEndian(value));
  } else if (characteristic == BoxUuids::patchLength()) {
    auto v = static_cast<std::uint16_t>(littleEndian(value));
    patchLengthWrites_.push_back(v);
    // Each length write starts a new block, forgetting bytes counted toward the previous one.
    blockLength_ = v;
    blockReceived_ = 0;
    otaAnswer({OtaEvent::Kind::patchLength, v});
  } else if (characteristic == BoxUuids::patchData()) {
    image_.insert(image_.end(), value.begin(), value.end());
    blockReceived_ += value.size();
    // A block completes once at least blockLength_ bytes arrived; excess stays in image_ but does
    // not count toward the next block, indexes start at 0, and with length 240 and 20-byte writes
    // the twelfth write completes it.
    if (blockLength_ > 0 && blockReceived_ >= blockLength_) {
      blockReceived_ = 0;
      otaAnswer({OtaEvent::Kind::blockComplete, blocks_++});
    }
  }
}

// Other memoryDevice values and length writes get no status.
std::vector<std::int8_t> VirtualBox::defaultOta(const OtaEvent& event) const {
  switch (event.kind) {
    case OtaEvent::Kind::memoryDevice:
      if (event.value == 0x13000000) return {16};
      if (event.value == 0xFE000000) return {2};
      return {};
    case OtaEvent::Kind::blockComplete:
      return {2};
    case OtaEvent::Kind::patchLength:
      return {};
  }
  return {};
}

void VirtualBox::otaAnswer(const OtaEvent& event) {
  if (!central_) return;
  // A set otaHandler_ replaces the defaults entirely.
  auto statuses = otaHandler_ ? otaHandler_(event) : defaultOta(event);
  // Statuses go out from 20 ms, 1 ms apart, each as one byte; a status of -1 is sent as 0xFF.
  std::chrono::milliseconds at{20};
  for (auto s : statuses) {
    central_->notify(id_, BoxUuids::updateService(), BoxUuids::updateStatus(), Bytes{static_cast<std::uint8_t>(s)}, at);
    at += std::chrono::milliseconds(1);
  }
}

}  // namespace mobrix::sandbox
