// Characteristic access: UUID helpers, 20-byte write pieces, fallback to the long-form service,
// missing services and characteristics, redacted write log lines.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mobrix/tbit/characteristics.hpp"
#include "mobrix/tbit/command.hpp"
#include "mobrix/tbit/frame_codec.hpp"
#include "mobrix/tbit/tbit_log.hpp"
#include "mobrix/tbit/uuids.hpp"

namespace mobrix::tbit {
namespace {

using platform::BleUuid;

// A central that knows a fixed service tree and records writes and notification switches.
class FakeCentral final : public platform::Central {
 public:
  // One recorded writeValue call, kept so tests can check piece sizes, target characteristic and
  // write type.
  struct Write {
    platform::Bytes value;
    BleUuid service;
    BleUuid characteristic;
    platform::WriteType type;
  };
  // Keyed by the service's text, so a lookup finds only services asked for in the same form they
  // were added in; serviceOrder keeps the order that services() returns.
  std::map<std::string, std::vector<BleUuid>> tree;  // service text -> characteristics
  std::vector<BleUuid> serviceOrder;
  std::vector<Write> writes;
  std::vector<std::pair<BleUuid, bool>> notifies;

  // Adding a service twice lists it twice in serviceOrder but keeps only the second set of
  // characteristics.
  void addService(const BleUuid& service, std::vector<BleUuid> characteristics) {
    serviceOrder.push_back(service);
    tree[service.toString()] = std::move(characteristics);
  }

  // The delegate is not kept, so this central never reports anything back; only lookups and
  // recorded calls matter.
  void setDelegate(std::weak_ptr<platform::CentralDelegate>) override {}
  platform::CentralState state() const override { return platform::CentralState::poweredOn; }
  void scanForPeripherals(const std::vector<BleUuid>&, bool) override {}
  void stopScan() override {}
  bool isScanning() const override { return false; }
  void connect(const platform::PeripheralId&) override {}
  void cancelPeripheralConnection(const platform::PeripheralId&) override {}
  std::optional<std::string> name(const platform::PeripheralId&) const override { return std::nullopt; }
  void discoverServices(const platform::PeripheralId&) override {}
  void discoverCharacteristics(const platform::PeripheralId&, const BleUuid&) override {}
  std::vector<BleUuid> services(const platform::PeripheralId&) const override { return serviceOrder; }
  std::vector<BleUuid> characteristics(const platform::PeripheralId&, const BleUuid& service) const override {
    auto it = tree.find(service.toString());
    // An unknown service yields an empty list.
    return it == tree.end() ? std::vector<BleUuid>{} : it->second;
  }
  std::optional<platform::Bytes> value(const platform::PeripheralId&, const BleUuid&, const BleUuid&) const override {
    return std::nullopt;
  }
  void setNotifyValue(bool enabled, const platform::PeripheralId&, const BleUuid&,
                      const BleUuid& characteristic) override {
    notifies.emplace_back(characteristic, enabled);
  }
  void writeValue(const platform::Bytes& value, const platform::PeripheralId&, const BleUuid& service,
                  const BleUuid& characteristic, platform::WriteType type) override {
    writes.push_back({value, service, characteristic, type});
  }
  // Always true, so flow control never holds back a write in these tests.
  bool canSendWriteWithoutResponse(const platform::PeripheralId&) const override { return true; }
  bool supportsConnectedRSSI() const override { return true; }
  void readRSSI(const platform::PeripheralId&) override {}
};

class TbitCharacteristicsTest : public ::testing::Test {
 protected:
  // Sends every system log line into lines for the fixture's lifetime; the destructor removes the
  // sink so later tests never write into a destroyed vector.
  TbitCharacteristicsTest() {
    TbitLog::shareManger().setSystemLogSink([this](std::string_view line) { lines.emplace_back(line); });
  }
  ~TbitCharacteristicsTest() override { TbitLog::shareManger().setSystemLogSink(nullptr); }
  const BleUuid shortService = BleUuid::parse("FEF6");
  const BleUuid longService = BleUuid::parse("0783b03e-8535-b5a0-7140-a304d2495cb7");
  const BleUuid notify = BleUuid::parse("0783b03e-8535-b5a0-7140-a304d2495cb8");
  const BleUuid write = BleUuid::parse("0783b03e-8535-b5a0-7140-a304d2495cba");
  FakeCentral central;
  std::vector<std::string> lines;
};

TEST_F(TbitCharacteristicsTest, UuidHelpers) {
  // IntToCBUUID gives the two-byte short form, high byte first; swap exchanges the two bytes of a
  // 16-bit value.
  EXPECT_EQ(CharacteristicAccess::IntToCBUUID(0xFEF5).bytes(), (platform::Bytes{0xFE, 0xF5}));
  EXPECT_EQ(CharacteristicAccess::swap(0x1234), 0x3412);
  // Base-aware: 0xFEF6 is 0000fef6-0000-1000-8000-00805f9b34fb in either order, and no other
  // 128-bit UUID that merely starts with FE F6.
  const BleUuid fullFef6 = BleUuid::parse("0000fef6-0000-1000-8000-00805f9b34fb");
  EXPECT_EQ(CharacteristicAccess::compareCBUUID(shortService, fullFef6), 1);
  EXPECT_EQ(CharacteristicAccess::compareCBUUID(fullFef6, shortService), 1);
  const BleUuid startsWithFef6 = BleUuid::parse("fef60000-0000-0000-0000-000000000000");
  EXPECT_EQ(CharacteristicAccess::compareCBUUID(shortService, startsWithFef6), 0);
  EXPECT_EQ(CharacteristicAccess::compareCBUUID(shortService, BleUuid::parse("FEF5")), 0);
  // The scan list holds four services, from "1802" first to "FEF6" last.
  const auto scan = tbitScanServices();
  ASSERT_EQ(scan.size(), 4u);
  EXPECT_EQ(scan[0].toString(), "1802");
  EXPECT_EQ(scan[3].toString(), "FEF6");
}

TEST_F(TbitCharacteristicsTest, WritesArePiecesOfAtMostTwentyBytes) {
  central.addService(shortService, {notify, write});
  struct Case {
    std::size_t length;
    std::vector<std::size_t> pieces;
  };
  // Each write carries at most 20 bytes and the last carries the rest: 41 bytes go as 20, 20, 1,
  // and 40 as 20, 20 with no empty piece. Every piece goes without response to the write
  // characteristic and logs one line.
  for (const Case& c : {Case{20, {20}}, Case{41, {20, 20, 1}}, Case{13, {13}}, Case{40, {20, 20}}}) {
    central.writes.clear();
    lines.clear();
    platform::Bytes data(c.length, 0x11);
    CharacteristicAccess::writeValueWithPeripheral(central, "box", data, "label");
    std::vector<std::size_t> got;
    for (const auto& w : central.writes) {
      got.push_back(w.value.size());
      EXPECT_EQ(w.type, platform::WriteType::withoutResponse);
      EXPECT_EQ(w.characteristic, write);
    }
    EXPECT_EQ(got, c.pieces) << c.length;
    ASSERT_EQ(lines.size(), c.pieces.size());
    // rfind at position 0 checks a prefix: the first line starts with the label and the data as
    // hex.
    EXPECT_EQ(lines[0].rfind("send(label):1111", 0), 0u);
  }
}

// An adapter that reports the data service in its 128-bit form on the base UUID: the frame goes
// to it as to 0xFEF6.
TEST_F(TbitCharacteristicsTest, FindsTheShortFormServiceReportedIn128Bits) {
  // Service and characteristics exist only in their long forms; the write must still find them and
  // go to the service exactly as the adapter reported it.
  const BleUuid reported = BleUuid::parse("0000fef6-0000-1000-8000-00805f9b34fb");
  central.addService(reported, {notify.full(), write.full()});
  CharacteristicAccess::writeValueWithPeripheral(central, "box", platform::Bytes{1, 2, 3}, "x");
  ASSERT_EQ(central.writes.size(), 1u);
  EXPECT_EQ(central.writes[0].service.bytes(), reported.bytes());
  EXPECT_EQ(CharacteristicAccess::findServiceFromUUID(central, shortService, "box"), reported);
}

// With only the long-form service present, the write falls back to it. With no services at all,
// nothing is written and nothing else happens.
TEST_F(TbitCharacteristicsTest, FallsBackToTheLongFormServiceAndGivesUpSilently) {
  central.addService(longService, {notify, write});
  CharacteristicAccess::writeValueWithPeripheral(central, "box", platform::Bytes{1, 2, 3}, "x");
  ASSERT_EQ(central.writes.size(), 1u);
  EXPECT_EQ(central.writes[0].service, longService);

  FakeCentral empty;
  CharacteristicAccess::writeValueWithPeripheral(empty, "box", platform::Bytes{1, 2, 3}, "x");
  EXPECT_TRUE(empty.writes.empty());
  // Returns false for an empty peripheral id, even though the service and write characteristic
  // exist on this central.
  EXPECT_FALSE(CharacteristicAccess::writeValueWithServiceUUID(central, longService, write, "", platform::Bytes{1},
                                                               platform::WriteType::withoutResponse, "x"));
}

TEST_F(TbitCharacteristicsTest, MissingCharacteristicIsLoggedAndNothingChanges) {
  central.addService(shortService, {write});
  // The service exists but lacks the notify characteristic: no notify switch is made, and exactly
  // one line is logged naming the characteristic, the service and the peripheral.
  CharacteristicAccess::notification(central, shortService, notify, "box-1", true);
  EXPECT_TRUE(central.notifies.empty());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Could not find characteristic with UUID " + notify.toString() + " on service with UUID FEF6 " +
                          "on peripheral with UUID box-1\n");

  lines.clear();
  // A service that is absent also logs one line and writes nothing.
  CharacteristicAccess::writeValue(central, BleUuid::parse("FEF5"), write, "box-1", platform::Bytes{1});
  EXPECT_TRUE(central.writes.empty());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Could not find service with UUID FEF5 on peripheral with UUID box-1\n");

  // Unlike writeValueWithPeripheral, writeValue sends the whole value as one write with response,
  // even beyond 20 bytes.
  CharacteristicAccess::writeValue(central, shortService, write, "box-1", platform::Bytes(30, 7));
  ASSERT_EQ(central.writes.size(), 1u);  // one write of the whole value
  EXPECT_EQ(central.writes[0].value.size(), 30u);
  EXPECT_EQ(central.writes[0].type, platform::WriteType::withResponse);
}

TEST_F(TbitCharacteristicsTest, ConnectKeyNeverReachesTheWriteLog) {
  central.addService(shortService, {notify, write});
  // The connect frame runs past 20 bytes and goes out as two pieces. No log line may contain any
  // part of the key, yet the pieces put together must equal the frame.
  Command connect(COM_CONNECT, 1, 0, std::nullopt, Connect_sequenceId, "连接", nullptr);
  const auto frame = DeviceData::connectCommandData(connect, "c0ffee00c0ffee00c0ffee00c0ffee00");
  ASSERT_TRUE(frame);
  CharacteristicAccess::writeValueWithPeripheral(central, "box", *frame, "发命令");
  ASSERT_EQ(central.writes.size(), 2u);
  for (const auto& line : lines) EXPECT_EQ(line.find("c0ffee"), std::string::npos) << line;
  platform::Bytes joined = central.writes[0].value;
  joined.insert(joined.end(), central.writes[1].value.begin(), central.writes[1].value.end());
  EXPECT_EQ(joined, *frame);  // the box still gets the key
}

}  // namespace
}  // namespace mobrix::tbit
