// Fuzz target: the command queue and reply reassembly together. A stack connected to a virtual
// box through the simulated central, on a manual clock, is driven by the input: callers ask for
// commands while the box sends answers, repeats, replies of other kinds, fragments and garbage,
// the link drops and comes back, and time moves on. Checked at the end:
// - every caller heard exactly once;
// - no caller heard 0 for a command the box never answered: after the caller asked, the box's
//   bytes must hold a frame (good CRC, found by the box's own decoder anywhere in what it sent)
//   with that command's sequence id, or with one that names no kind of command.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "mobrix/tbit/tbit_bluetooth.hpp"
#include "mobrix/tbit/tbit_log.hpp"
#include "tests/support/main_queue_support.hpp"
#include "mobrix/sandbox/simulated_central.hpp"
#include "mobrix/sandbox/virtual_box.hpp"

namespace {

using namespace std::chrono_literals;
using mobrix::tbit::TbitBluetooth;
using mobrix::sandbox::BoxAction;
using mobrix::sandbox::BoxRequest;
using mobrix::sandbox::BoxScript;
using mobrix::sandbox::Bytes;
using mobrix::sandbox::VirtualBox;

constexpr const char* kDeviceNumber = "123456789";
constexpr const char* kKey = "00112233445566778899aabbccddeeff";

void check(bool condition) {
  if (!condition) std::abort();
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return pos_ >= size_; }
  std::uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

struct Caller {
  std::uint8_t sequenceId;
  std::size_t askedAt;  // length of the box's byte stream when the caller asked
  int heard = 0;
  std::int32_t code = 1;
};

// One main queue on a manual clock for the whole run (a fresh one per input would cost more
// than the input itself); each input leaves nothing scheduled that can reach it.
mobrix::testsupport::ScopedMainQueue& mainQueue() {
  static auto* queue = new mobrix::testsupport::ScopedMainQueue(true);
  return *queue;
}

class Session {
 public:
  explicit Session(Input& in) : in_(in) {}

  void run() {
    const std::uint8_t setup = in_.next();
    if (setup & 1) central_->writeWithoutResponseLimit = (setup & 2) ? 1 : 2;
    boxId_ = central_->addBox(box_);
    // The box answers a connect at once; everything else is up to the input.
    box_->on(0x02, [this](const BoxRequest& r) { return answer(r); });
    for (std::uint8_t id : {0x01, 0x03, 0x04, 0x07, 0xFC}) box_->on(id, [](const BoxRequest&) { return BoxScript{}; });
    TbitBluetooth::sharedManager()->setProjectType((setup & 4) ? 207 : 206);
    connect();
    mq_.advance(2s, 50ms);

    while (!in_.done()) step(in_.next());

    mq_.advance(40s, 100ms);
    TbitBluetooth::destroySharedManager();
    mq_.drain();
    for (const auto& caller : callers_) {
      check(caller->heard == 1);
      if (caller->code == 0) check(answeredAfter(*caller));
    }
  }

 private:
  std::shared_ptr<Caller> ask(std::uint8_t sequenceId) {
    auto caller = std::make_shared<Caller>(Caller{sequenceId, stream_.size()});
    callers_.push_back(caller);
    return caller;
  }
  static mobrix::tbit::CodeBlock codeBlock(const std::shared_ptr<Caller>& c) {
    return [c](std::int32_t code) {
      ++c->heard;
      c->code = code;
    };
  }
  static mobrix::tbit::BikeStateBlock stateBlock(const std::shared_ptr<Caller>& c) {
    return [c](std::shared_ptr<mobrix::tbit::BikeState>, std::int32_t code) {
      ++c->heard;
      c->code = code;
    };
  }

  void connect() { TbitBluetooth::connect(kDeviceNumber, kKey, stateBlock(ask(10))); }

  // Sends bytes from the box as one notification value, now.
  void send(const Bytes& value) {
    if (value.empty()) return;
    stream_.insert(stream_.end(), value.begin(), value.end());
    box_->perform({{BoxAction::Kind::notify, value, 0ms}});
    mq_.drain();
  }
  // Sends a frame cut into pieces whose sizes the input picks.
  void sendInPieces(Bytes frame) {
    sent_.push_back(frame);
    std::size_t at = 0;
    while (at < frame.size()) {
      const std::size_t size = std::min<std::size_t>(frame.size() - at, in_.next() % 24 + 1);
      send(Bytes(frame.begin() + static_cast<long>(at), frame.begin() + static_cast<long>(at + size)));
      at += size;
    }
  }
  BoxScript answer(const BoxRequest& r) {
    const Bytes reply = VirtualBox::replyFrame(r.sequenceId, {0x05, 0x00, 0x02, 0x01, 0x01});
    stream_.insert(stream_.end(), reply.begin(), reply.end());
    return {{BoxAction::Kind::notify, reply, 0ms}};
  }
  // A reply payload of the given kind, with the input's result value.
  Bytes payload(std::uint8_t kind, std::uint8_t key) {
    const std::uint8_t result = in_.next() % 3 == 0 ? 1 : 0;
    switch (kind % 5) {
      case 0:
        return {0x03, 0x00, static_cast<std::uint8_t>(key | 0x80), 0x01, result};
      case 1:
        return {0x04, 0x00, 0x85, 0x02, 0x00, 0x00};
      case 2:
        return {0x05, 0x00, 0x02, 0x01, static_cast<std::uint8_t>(result ^ 1)};
      case 3:
        return {};
      default:
        return {0x03, 0x00, 0x83, 0x01, result};
    }
  }

  void step(std::uint8_t op) {
    switch (op % 12) {
      case 0:
        TbitBluetooth::lock(codeBlock(ask(12)));
        break;
      case 1:
        TbitBluetooth::unlock(codeBlock(ask(11)));
        break;
      case 2:
        TbitBluetooth::getMachineStatus(stateBlock(ask(13)));
        break;
      case 3:
        TbitBluetooth::reboot(codeBlock(ask(15)));
        break;
      case 4:
        TbitBluetooth::reset(codeBlock(ask(16)));
        break;
      case 5: {
        auto caller = ask(18);
        const std::uint8_t id = in_.next() & 1 ? 7 : 3;
        TbitBluetooth::commandId(id, in_.next() % 4, in_.next(),
                                 [caller](std::optional<mobrix::tbit::ValueDic>, std::int32_t code) {
                                   ++caller->heard;
                                   caller->code = code;
                                 });
        break;
      }
      case 6: {  // the box answers its latest request
        const auto& requests = box_->requests();
        if (requests.empty()) break;
        const BoxRequest& r = requests.back();
        Bytes frame;
        if (r.commandId == 0xFC) {
          frame = VirtualBox::ackFrame(r.sequenceId);
        } else {
          const std::uint8_t kind = r.commandId == 0x04 ? 1 : r.commandId == 0x02 ? 2 : 0;
          frame = VirtualBox::replyFrame(r.sequenceId, payload(kind, r.key));
        }
        sendInPieces(frame);
        break;
      }
      case 7:  // a repeat of something the box sent before
        if (!sent_.empty()) sendInPieces(sent_[in_.next() % sent_.size()]);
        break;
      case 8: {  // a frame of any kind under any sequence id of a kind
        const std::uint8_t sequenceId = static_cast<std::uint8_t>(10 + in_.next() % 9);
        const std::uint8_t flags = in_.next() & 1 ? 0x02 : (in_.next() & 1 ? 0x12 : 0x22);
        sendInPieces(VirtualBox::frame(flags, sequenceId, payload(in_.next(), in_.next() % 4)));
        break;
      }
      case 9: {  // garbage, a stray 0xAA among it
        Bytes value(in_.next() % 20 + 1);
        for (auto& b : value) b = in_.next();
        send(value);
        break;
      }
      case 10:
        mq_.advance(std::chrono::milliseconds(in_.next() * 12), 20ms);
        break;
      case 11:
        if (TbitBluetooth::sharedManager()->isConnected()) {
          central_->dropLink(boxId_);
        } else {
          connect();
        }
        mq_.advance(2s, 50ms);
        break;
    }
  }

  // A frame with a good CRC (by the box's decoder) that ends after the caller asked, with the
  // caller's sequence id or one naming no kind of command.
  bool answeredAfter(const Caller& caller) const {
    for (std::size_t start = 0; start + 8 <= stream_.size(); ++start) {
      if (stream_[start] != 0xAA) continue;
      const std::size_t length = static_cast<std::size_t>(stream_[start + 4]) << 8 | stream_[start + 5];
      const std::size_t end = start + 8 + length;
      if (end > stream_.size() || end <= caller.askedAt) continue;
      const Bytes payload(stream_.begin() + static_cast<long>(start + 8), stream_.begin() + static_cast<long>(end));
      if (VirtualBox::crc16(payload) != (stream_[start + 6] << 8 | stream_[start + 7])) continue;
      const std::uint8_t sequenceId = stream_[start + 3];
      if (sequenceId == caller.sequenceId || sequenceId < 10 || sequenceId > 18) return true;
    }
    return false;
  }

  Input& in_;
  mobrix::testsupport::ScopedMainQueue& mq_ = mainQueue();
  std::shared_ptr<mobrix::sandbox::SimulatedCentral> central_ =
      std::make_shared<mobrix::sandbox::SimulatedCentral>();
  std::unique_ptr<mobrix::sandbox::SimulatedCentral::Installation> installation_ =
      mobrix::sandbox::SimulatedCentral::install(central_);
  std::shared_ptr<VirtualBox> box_ = [] {
    VirtualBox::Config config;
    config.deviceNumber = kDeviceNumber;
    config.connectKey = kKey;
    return VirtualBox::make(config);
  }();
  mobrix::platform::PeripheralId boxId_;
  std::vector<std::shared_ptr<Caller>> callers_;
  std::vector<Bytes> sent_;
  Bytes stream_;  // every byte the box sent, in order
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    mobrix::tbit::TbitLog::shareManger().setSystemLogSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  TbitBluetooth::destroySharedManager();
  Input in(data, size);
  Session(in).run();
  return 0;
}
