// Status report parser and status field decoders: tables of reply payloads per project-type
// family, and the decoders' worked values.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mobrix/tbit/frame_codec.hpp"
#include "mobrix/tbit/tbit_log.hpp"
#include "tests/tbit/hex_bytes.hpp"

namespace mobrix::tbit {
namespace {

using testsupport::hex;

using Flags = std::vector<std::int32_t>;

// Test fixture that swaps the shared log's system sink for a no-op lambda on construction and
// clears it on destruction, so parser logging stays out of test output; every test below inherits
// it through an alias.
class QuietLog : public ::testing::Test {
 protected:
  QuietLog() { TbitLog::shareManger().setSystemLogSink([](std::string_view) {}); }
  ~QuietLog() override { TbitLog::shareManger().setSystemLogSink(nullptr); }
};

// One row of the reply table: the codec settings (project type, software, version), a hex payload,
// the command key and error code expected after parsing, and an optional extra check that the loop
// skips when it is null.
struct ParseCase {
  std::string name;
  std::int32_t projectType;
  std::uint32_t softWare;
  std::uint32_t version;
  std::string payload;
  std::uint32_t commandKey;
  std::int32_t errorCode;
  std::function<void(const DeviceData&, const BikeState&)> check;
};

using TbitStatusParserTest = QuietLog;

TEST_F(TbitStatusParserTest, ReplyTable) {
  // A default-constructed state, used by the rows that expect a payload to leave every parsed
  // field at its default.
  const BikeState untouched;
  const std::vector<ParseCase> cases = {
      {"connect accepted", 206, 0, 0, "05 00 02 01 01", Connect_Key, 0, nullptr},
      {"connect refused", 206, 0, 0, "05 00 02 01 00", Connect_Key, -8000, nullptr},
      {"connect other value", 206, 0, 0, "05 00 02 01 02", Connect_Key, -1, nullptr},
      {"refusal reason last, 207", 207, 0, 0, "05 00 02 01 01 82 01 02", Connect_Key, -8002, nullptr},
      {"refusal reason last, 206", 206, 0, 0, "05 00 02 01 01 82 01 02", Connect_Key, -8002, nullptr},
      {"refusal reason last, 205", 205, 0, 0, "05 00 02 01 01 82 01 02", Connect_Key, -8002, nullptr},
      {"update refused, 207", 207, 0, 0, "01 00 02 02 01 01", Update_Key, -4002, nullptr},
      {"update refused, 206", 206, 0, 0, "01 00 02 02 01 01", Update_Key, -4002, nullptr},
      {"update refused, 205", 205, 0, 0, "01 00 02 02 01 01", Update_Key, -4002, nullptr},
      {"update value 1, 207", 207, 0, 0, "01 00 02 01 01", Update_Key, 0, nullptr},
      {"update value 1, 206", 206, 0, 0, "01 00 02 01 01", Update_Key, 0, nullptr},
      {"update value 1, 205", 205, 0, 0, "01 00 02 01 01", Update_Key, -1, nullptr},
      {"update other key", 206, 0, 0, "01 00 03 01 00", Update_Key, -1, nullptr},
      {"lock, 207", 207, 0, 0, "03 00 81 01 00", Lock_207_Key, 0,
       [](const DeviceData&, const BikeState& s) { EXPECT_TRUE(s.valueDic.empty()); }},
      {"lock, 209", 209, 0, 0, "03 00 81 01 00", Lock_Key, 0, nullptr},
      {"unlock, 206", 206, 0, 0, "03 00 82 01 00", Unlock_Key, 0, nullptr},
      {"unlock refused 3, 205", 205, 0, 0, "03 00 82 01 03", Unlock_Key, -3003, nullptr},
      {"unlock key 0x82 of 207 is a generic result", 207, 0, 0, "03 00 82 01 01", Control_Key, -3001, nullptr},
      {"generic result", 206, 0, 0, "03 00 83 01 02", Control_Key, -3002,
       [](const DeviceData&, const BikeState& s) {
         // A generic result stores the whole payload under "data", the key (0x83 = 131) under
         // "key" and the value byte under "value"; value 2 yields error -3002.
         EXPECT_EQ(s.valueDic, (ValueDic{{"data", hex("03 00 83 01 02")},
                                         {"key", std::uint32_t{131}},
                                         {"value", std::uint32_t{2}}}));
       }},
      {"status item of 5 bytes", 206, 0, 0, "04 00 85 05 01 02 03 04 05", GetMsg_Key, 0,
       [&](const DeviceData&, const BikeState& s) { EXPECT_EQ(s, untouched); }},
      {"status item of 8 bytes", 206, 0, 0, "04 00 85 08 03 37 F9 80 02 85 72 60", GetMsg_Key, 0,
       [&](const DeviceData&, const BikeState& s) {
         // An 8-byte 0x85 item reads two 4-byte coordinates: 0x0337F980 = 54000000 / 1800000 =
         // 30.0 for la and 0x02857260 = 42300000 / 1800000 = 23.5 for lo. The 5-byte row above
         // shows a shorter item changes nothing.
         BikeState expected;
         expected.location.la = 30.0;
         expected.location.lo = 23.5;
         EXPECT_EQ(s, expected);
       }},
      {"status reply, other item", 206, 0, 0, "04 00 10 02 01 00", Control_Key, 0,
       [](const DeviceData&, const BikeState& s) { EXPECT_EQ(std::get<std::uint32_t>(s.valueDic.at("value")), 256u); }},
      {"remote, 207", 207, 0, 0, "FC 00 01 01 00", 0, 0,
       [&](const DeviceData& d, const BikeState& s) {
         // Command 0xFC on 207 is accepted with key 0, error 0, no error flag and no state change.
         EXPECT_EQ(s, untouched);
         EXPECT_FALSE(d.isError());
       }},
      {"remote, 205", 205, 0, 0, "FC 00 01 01 00", 0, 0, nullptr},
      {"error reply, 207", 207, 0, 0, "07 00 01 01 00", 0, 0,
       [](const DeviceData& d, const BikeState&) {
         // Command 7 marks the reply as an error. On 207 it also resets the sequence id, which the
         // loop preset to 0x0D, to 0.
         EXPECT_TRUE(d.isError());
         EXPECT_EQ(d.sequenceId(), 0u);
       }},
      {"error reply, 206", 206, 0, 0, "07 00 01 01 00", 0, 0,
       [](const DeviceData& d, const BikeState&) { EXPECT_TRUE(d.isError()); }},
      {"error reply, 205", 205, 0, 0, "07 00 01 01 00", 0, 0,
       [](const DeviceData& d, const BikeState&) { EXPECT_TRUE(d.isError()); }},
      {"command 9 key 0x95, 206 family", 300, 0, 0, "09 00 95 01 07", Control_Key, 0,
       [](const DeviceData& d, const BikeState& s) {
         // Project type 300 follows the 206 rules here: command 9 key 0x95 is a generic result. On
         // 207 the same payload is an error reply with key 0.
         EXPECT_FALSE(d.isError());
         EXPECT_EQ(std::get<std::uint32_t>(s.valueDic.at("key")), 0x95u);
       }},
      {"command 9 key 0x95, 207", 207, 0, 0, "09 00 95 01 07", 0, 0,
       [](const DeviceData& d, const BikeState&) { EXPECT_TRUE(d.isError()); }},
      {"lock refused 1, 206", 206, 0, 0, "03 00 81 01 01", Lock_Key, -3001, nullptr},
      {"signal levels, 207", 207, 0, 0, "05 00 86 03 05 09 02", Connect_Key, 0,
       [](const DeviceData&, const BikeState& s) {
         // Signal item 0x86 with bytes 5, 9, 2 fills GSM, GPS and BAT as decimal strings; only 207
         // also copies the GPS byte into satellite, which stays 0 for type 300.
         EXPECT_EQ(s.GSM, "5");
         EXPECT_EQ(s.GPS, "9");
         EXPECT_EQ(s.BAT, "2");
         EXPECT_EQ(s.satellite, 9u);
       }},
      {"signal levels, 300", 300, 0, 0, "05 00 86 03 05 09 02", Connect_Key, 0,
       [](const DeviceData&, const BikeState& s) {
         EXPECT_EQ(s.GSM, "5");
         EXPECT_EQ(s.GPS, "9");
         EXPECT_EQ(s.BAT, "2");
         EXPECT_EQ(s.satellite, 0u);
       }},
      {"controller, 205", 205, 0, 0, "05 00 88 0D 00 64 00 0A 00 19 81 01 F4 00 05 00 32", Connect_Key, 0,
       [](const DeviceData&, const BikeState& s) {
         // 205 controller item of 13 bytes, big-endian pairs: 0x0064 = 100 total, 0x000A = 10
         // single, 0x0019 = 25 speed, fault byte 0x81 expanded low bit first to {1,0,0,0,0,0,0,1},
         // 0x01F4 = 500 voltage, 0x0005 = 5 current, 0x0032 = 50 battery.
         const Controller& c = s.controller;
         EXPECT_EQ(c.mileage_total, 100u);
         EXPECT_EQ(c.mileage_total_data, hex("00 64"));
         EXPECT_EQ(c.mileage_single, 10u);
         EXPECT_EQ(c.speed, 25u);
         EXPECT_EQ(c.errorArray, (Flags{1, 0, 0, 0, 0, 0, 0, 1}));
         EXPECT_EQ(c.voltage, 500u);
         EXPECT_EQ(c.current, 5u);
         EXPECT_EQ(c.battery, 50u);
       }},
      {"controller 19 bytes, 206 software 3: short layout", 206, 3, 0,
       "05 00 88 13 01 02 04 08 07 00 2A 55 1E 00 00 01 00 00 00 00 02 00 10", Connect_Key, 0,
       [](const DeviceData&, const BikeState& s) {
         // A 19-byte controller on 206 with software 3 uses the short layout: status bytes 0x01
         // and 0x08 expand low bit first, current 7, speed 0x2A = 42, battery 0x55, temperature
         // 0x1E = 30, single mileage 0x0100 = 256. Total mileage and voltage stay 0.
         const Controller& c = s.controller;
         EXPECT_EQ(c.status1, (Flags{1, 0, 0, 0, 0, 0, 0, 0}));
         EXPECT_EQ(c.status4, (Flags{0, 0, 0, 1, 0, 0, 0, 0}));
         EXPECT_EQ(c.current, 7u);
         EXPECT_EQ(c.speed, 42u);
         EXPECT_EQ(c.battery, 0x55u);
         EXPECT_EQ(c.temperature, 30u);
         EXPECT_EQ(c.mileage_single, 256u);
         EXPECT_EQ(c.mileage_total, 0u);
         EXPECT_EQ(c.voltage, 0u);
       }},
      {"controller 19 bytes, 206 software 4: long layout, version 2", 206, 4, 2,
       "05 00 88 13 01 02 04 08 07 00 2A 55 1E 00 00 01 00 00 00 00 02 00 10", Connect_Key, 0,
       [](const DeviceData&, const BikeState& s) {
         const Controller& c = s.controller;
         // With software 4 the same bytes use the long layout: total mileage from four bytes "00
         // 00 01 00" = 256 (raw bytes kept too), single mileage 2, and the last byte 0x10 = 16
         // scaled by ten for version 2.
         EXPECT_EQ(c.mileage_total, 256u);
         EXPECT_EQ(c.mileage_total_data, hex("00 00 01 00"));
         EXPECT_EQ(c.mileage_single, 2u);
         EXPECT_EQ(c.voltage, 160u);  // 0x10, x 10
       }},
      {"charge count little-endian, 207 software 0", 207, 0, 0,
       "05 00 88 14 00 81 00 00 00 01 02 3C 19 00 00 00 64 00 00 00 0A 01 F4 00", Connect_Key, 0,
       [](const DeviceData&, const BikeState& s) {
         // 207 controller of 20 bytes: fault byte at offset 1 gives nine flags, charge count "01
         // 02" read little-endian = 0x0201 = 513 for software 0, battery 0x3C = 60, temperature
         // 0x19 = 25, then 4-byte mileages 100 and 10 and voltage 0x01F4 = 500.
         const Controller& c = s.controller;
         EXPECT_EQ(c.chargeCount, 513u);
         EXPECT_EQ(c.errorArray, (Flags{1, 0, 0, 0, 0, 0, 0, 1, 0}));
         EXPECT_EQ(c.battery, 60u);
         EXPECT_EQ(c.temperature, 25u);
         EXPECT_EQ(c.mileage_total, 100u);
         EXPECT_EQ(c.mileage_total_data, hex("00 00 00 64"));
         EXPECT_EQ(c.mileage_single, 10u);
         EXPECT_EQ(c.voltage, 500u);
       }},
      {"charge count big-endian, 207 software 2", 207, 2, 0,
       "05 00 88 14 00 81 00 00 00 01 02 3C 19 00 00 00 64 00 00 00 0A 01 F4 00", Connect_Key, 0,
       [](const DeviceData&, const BikeState& s) { EXPECT_EQ(s.controller.chargeCount, 258u); }},
      {"controller of 19 bytes is too short for 207", 207, 2, 0,
       "05 00 88 13 00 81 00 00 00 01 02 3C 19 00 00 00 64 00 00 00 0A 01 F4", Connect_Key, 0,
       [&](const DeviceData&, const BikeState& s) { EXPECT_EQ(s, untouched); }},
      {"counters at or above 2^31 stay positive", 207, 2, 0,
       "05 00 88 14 00 00 00 00 00 FF FF 00 00 FF FF FF FF 80 00 00 00 00 00 00 "
       "81 04 80 00 00 00",
       Connect_Key, 0,
       [](const DeviceData&, const BikeState& s) {
         // Unsigned decoding keeps high values: 0xFFFFFFFF = 4294967295, 0x80000000 = 2147483648,
         // 0xFFFF = 65535. The 4-byte battery item 0x81 gives the string "2147483648".
         EXPECT_EQ(s.controller.mileage_total, 4294967295u);
         EXPECT_EQ(s.controller.mileage_single, 2147483648u);
         EXPECT_EQ(s.controller.chargeCount, 65535u);
         EXPECT_EQ(s.battery, "2147483648");
       }},
      {"battery, 206 version 1", 206, 0, 1, "05 00 81 01 4B", Connect_Key, 0,
       [](const DeviceData&, const BikeState& s) { EXPECT_EQ(s.battery, "75"); }},
      {"battery, 206 version 2", 206, 0, 2, "05 00 81 01 4B", Connect_Key, 0,
       [](const DeviceData&, const BikeState& s) { EXPECT_EQ(s.battery, "750"); }},
      {"battery, 205 version 2", 205, 0, 2, "05 00 81 01 4B", Connect_Key, 0,
       [](const DeviceData&, const BikeState& s) { EXPECT_EQ(s.battery, "75"); }},
      {"item of length 0 in the last two bytes", 206, 0, 0, "05 00 02 00", 0, 0,
       [&](const DeviceData&, const BikeState& s) { EXPECT_EQ(s, untouched); }},
      {"item running past the end stops the walk", 206, 0, 0, "05 00 02 01 01 81 05 4B", Connect_Key, 0,
       [](const DeviceData&, const BikeState& s) { EXPECT_EQ(s.battery, ""); }},
      {"payload under 2 bytes", 206, 0, 0, "05", 0, 0, nullptr},
      {"unknown project type", 500, 0, 0, "05 00 02 01 00 86 03 05 09 02 07 00 01 01 00", 0, 0,
       [&](const DeviceData& d, const BikeState& s) {
         // Project type 500 matches no family, so even a payload holding connect, signal and error
         // items sets nothing: key 0, error 0, no error flag.
         EXPECT_EQ(s, untouched);
         EXPECT_FALSE(d.isError());
       }},
      {"position and cell, 207", 207, 0, 0,
       "05 00 84 0A 02 85 72 60 03 38 34 18 10 00 85 08 01 CC 00 12 34 01 02 03", Connect_Key, 0,
       [](const DeviceData&, const BikeState& s) {
         // 207 position item of 10 bytes: la splits 23.5 into 23 degrees and 30 minutes; lo from
         // 0x03383418 = 54015000 gives 30 degrees and 0.4999 minutes; byte 8 gives gpsType 1. The
         // cell item 0x85 gives MCC 0x01CC = 460, MNC 0, LAC 0x1234 and a 3-byte CellID.
         EXPECT_EQ(s.location.la, 23.0);
         EXPECT_EQ(s.location.la_minute, 30.0);
         EXPECT_EQ(s.location.lo, 30.0);
         EXPECT_EQ(s.location.lo_minute, 0.4999);
         EXPECT_EQ(s.gpsType, 1);
         EXPECT_EQ(s.MCC, 460u);
         EXPECT_EQ(s.MNC, 0u);
         EXPECT_EQ(s.LAC, 0x1234u);
         EXPECT_EQ(s.CellID, 0x010203u);
       }},
      {"position of 8 bytes is too short for 207", 207, 0, 0, "05 00 84 08 02 85 72 60 03 38 34 18", Connect_Key, 0,
       [&](const DeviceData&, const BikeState& s) { EXPECT_EQ(s, untouched); }},
      {"position, 206", 206, 0, 0, "05 00 84 08 02 85 72 60 03 38 34 18", Connect_Key, 0,
       [](const DeviceData&, const BikeState& s) {
         // 206 accepts an 8-byte position: la is the fractional degree value 23.5 with minutes 0,
         // and gpsType is not set. 207 rejects the same 8 bytes.
         EXPECT_EQ(s.location.la, 23.5);
         EXPECT_EQ(s.location.la_minute, 0.0);
         EXPECT_EQ(s.gpsType, 0);
       }},
  };
  // Each row parses a fresh codec, so no state carries over between rows. SCOPED_TRACE tags
  // failures with the row name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceData codec;
    codec.setProjectType(c.projectType);
    codec.setSoftWare(c.softWare);
    codec.setVersion(c.version);
    // A nonzero sequence id lets the 207 error-reply row detect that parsing resets it to 0.
    codec.setSequenceId(0x0D);
    codec.bikeState(hex(c.payload));
    EXPECT_EQ(codec.commandKey(), c.commandKey);
    EXPECT_EQ(codec.errorCode(), c.errorCode);
    // The extra check gets the codec and the state it parsed, for rows needing more than key and
    // error code.
    if (c.check) c.check(codec, *codec.bikeState());
  }
}

TEST_F(TbitStatusParserTest, LaterItemsOverwriteEarlierOnesAndErrorRepliesKeepTheResult) {
  DeviceData codec;
  codec.setProjectType(206);
  // Command 9: the 0x95 item is a generic result, the next item turns the reply into an error.
  codec.bikeState(hex("09 00 95 01 05 96 01 00"));
  // Item 0x95 first stores value 5. The following 0x96 item makes the reply an error and clears
  // the key, but the value already stored in the dictionary stays at 5.
  EXPECT_TRUE(codec.isError());
  EXPECT_EQ(codec.commandKey(), 0u);
  EXPECT_EQ(codec.errorCode(), 0);
  EXPECT_EQ(std::get<std::uint32_t>(codec.bikeState()->valueDic.at("value")), 5u);
}

TEST_F(TbitStatusParserTest, CombinedStatusOf207FillsAllOrNothing) {
  // 43 bytes: position + flags, 1 unread, GSM GPS BAT, battery, cell, 1 unread, fault byte, 3
  // unread, charge count, battery, temperature, mileages, voltage.
  const std::string value =
      "02 85 72 60 03 38 34 18 10 00 "  // 0-9
      "00 "                             // 10
      "05 09 02 "                       // 11-13
      "00 4B "                          // 14-15
      "01 CC 00 12 34 01 02 03 "        // 16-23
      "00 81 00 00 00 "                 // 24-28
      "01 02 3C 19 "                    // 29-32
      "00 00 00 64 00 00 00 0A 01 F4";  // 33-42
  DeviceData codec;
  codec.setProjectType(207);
  codec.setSoftWare(0);
  // Length byte 0x2B = 43 covers the full combined layout. Every field is decoded from its fixed
  // offset, and mileage_total_data stays empty here, unlike the standalone controller item.
  codec.bikeState(hex("04 00 85 2B " + value));
  EXPECT_EQ(codec.commandKey(), GetMsg_Key);
  EXPECT_EQ(codec.errorCode(), 0);
  const BikeState& s = *codec.bikeState();
  EXPECT_EQ(s.location.la, 23.0);
  EXPECT_EQ(s.location.lo_minute, 0.4999);
  EXPECT_EQ(s.gpsType, 1);
  EXPECT_EQ(s.GSM, "5");
  EXPECT_EQ(s.satellite, 9u);
  EXPECT_EQ(s.battery, "75");
  EXPECT_EQ(s.MCC, 460u);
  EXPECT_EQ(s.CellID, 0x010203u);
  EXPECT_EQ(s.controller.errorArray, (Flags{1, 0, 0, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(s.controller.chargeCount, 513u);
  EXPECT_EQ(s.controller.battery, 60u);
  EXPECT_EQ(s.controller.temperature, 25u);
  EXPECT_EQ(s.controller.mileage_total, 100u);
  EXPECT_TRUE(s.controller.mileage_total_data.empty());
  EXPECT_EQ(s.controller.mileage_single, 10u);
  EXPECT_EQ(s.controller.voltage, 500u);

  DeviceData shortOne;
  shortOne.setProjectType(207);
  // Dropping the last three characters removes " F4", leaving 42 bytes to match length 0x2A. With
  // one byte short, the key is still GetMsg_Key, but not a single field is filled.
  const Bytes shorter = hex("04 00 85 2A " + value.substr(0, value.size() - 3));
  shortOne.bikeState(shorter);
  EXPECT_EQ(shortOne.commandKey(), GetMsg_Key);
  EXPECT_EQ(*shortOne.bikeState(), BikeState{});
}

TEST_F(TbitStatusParserTest, CombinedStatusOf206And205FillsInStages) {
  const std::string value =
      "03 37 F9 80 02 85 72 60 00 00 "         // stage 1: 0-9
      "05 09 02 00 4B "                        // stage 2: 10-14
      "01 CC 00 12 34 01 02 03 "               // stage 3: 15-22
      "01 02 04 08 07 00 2A 55 1E 00 00 01 00 "  // stage 4 (206 short): 23-35
      "00 00 00 02 00 10";                     // 206 long: 36-41
  // Builds "04 00 85", a length byte, then the first length bytes of the value, so one layout can
  // be cut at each stage boundary. A unique_ptr lets each call replace the previous codec.
  auto parse = [&](std::int32_t type, std::uint32_t software, std::uint32_t version, std::size_t length) {
    const Bytes full = hex(value);
    Bytes payload = hex("04 00 85");
    payload.push_back(static_cast<std::uint8_t>(length));
    payload.insert(payload.end(), full.begin(), full.begin() + static_cast<long>(length));
    auto codec = std::make_unique<DeviceData>();
    codec->setProjectType(type);
    codec->setSoftWare(software);
    codec->setVersion(version);
    codec->bikeState(payload);
    return codec;
  };
  // The stage thresholds checked below: 10 bytes for stage 1, 15 for stage 2, 23 for stage 3, and
  // a controller at offset 23 that needs 36 bytes (short 206 layout and 205) or 42 (long 206
  // layout).
  auto s = parse(206, 3, 2, 14);  // stage 1 only
  EXPECT_EQ(s->bikeState()->location.la, 30.0);
  EXPECT_EQ(s->bikeState()->GSM, "");
  s = parse(206, 3, 2, 22);  // stages 1-2, x 10 battery
  EXPECT_EQ(s->bikeState()->GSM, "5");
  EXPECT_EQ(s->bikeState()->battery, "750");
  EXPECT_EQ(s->bikeState()->MCC, 0u);
  s = parse(205, 0, 2, 35);  // stages 1-3 (205 needs 36 for the controller)
  EXPECT_EQ(s->bikeState()->battery, "75");
  EXPECT_EQ(s->bikeState()->MCC, 460u);
  // At 35 bytes the 205 controller is skipped entirely and stays default, while the earlier stages
  // are still filled.
  EXPECT_EQ(s->bikeState()->controller, Controller{});
  s = parse(206, 3, 0, 36);  // short controller layout at 23
  EXPECT_EQ(s->bikeState()->controller.speed, 42u);
  EXPECT_EQ(s->bikeState()->controller.mileage_single, 256u);
  s = parse(206, 4, 2, 41);  // long layout needs 42
  EXPECT_EQ(s->bikeState()->controller, Controller{});
  s = parse(206, 4, 2, 42);
  EXPECT_EQ(s->bikeState()->controller.mileage_total, 256u);
  EXPECT_EQ(s->bikeState()->controller.mileage_single, 2u);
  EXPECT_EQ(s->bikeState()->controller.voltage, 160u);
}

// ---------------- decoders ----------------

using TbitStatusDecoderTest = QuietLog;

TEST_F(TbitStatusDecoderTest, SystemStateTable) {
  // Each row is a project type, one state byte, and the expected flag list.
  struct Case {
    std::int32_t type;
    std::uint8_t b;
    Flags expected;
  };
  const std::vector<Case> cases = {
      {207, 0x00, {2, 0, 0, 0, 0, 0}},       {206, 0x00, {0, 0, 0, 0, 0, 0, 0}},
      {205, 0x00, {0, 0, 0, 0, 0, 0, 0}},    {207, 0xFF, {2, 1, 1, 1, 3, 1}},
      {100, 0xFF, {1, 1, 1, 1, 2, 1, 1}},    {209, 0xFF, {1, 1, 1, 1, 1, 1, 11}},
      {207, 0x02, {3, 0, 0, 0, 0, 0}},       {207, 0x01, {1, 0, 0, 0, 0, 0}},
      {207, 0x40, {2, 0, 0, 0, 2, 0}},       {206, 0x10, {0, 0, 0, 0, 1, 0, 0}},
      {300, 0x20, {0, 0, 0, 0, 2, 0, 0}},    {205, 0x80, {0, 0, 0, 0, 0, 0, 10}},
      {205, 0x40, {0, 0, 0, 0, 0, 0, 1}},    {500, 0xFF, {}},
      {0, 0x00, {}},
  };
  for (const auto& c : cases) {
    DeviceData codec;
    codec.setProjectType(c.type);
    EXPECT_EQ(codec.systemState(Bytes{c.b}), c.expected) << c.type << " " << int(c.b);
  }
}

TEST_F(TbitStatusDecoderTest, SystemStateOf207SetsControllerFields) {
  DeviceData codec;
  codec.setProjectType(207);
  // Only 207 copies the decoded state into the controller: 0xFF gives ctrState 2 with charging and
  // kickStand set, and 0x02 gives ctrState 3 with both cleared. On 206 the same byte leaves the
  // controller default.
  codec.systemState(Bytes{0xFF});
  EXPECT_EQ(codec.bikeState()->controller.ctrState, 2);
  EXPECT_TRUE(codec.bikeState()->controller.charging);
  EXPECT_EQ(codec.bikeState()->controller.kickStand, 1);
  codec.systemState(Bytes{0x02});
  EXPECT_EQ(codec.bikeState()->controller.ctrState, 3);
  EXPECT_FALSE(codec.bikeState()->controller.charging);
  EXPECT_EQ(codec.bikeState()->controller.kickStand, 0);

  DeviceData other;
  other.setProjectType(206);
  other.systemState(Bytes{0xFF});
  EXPECT_EQ(other.bikeState()->controller, Controller{});
}

TEST_F(TbitStatusDecoderTest, FlagLists) {
  DeviceData codec;
  codec.setProjectType(207);
  // Fault byte 0x81 expands low bit first. errorCode appends a ninth zero on 207, while
  // controllerError gives eight flags on both types. An empty input yields eight zeros.
  EXPECT_EQ(codec.errorCode(Bytes{0x81}), (Flags{1, 0, 0, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(codec.controllerError(Bytes{0x81}), (Flags{1, 0, 0, 0, 0, 0, 0, 1}));
  codec.setProjectType(205);
  EXPECT_EQ(codec.errorCode(Bytes{0x81}), (Flags{1, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(codec.controllerError(Bytes{0x81}), (Flags{1, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(codec.errorCode(Bytes{}), Flags(8, 0));
}

TEST_F(TbitStatusDecoderTest, CoordinatesTable) {
  struct Case {
    std::int32_t type;
    std::string bytes;
    double degrees;
    double minutes;
  };
  // 207 returns whole degrees with minutes as the remainder times 60, while 205 and 206 return the
  // raw value / 1800000 as degrees. Bytes past four are ignored, and three bytes decode to 0 on
  // both calls.
  const std::vector<Case> cases = {
      {207, "03 37 F9 80", 30.0, 0.0},
      {206, "03 37 F9 80", 30.0, 0.0},
      {207, "02 85 72 60", 23.0, 30.0},
      {206, "02 85 72 60", 23.5, 30.0},
      {205, "03 38 34 18", 54015000.0 / 1800000.0, 0.4999},
      {207, "FF FF FF FF", 2386.0, 5.5765},
      {206, "FF FF FF FF", 4294967295.0 / 1800000.0, 5.5765},
      {206, "02 85 72 60 FF", 23.5, 30.0},
      {207, "02 85 72", 0.0, 0.0},
  };
  for (const auto& c : cases) {
    DeviceData codec;
    codec.setProjectType(c.type);
    // Degrees and minutes are compared exactly, so each expected value must match the decoder's
    // rounding: 0x03383418 gives 0.4999, and 0xFFFFFFFF gives 5.5765 minutes.
    EXPECT_EQ(codec.location(hex(c.bytes)), c.degrees) << c.type << " " << c.bytes;
    EXPECT_EQ(codec.location_minute(hex(c.bytes)), c.minutes) << c.type << " " << c.bytes;
  }
  DeviceData codec;
  codec.setProjectType(206);
  // Confirms the magnitude of the 206 all-ones case: 4294967295 / 1800000 ≈ 2386.0929416, while
  // 207 truncates it to 2386.
  EXPECT_NEAR(codec.location(hex("FF FF FF FF")), 2386.0929416, 1e-7);
}

}  // namespace
}  // namespace mobrix::tbit
