/*
 * Adapts a sandbox VirtualBox to the FakePeripheral interface by driving it through a
 * SimulatedCentral of its own. Calls from the fake (connect, disconnect, setNotifying, write)
 * become radio calls against the box's id. The radio's delegate callbacks come back here and are
 * turned into Link events or connect results. A connect completes only after service discovery and
 * then characteristic discovery for every service, tracked by a countdown. connecting_ holds the
 * pending completion, and up_ marks an established link; together they decide whether a callback
 * is reported, ignored or answered with a cancel.
 */
#include "tests/support/bluez_fake/virtual_box_peripheral.hpp"

#include <utility>

#include "mobrix/sandbox/simulated_central.hpp"

namespace mobrix::testsupport::bluez {

namespace {

using platform::BleUuid;

// The box speaks to a simulated central of its own: the air between the fake adapter and the box.
// Its delegate calls are what the box does to the link.
class VirtualBoxPeripheral final : public FakePeripheral,
                                   public platform::CentralDelegate,
                                   public std::enable_shared_from_this<VirtualBoxPeripheral> {
 public:
  // All four simulated delays are zeroed so the radio adds no waits of its own. addBox registers
  // the box and yields the id that every later radio call uses.
  explicit VirtualBoxPeripheral(std::shared_ptr<sandbox::VirtualBox> box)
      : box_(std::move(box)), radio_(std::make_shared<sandbox::SimulatedCentral>()) {
    radio_->answerDelay = std::chrono::milliseconds(0);
    radio_->connectDelay = std::chrono::milliseconds(0);
    radio_->notifyEnableDelay = std::chrono::milliseconds(0);
    radio_->writeResponseDelay = std::chrono::milliseconds(0);
    id_ = radio_->addBox(box_);
  }

  // This must run after the object is owned by a shared_ptr: weak_from_this() is empty during
  // construction, so calling it from the constructor would register an empty delegate.
  // makeVirtualBoxPeripheral does it right after make_shared.
  void start() { radio_->setDelegate(weak_from_this()); }

  // ---- FakePeripheral ----
  void attach(Link* link) override { link_ = link; }
  // Advertising follows the radio's power state, so a box that powers off stops advertising.
  bool advertising() const override { return radio_->state() == platform::CentralState::poweredOn; }

  Advertisement advertisement() const override {
    Advertisement ad;
    ad.name = box_->config().name;
    auto data = box_->manufacturerData();
    // The first two bytes form the company id, little-endian, and the rest is the payload. For
    // example {0x34, 0x12, 0xAA} gives key 0x1234 with value {0xAA}. Data shorter than two bytes
    // leaves manufacturerData empty.
    if (data.size() >= 2)
      ad.manufacturerData[static_cast<std::uint16_t>(data[0] | data[1] << 8)] = Bytes(data.begin() + 2, data.end());
    // Only the first of the box's services is advertised.
    ad.serviceUuids = {text(box_->services().front())};
    ad.rssi = static_cast<std::int16_t>(box_->config().rssi);
    return ad;
  }

  std::vector<Service> services() const override {
    std::vector<Service> out;
    for (auto& s : box_->services()) {
      Service service{text(s), true, {}};
      for (auto& c : box_->characteristics(s)) {
        // Every characteristic gets all four flags unless it is the notify or the write
        // characteristic, which are narrowed below.
        std::vector<std::string> flags{"read", "write-without-response", "write", "notify"};
        if (c == sandbox::BoxUuids::notifyCharacteristic()) flags = {"read", "notify"};
        if (c == sandbox::BoxUuids::writeCharacteristic()) flags = {"read", "write-without-response", "write"};
        service.characteristics.push_back({text(c), flags});
      }
      out.push_back(std::move(service));
    }
    return out;
  }

  void connect(std::function<void(bool)> done) override {
    // The completion is kept until the delegate reports the outcome: false on a failed connect, or
    // true once characteristic discovery has finished for every service.
    connecting_ = std::move(done);
    radio_->connect(id_);
  }

  void disconnect() override {
    // Clearing connecting_ and up_ before cancelling matters. The disconnect callback then sees
    // !up_ and reports no drop, and a connect or discovery callback still in flight sees no
    // pending completion and cancels.
    connecting_ = nullptr;
    up_ = false;
    radio_->cancelPeripheralConnection(id_);
  }

  void setNotifying(const std::string& service, const std::string& characteristic, bool on) override {
    radio_->setNotifyValue(on, id_, uuid(service), uuid(characteristic));
  }

  void write(const std::string& service, const std::string& characteristic, const Bytes& value,
             bool withResponse) override {
    radio_->writeValue(value, id_, uuid(service), uuid(characteristic),
                       withResponse ? platform::WriteType::withResponse : platform::WriteType::withoutResponse);
  }

  // ---- what the box does ----
  void centralManagerDidUpdateState(platform::CentralState state) override {
    // Any state other than poweredOn is taken as the box losing power.
    if (state == platform::CentralState::poweredOn) return;
    // The box lost power: the link goes and it no longer advertises.
    if (up_ || connecting_) {
      up_ = false;
      // A pending connect completion is discarded here without being called; only the link hears
      // about it, through dropped().
      connecting_ = nullptr;
      if (link_) link_->dropped();
    }
  }
  void centralManagerDidDiscoverPeripheral(const platform::PeripheralId&, const platform::Advertisement&, int) override {}
  // The air link is up once the radio knows the box's services and characteristics, since the
  // radio takes GATT calls only in that order.
  void centralManagerDidConnectPeripheral(const platform::PeripheralId&) override {
    if (!connecting_) {
      radio_->cancelPeripheralConnection(id_);  // the attempt was given up meanwhile
      return;
    }
    // Discovery starts the chain that ends in peripheralDidDiscoverCharacteristicsForService; the
    // connect is not reported until then.
    radio_->discoverServices(id_);
  }
  void centralManagerDidFailToConnectPeripheral(const platform::PeripheralId&, const std::optional<Error>&) override {
    auto done = std::move(connecting_);
    // A moved-from std::function is left in an unspecified state, so it is reset explicitly. That
    // way connecting_ is empty before done runs, even if done starts a new connect.
    connecting_ = nullptr;
    if (done) done(false);
  }
  void centralManagerDidDisconnectPeripheral(const platform::PeripheralId&, const std::optional<Error>&) override {
    // up_ is false after disconnect() and before a connect completes, so neither case reaches
    // link_->dropped().
    if (!up_) return;  // our own disconnect
    up_ = false;
    if (link_) link_->dropped();
  }
  void peripheralDidDiscoverServices(const platform::PeripheralId&, const std::optional<Error>&) override {
    // One countdown step per service. With three services, the third characteristics callback
    // brings the count to zero and completes the connect.
    servicesToDiscover_ = radio_->services(id_).size();
    for (const auto& service : radio_->services(id_)) radio_->discoverCharacteristics(id_, service);
  }
  void peripheralDidDiscoverCharacteristicsForService(const platform::PeripheralId&, const BleUuid&,
                                                      const std::optional<Error>&) override {
    // A count already at zero returns early, so a stray callback after completion cannot wrap the
    // unsigned counter around.
    if (servicesToDiscover_ == 0 || --servicesToDiscover_ > 0) return;
    auto done = std::move(connecting_);
    connecting_ = nullptr;
    // The connect was given up while discovery ran, so the fresh link is cancelled rather than
    // reported.
    if (!done) {
      radio_->cancelPeripheralConnection(id_);
      return;
    }
    up_ = true;
    done(true);
  }
  void peripheralDidUpdateNotificationStateForCharacteristic(const platform::PeripheralId&, const BleUuid&,
                                                             const BleUuid&, bool, const std::optional<Error>&) override {}
  void peripheralDidWriteValueForCharacteristic(const platform::PeripheralId&, const BleUuid&, const BleUuid&,
                                                const std::optional<Error>&) override {}
  void peripheralIsReadyToSendWriteWithoutResponse(const platform::PeripheralId&) override {}
  void peripheralDidUpdateValueForCharacteristic(const platform::PeripheralId&, const BleUuid& service,
                                                 const BleUuid& characteristic, const Bytes& value,
                                                 const std::optional<Error>&) override {
    // Value updates are forwarded only while the link is up and a Link is attached.
    if (up_ && link_) link_->notified(text(service), text(characteristic), value);
  }
  void peripheralDidReadRSSI(const platform::PeripheralId&, int, const std::optional<Error>&) override {}

 private:
  static std::string text(const BleUuid& u) { return u.toString(); }
  // The box's own UUID for a text the fake gives back (it returns what services() named).
  static BleUuid uuid(const std::string& text) { return BleUuid::parse(text); }

  std::shared_ptr<sandbox::VirtualBox> box_;
  std::shared_ptr<sandbox::SimulatedCentral> radio_;
  platform::PeripheralId id_;
  // Not owned; set by attach() and used without any lifetime check.
  Link* link_ = nullptr;
  std::function<void(bool)> connecting_;
  bool up_ = false;
  std::size_t servicesToDiscover_ = 0;
};

}  // namespace

// Creates the peripheral and registers it as the radio's delegate (start() needs the shared_ptr to
// exist first).
std::shared_ptr<FakePeripheral> makeVirtualBoxPeripheral(std::shared_ptr<sandbox::VirtualBox> box) {
  auto peripheral = std::make_shared<VirtualBoxPeripheral>(std::move(box));
  peripheral->start();
  return peripheral;
}

}  // namespace mobrix::testsupport::bluez
