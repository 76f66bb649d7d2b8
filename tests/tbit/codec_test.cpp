// Frame codec: CRC, byte conversions, request/acknowledgement frames and reply reassembly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mobrix/tbit/frame_codec.hpp"
#include "mobrix/tbit/tbit_log.hpp"
#include "tests/tbit/hex_bytes.hpp"

namespace mobrix::tbit {
namespace {

using testsupport::hex;

// Captures what the codec writes to the system log, and keeps syslog quiet.
class LogCapture {
 public:
  // The sink lambda captures this, so the destructor must clear the sink before the lines vector
  // goes away. Otherwise a later log call would write into a dead object. Matching in contains is
  // whole-line equality, not substring search.
  LogCapture() {
    TbitLog::shareManger().setSystemLogSink([this](std::string_view line) { lines.emplace_back(line); });
  }
  ~LogCapture() { TbitLog::shareManger().setSystemLogSink(nullptr); }
  bool contains(const std::string& text) const {
    for (const auto& line : lines) {
      if (line == text) return true;
    }
    return false;
  }
  std::vector<std::string> lines;
};

TEST(TbitCrcTest, PublishedCheckValueAndGoldenCrcs) {
  const std::string digits = "123456789";
  // GetCrc16 takes a byte pointer and an explicit length, so the string's chars are reinterpreted
  // as bytes. Here the length 9 covers all of "123456789".
  EXPECT_EQ(GetCrc16(reinterpret_cast<const std::uint8_t*>(digits.data()), 9), 0x906E);
  EXPECT_EQ(GetCrc16(nullptr, 0), 0x0000);
  const Bytes some = hex("01 02");
  EXPECT_EQ(GetCrc16(some.data(), 0), 0x0000);
  // A negative length yields 0, the same as an empty input, rather than reading memory.
  EXPECT_EQ(GetCrc16(some.data(), -3), 0x0000);
  EXPECT_EQ(crctab16[1], 0x1189);
  // getRealCrc returns the 16-bit CRC of a payload as a two-byte vector. That is the form placed
  // at offsets 6 and 7 of a frame.
  EXPECT_EQ(DataTool::getRealCrc(hex("02 00 01 01 00")), hex("9A FB"));
}

TEST(TbitDataToolTest, Conversions) {
  // Bytes are read most significant first: 01 02 gives 0x0102 = 258. UInt32ToData with a width
  // keeps only the low-order bytes, so width 1 of 258 leaves 02.
  EXPECT_EQ(DataTool::DataToUInt32(hex("01 02")), 258u);
  EXPECT_EQ(DataTool::DataToUInt32({}), 0u);
  EXPECT_EQ(DataTool::UInt32ToData(258, 1), hex("02"));
  EXPECT_EQ(DataTool::UInt32ToData(258, 2), hex("01 02"));
  EXPECT_TRUE(DataTool::UInt32ToData(258, 0).empty());
  // Hex text is lowercase and unpadded: 255 gives "ff" and 0 gives "0". DataToStr always writes
  // two digits per byte.
  EXPECT_EQ(DataTool::UInt32ToStr(255), "ff");
  EXPECT_EQ(DataTool::UInt32ToStr(0), "0");
  EXPECT_EQ(DataTool::DataToStr(hex("0A FF")), "0aff");
  EXPECT_EQ(DataTool::DataToStr({}), "");
  EXPECT_EQ(DataTool::StrToData("0aFF"), hex("0A FF"));
  // Odd-length text is read as if a leading 0 were present, so "abc" becomes 0A BC. Empty text and
  // non-hex digits give nullopt, not an empty vector.
  EXPECT_EQ(DataTool::StrToData("abc"), hex("0A BC"));
  EXPECT_EQ(DataTool::StrToData(""), std::nullopt);
  EXPECT_EQ(DataTool::StrToData("0g"), std::nullopt);
}

TEST(TbitCodecTest, UnlockFrameOfProjectType206) {
  const Command unlock(COM_SET, 2, 0, std::nullopt, Unlock_sequenceId, "解锁", nullptr);
  // The frame layout is start byte AA, flags, state, sequence, a two-byte payload length, a
  // two-byte payload CRC, then the payload. Here that is 02, 00, 0B, 00 05 and 7E DB, followed by
  // the 5-byte payload.
  EXPECT_EQ(DeviceData::commandData(unlock), hex("AA 02 00 0B 00 05 7E DB 03 00 02 01 00"));
}

TEST(TbitCodecTest, ConnectFramesCarryTheKeyBytes) {
  struct Case {
    std::string key;
    Bytes payload;
  };
  // The fourth payload byte is the key's byte count. "a2b" is padded to 0A 2B like StrToData. An
  // empty key still sends count 1 with a single 00 byte.
  const std::vector<Case> cases = {
      {"1a2B", hex("02 00 01 02 1A 2B")},
      {"a2b", hex("02 00 01 02 0A 2B")},
      {"", hex("02 00 01 01 00")},
  };
  for (const auto& c : cases) {
    Command connect(COM_CONNECT, 1, 0, std::nullopt, Connect_sequenceId, "连接", nullptr);
    const auto frame = DeviceData::connectCommandData(connect, c.key);
    ASSERT_TRUE(frame) << c.key;
    // Every frame has an 8-byte header, so the payload starts at index 8.
    ASSERT_EQ(frame->size(), 8 + c.payload.size()) << c.key;
    EXPECT_EQ(Bytes(frame->begin() + 8, frame->end()), c.payload) << c.key;
    EXPECT_EQ((*frame)[3], 0x0A);
    EXPECT_EQ((*frame)[5], c.payload.size());
    // The CRC in bytes 6 and 7 covers the payload only, never the header.
    EXPECT_EQ(Bytes(frame->begin() + 6, frame->begin() + 8), DataTool::getRealCrc(c.payload));
  }
}

TEST(TbitCodecTest, ConnectKeyThatIsNotHexOrTooLongIsRefused) {
  const std::string longest(510, 'f');
  // checkConnectKey returns 0 to accept. 510 hex digits is 255 bytes, the most a one-byte count
  // holds.
  EXPECT_EQ(DeviceData::checkConnectKey(longest), 0);
  Command ok(COM_CONNECT, 1, 0, std::nullopt, Connect_sequenceId, "连接", nullptr);
  const auto frame = DeviceData::connectCommandData(ok, longest);
  ASSERT_TRUE(frame);
  // Index 11 is payload offset 3, the key-length byte. Its value 255 gives 8 header, 4 fixed
  // payload and 255 key bytes.
  EXPECT_EQ((*frame)[11], 255);
  EXPECT_EQ(frame->size(), 8u + 4u + 255u);

  for (const std::string& key : {std::string(511, 'f'), std::string(512, '0'), std::string("12zz"),
                                std::string("12 4"), std::string("0x12")}) {
    // Refused keys include 511 digits, which would pad to 256 bytes, and anything with a non-hex
    // character, including a space or an "0x" prefix.
    EXPECT_EQ(DeviceData::checkConnectKey(key), kConnectKeyRefusedCode) << key;
    Command connect(COM_CONNECT, 1, 0, std::nullopt, Connect_sequenceId, "连接", nullptr);
    EXPECT_EQ(DeviceData::connectCommandData(connect, key), std::nullopt) << key;
    // A refused key leaves the command's data unset, so no partial frame is kept on it.
    EXPECT_EQ(connect.data, std::nullopt);
  }
  EXPECT_EQ(kConnectKeyRefusedCode, -8005);
}

TEST(TbitCodecTest, UpdateConnectDoesNotSendTheDeviceNumber) {
  const Command update(COM_UPDATE, 1, 0, std::nullopt, Update_sequenceId, "连接固件升级", nullptr);
  // The device number argument does not appear in the update connect frame. The frame is byte for
  // byte the plain command frame.
  EXPECT_EQ(DeviceData::connectOTAcommandDataCommandData(update, "123456789"), DeviceData::commandData(update));
}

// A reply frame with the given flags, system state and sequence id around a payload.
Bytes replyFrame(std::uint8_t flags, std::uint8_t state, std::uint8_t sequence, const Bytes& payload) {
  // The payload length is split big-endian into bytes 4 and 5: an 18-byte payload gives 00 12.
  Bytes frame = {0xAA, flags, state, sequence, static_cast<std::uint8_t>(payload.size() >> 8),
                 static_cast<std::uint8_t>(payload.size() & 0xFF)};
  const Bytes crc = DataTool::getRealCrc(payload);
  frame.insert(frame.end(), crc.begin(), crc.end());
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

class TbitReassemblyTest : public ::testing::Test {
 protected:
  // Each reassembly case sets project type 206 on its codec before any bytes are fed. The loops
  // below do the same on their fresh instances.
  void SetUp() override { codec.setProjectType(206); }
  // Feeds the values in order; records the data of every frame handed on.
  void feed(const std::vector<Bytes>& values) {
    for (const auto& v : values) {
      // setCacheData calls the callback once per completed frame. It can therefore fire several
      // times for one value, and isFinished is already true when it does.
      codec.setCacheData(v, [this] {
        EXPECT_TRUE(codec.isFinished());
        frames.push_back(*codec.data());
      });
    }
  }
  LogCapture log;
  DeviceData codec;
  std::vector<Bytes> frames;
};

TEST_F(TbitReassemblyTest, GoldenConnectReplyFrameCompletes) {
  // Connect reply of the box, result 1 (accepted), byte for byte as it travels.
  feed({hex("AA 02 00 0A 00 05 54 CA 05 00 02 01 01")});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(codec.isFinished());
  EXPECT_TRUE(codec.isACK());
  EXPECT_EQ(codec.commandKey(), Connect_Key);
  EXPECT_EQ(codec.errorCode(), 0);
  EXPECT_EQ(codec.sequenceId(), 0x0Au);
  EXPECT_TRUE(log.contains("crc pass"));
  // Rebuilding the captured frame with replyFrame shows the helper matches the real wire layout.
  EXPECT_EQ(replyFrame(0x02, 0x00, 0x0A, hex("05 00 02 01 01")), frames[0]);
}

TEST_F(TbitReassemblyTest, SplitIntoTwentyAndSixBytesCompletesOnTheSecond) {
  Bytes payload(18, 0x00);
  payload[0] = 0xFC;
  const Bytes wire = replyFrame(0x02, 0x00, 0x0E, payload);
  ASSERT_EQ(wire.size(), 26u);
  // 8 + 18 = 26 bytes arrive as 20 and then 6. The first 20 stay cached, unfinished, until the
  // rest arrives.
  codec.setCacheData(Bytes(wire.begin(), wire.begin() + 20));
  EXPECT_FALSE(codec.isFinished());
  ASSERT_TRUE(codec.cacheData());
  EXPECT_EQ(codec.cacheData()->size(), 20u);
  codec.setCacheData(Bytes(wire.begin() + 20, wire.end()));
  EXPECT_TRUE(codec.isFinished());
  EXPECT_EQ(codec.data(), wire);
  // Completing a frame empties the cache back to nullopt.
  EXPECT_EQ(codec.cacheData(), std::nullopt);
}

TEST_F(TbitReassemblyTest, FlagsGiveVersionAckAndErrorAndTheAckFrame) {
  struct Case {
    std::uint8_t flags;
    bool isACK;
    bool isError;
    std::uint32_t version;
  };
  // Each case uses its own codec so no parsed state leaks between cases. The cases show 0x10
  // clearing isACK, 0x20 setting isError and the low nibble giving the version.
  for (const Case c : {Case{0x02, true, false, 2}, Case{0x12, false, false, 2}, Case{0x22, true, true, 2},
                       Case{0x01, true, false, 1}}) {
    DeviceData fresh;
    fresh.setProjectType(206);
    fresh.setCacheData(replyFrame(c.flags, 0x5A, 0x0C, hex("FC 00 01 01 00")));
    EXPECT_TRUE(fresh.isFinished());
    EXPECT_EQ(fresh.isACK(), c.isACK) << int(c.flags);
    EXPECT_EQ(fresh.isError(), c.isError) << int(c.flags);
    EXPECT_EQ(fresh.version(), c.version) << int(c.flags);
    // The acknowledgement echoes state and sequence with flags 0x12, an empty payload and a zero
    // CRC, whatever the received flags were.
    EXPECT_EQ(fresh.ACK_Data(), hex("AA 12 5A 0C 00 00 00 00"));
  }
  // A codec that never parsed a frame has nothing to acknowledge and returns an empty vector.
  EXPECT_TRUE(DeviceData().ACK_Data().empty());
}

TEST_F(TbitReassemblyTest, EmptyPayloadFrameHasZeroLengthAndCrc) {
  // A zero-length payload has CRC 00 00, matching GetCrc16 of nothing.
  feed({hex("AA 12 00 0D 00 00 00 00")});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_FALSE(codec.isACK());
  EXPECT_EQ(codec.commandKey(), 0u);
  EXPECT_EQ(codec.sequenceId(), 0x0Du);
}

TEST_F(TbitReassemblyTest, ReassemblyTable) {
  const Bytes a = replyFrame(0x02, 0x00, 0x0A, hex("05 00 02 01 01"));
  const Bytes b = replyFrame(0x12, 0x00, 0x0B, hex("03 00 82 01 00"));
  // A reply of 26 bytes (18-byte payload) and a status reply of 27 bytes.
  const Bytes long26 = replyFrame(0x02, 0x00, 0x0E, hex("FC 00 01 0E 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
  const Bytes status27 =
      replyFrame(0x02, 0x00, 0x0D, hex("04 00 85 0F 03 37 F9 80 02 85 72 60 00 00 05 09 02 00 4B"));
  ASSERT_EQ(long26.size(), 26u);
  ASSERT_EQ(status27.size(), 27u);
  Bytes bad = a;
  // Flipping the last payload byte breaks only the CRC check; the header still parses.
  bad.back() ^= 0xFF;
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  auto slice = [](const Bytes& v, std::size_t from, std::size_t to) {
    return Bytes(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(to));
  };
  // nullopt stands for the link going down between two values.
  const std::optional<Bytes> linkDown;
  struct Case {
    const char* name;
    std::vector<std::optional<Bytes>> values;
    std::vector<Bytes> expectedFrames;
    bool partialLeft;
  };
  // Per the cases, a value led by 0xAA while a short fragment is held restarts reassembly there.
  // Non-frame bytes are skipped. partialLeft is true only when the value ends inside a header that
  // starts with AA.
  const std::vector<Case> cases = {
      {"whole frame", {a}, {a}, false},
      {"20 + 6 bytes", {slice(long26, 0, 20), slice(long26, 20, 26)}, {long26}, false},
      {"5 bytes starting 0xAA, then 20 bytes starting 0xAA begin a new frame",
       {hex("AA 02 00 0E 00"), slice(long26, 0, 20), slice(long26, 20, 26)}, {long26}, false},
      {"lone 0xAA, then a status reply in 20 + 7 bytes",
       {hex("AA"), slice(status27, 0, 20), slice(status27, 20, 27)}, {status27}, false},
      {"fragment held across a disconnect is gone", {slice(long26, 0, 20), linkDown, slice(long26, 20, 26)}, {}, false},
      {"two frames in one value", {cat({a, b})}, {a, b}, false},
      {"stray fragment, then a reply in two values",
       {slice(b, 0, 10), slice(long26, 0, 20), slice(long26, 20, 26)}, {long26}, false},
      {"header split over two values", {slice(a, 0, 5), slice(a, 5, a.size())}, {a}, false},
      {"one byte at a time", [&] {
         std::vector<std::optional<Bytes>> v;
         for (auto byte : a) v.push_back(Bytes{byte});
         return v;
       }(), {a}, false},
      {"1-byte tail", {slice(a, 0, a.size() - 1), slice(a, a.size() - 1, a.size())}, {a}, false},
      {"a frame and the start of the next", {cat({a, slice(b, 0, 3)}), slice(b, 3, b.size())}, {a, b}, false},
      {"bad CRC then a good frame", {bad, a}, {a}, false},
      {"bad CRC and a good frame in one value", {cat({bad, a})}, {a}, false},
      {"garbage", {hex("01 02 03 04 05 06 07 08 09")}, {}, false},
      {"garbage then a frame", {hex("55 AA"), a}, {a}, false},
      {"frame then garbage tail", {cat({a, hex("01 02")})}, {a}, false},
      {"leftover fragment, then a whole frame", {slice(b, 0, 10), a}, {a}, false},
      {"leftover header, then a whole frame", {hex("AA 02 00"), a}, {a}, false},
      {"lone start byte", {hex("AA")}, {}, true},
      {"incomplete header", {hex("AA 02 00")}, {}, true},
  };
  for (const auto& c : cases) {
    DeviceData fresh;
    fresh.setProjectType(206);
    std::vector<Bytes> got;
    for (const auto& v : c.values) {
      if (!v) {
        // clearCacheData drops the held fragment, so the 6-byte tail that follows is discarded,
        // not completed.
        fresh.clearCacheData();
        continue;
      }
      // data() is copied inside the callback because the next frame in the same value replaces it.
      fresh.setCacheData(*v, [&] { got.push_back(*fresh.data()); });
    }
    EXPECT_EQ(got, c.expectedFrames) << c.name;
    EXPECT_EQ(fresh.cacheData().has_value(), c.partialLeft) << c.name;
  }
}

TEST_F(TbitReassemblyTest, TwoFramesInOneValueAreEachHandedOnWithTheirOwnResults) {
  const Bytes a = replyFrame(0x02, 0x00, 0x0A, hex("05 00 02 01 00"));
  const Bytes b = replyFrame(0x12, 0x00, 0x0B, hex("03 00 82 01 00"));
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  std::vector<std::tuple<std::uint32_t, std::int32_t, std::uint32_t, bool>> seen;
  codec.setCacheData(both, [&] {
    seen.emplace_back(codec.commandKey(), codec.errorCode(), codec.sequenceId(), codec.isACK());
  });
  ASSERT_EQ(seen.size(), 2u);
  // Result byte 00 in the connect reply gives -8000, while 01 gives 0 as in the golden test. Each
  // frame's own results are visible in its callback.
  EXPECT_EQ(seen[0], std::make_tuple(Connect_Key, -8000, 0x0Au, true));
  EXPECT_EQ(seen[1], std::make_tuple(Unlock_Key, 0, 0x0Bu, false));
  EXPECT_TRUE(codec.isFinished());
}

TEST_F(TbitReassemblyTest, FailedValuesKeepTheLastGoodFrame) {
  const Bytes good = replyFrame(0x02, 0x00, 0x0A, hex("05 00 02 01 01"));
  feed({good});
  Bytes bad = replyFrame(0x22, 0x00, 0x0B, hex("05 00 02 01 00"));
  // Byte 7 is the low CRC byte, so the frame fails its CRC. Its 0x22 header is still read, which
  // is why isError turns true.
  bad[7] ^= 0x01;
  codec.setCacheData(bad);
  EXPECT_FALSE(codec.isFinished());
  EXPECT_TRUE(codec.isError());  // header was read
  // A failed frame leaves data, errorCode and sequenceId as the last good frame set them.
  EXPECT_EQ(codec.data(), good);
  EXPECT_EQ(codec.errorCode(), 0);
  EXPECT_EQ(codec.sequenceId(), 0x0Au);
  EXPECT_TRUE(log.contains("crc fail"));

  codec.setCacheData(hex("07 07 07"));
  EXPECT_FALSE(codec.isFinished());
  EXPECT_TRUE(log.contains("illegal data"));

  // An empty value neither completes nor disturbs anything.
  codec.setCacheData(Bytes{});
  EXPECT_FALSE(codec.isFinished());
}

// The system state is per frame; the result dictionary is the last generic or control reply's, so
// a host reading it after a lock, status or connect reply still finds it.
TEST_F(TbitReassemblyTest, OnlyAGenericOrControlReplyReplacesTheResultDictionary) {
  // State byte 0x20 shows up as 2 in slot 4 of the seven-entry state array.
  feed({replyFrame(0x02, 0x20, 0x12, hex("03 00 83 01 02"))});
  // The dictionary holds the whole payload, its third byte as key and its last byte as value.
  const ValueDic generic{{"data", hex("03 00 83 01 02")}, {"key", std::uint32_t{0x83}}, {"value", std::uint32_t{2}}};
  ASSERT_EQ(codec.bikeState()->valueDic, generic);
  EXPECT_EQ(codec.bikeState()->systemStateArray, (std::vector<std::int32_t>{0, 0, 0, 0, 2, 0, 0}));

  const std::pair<const char*, const char*> keeping[] = {
      {"lock result", "03 00 81 01 00"},
      {"unlock result", "03 00 82 01 00"},
      {"combined status", "04 00 85 08 03 37 F9 80 02 85 72 60"},
      {"connect", "05 00 02 01 01"},
      {"remote", "FC 00 01 01 00"},
      {"error reply", "07 00 01 01 00"},
  };
  for (const auto& [name, payload] : keeping) {
    SCOPED_TRACE(name);
    feed({replyFrame(0x02, 0x00, 0x12, hex(payload))});
    EXPECT_EQ(codec.bikeState()->valueDic, generic);
    // The state array follows each frame, here state 0, even when the dictionary is kept.
    EXPECT_EQ(codec.bikeState()->systemStateArray, std::vector<std::int32_t>(7, 0));
  }

  // A status reply's other item is a result of its own and replaces it.
  feed({replyFrame(0x02, 0x00, 0x12, hex("04 00 10 01 07"))});
  EXPECT_EQ(codec.bikeState()->valueDic,
            (ValueDic{{"data", hex("04 00 10 01 07")}, {"key", std::uint32_t{0x10}}, {"value", std::uint32_t{7}}}));
}

TEST(TbitRedactionTest, ConnectKeyIsMaskedInFrameLogLines) {
  Command connect(COM_CONNECT, 1, 0, std::nullopt, Connect_sequenceId, "连接", nullptr);
  const auto frame = DeviceData::connectCommandData(connect, "00112233445566778899aabbccddeeff");
  ASSERT_TRUE(frame);
  const std::string text = redactedFrameText(*frame);
  // The first 12 bytes, the header plus the four fixed payload bytes, stay readable as 24 hex
  // digits. Every key byte becomes two stars.
  EXPECT_EQ(text.substr(0, 24), DataTool::DataToStr(std::span(*frame).first(12)));
  EXPECT_EQ(text.substr(24), std::string(32, '*'));
  EXPECT_EQ(text.find("aabbcc"), std::string::npos);
  // The pieces of a write: the second piece holds key bytes only.
  EXPECT_EQ(redactedPieceText(*frame, 0, 20).substr(24), std::string(16, '*'));
  EXPECT_EQ(redactedPieceText(*frame, 20, 20), std::string(16, '*'));
  // Frames of other commands are logged in full.
  const Command unlock(COM_SET, 2, 0, std::nullopt, Unlock_sequenceId, "解锁", nullptr);
  // Unmasked text is the same lowercase, unspaced hex that DataToStr gives.
  EXPECT_EQ(redactedFrameText(DeviceData::commandData(unlock)), "aa02000b00057edb0300020100");
}

}  // namespace
}  // namespace mobrix::tbit
