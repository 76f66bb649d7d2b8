// Device codes and ciphers with made-up settings: AES known answers (FIPS-197, SP 800-38A),
// the code functions, device-number scrambling, refusal of inputs that do not fit, utilities.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "mobrix/tbit/ciphers.hpp"
#include "mobrix/tbit/data_tool.hpp"
#include "tests/tbit/hex_bytes.hpp"

namespace mobrix::tbit {
namespace {

using testsupport::hex;

// Copies the first N bytes of a hex text into a fixed array; copy_n reads N bytes, so the text
// must hold at least that many.
template <std::size_t N>
std::array<std::uint8_t, N> arr(std::string_view text) {
  const Bytes b = hex(text);
  std::array<std::uint8_t, N> out{};
  std::copy_n(b.begin(), N, out.begin());
  return out;
}

// Made-up settings: every key different, a table with letters in it.
TbitCipherSettings madeUp() {
  TbitCipherSettings s;
  s.updateKey = TbitCipherSettings::keyFromText("test-update-key!");
  s.connectKey205 = TbitCipherSettings::keyFromText("test-connect-205");
  s.connectKey206 = TbitCipherSettings::keyFromText("test-connect-206");
  s.connectKey207 = arr<16>("000102030405060708090a0b0c0d0e0f");  // the FIPS-197 example key
  s.connectKey209 = TbitCipherSettings::keyFromText("test-connect-209");
  s.connectKey300 = TbitCipherSettings::keyFromText("test-connect-300");
  s.connectKey100 = TbitCipherSettings::keyFromText("test-connect-100");
  s.connectKeyOther = TbitCipherSettings::keyFromText("test-connect-any");
  s.currentTimeKey = TbitCipherSettings::keyFromText("test-time-now-ky");
  s.lastDayKey = TbitCipherSettings::keyFromText("test-last-day-ky");
  s.storedValueKey = arr<16>("000102030405060708090a0b0c0d0e0f");
  s.szKey = "0123456789ABCDEF";
  // Seconds taken off the time in the last-day code, as the connectLastDayStr check shows (now -
  // 100).
  s.lastDayOffset = 100.0;
  s.storedValue = arr<32>("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
  return s;
}

// Forward cipher of a 32-byte code under `key`: undoes the inverse cipher of the code functions.
Bytes undo(const Bytes& code, const TbitCipherSettings::Key& key) {
  Bytes plain(code.size());
  EXPECT_TRUE(BleMacJoinDecrypt(code, code.size() == 32 ? 32 : 0, key, plain));
  return plain;
}

// The BleMacJoin names are the reverse of their directions: Decrypt gives the known cipher text,
// Encrypt gives back the plain text. aes_encrypt and aes_decrypt also work in place on one block.
TEST(TbitAesTest, KnownAnswersThroughTheBlockFunctions) {
  const auto key = arr<16>("000102030405060708090a0b0c0d0e0f");
  const Bytes plain = hex("00112233445566778899aabbccddeeff");
  const Bytes cipher = hex("69c4e0d86a7b0430d8cdb78070b4c55a");
  Bytes out(16);
  ASSERT_TRUE(BleMacJoinDecrypt(plain, 0, key, out));  // forward cipher
  EXPECT_EQ(out, cipher);
  ASSERT_TRUE(BleMacJoinEncrypt(cipher, 0, key, out));  // inverse cipher
  EXPECT_EQ(out, plain);

  AesContext ctx;
  ASSERT_EQ(aes_set_key(key, 16, ctx), 0);
  std::array<std::uint8_t, 16> block{};
  std::copy(plain.begin(), plain.end(), block.begin());
  ASSERT_EQ(aes_encrypt(block, block, ctx), 0);  // in place
  EXPECT_EQ(Bytes(block.begin(), block.end()), cipher);
  ASSERT_EQ(aes_decrypt(block, block, ctx), 0);
  EXPECT_EQ(Bytes(block.begin(), block.end()), plain);
}

// After each CBC call the iv holds the last cipher block, so a call made block by block continues
// the same chain; decryption leaves the last cipher block in the iv too.
TEST(TbitAesTest, CbcKnownAnswerAndChainContinuation) {
  AesContext ctx;
  ASSERT_EQ(aes_set_key(hex("2b7e151628aed2a6abf7158809cf4f3c"), 16, ctx), 0);
  const Bytes plain = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  const Bytes expected = hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2");
  auto iv = arr<16>("000102030405060708090a0b0c0d0e0f");
  Bytes out(32);
  ASSERT_EQ(aes_cbc_encrypt(plain, out, 2, iv, ctx), 0);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(Bytes(iv.begin(), iv.end()), Bytes(expected.begin() + 16, expected.end()));

  // Two calls of one block each give the same chain.
  auto iv2 = arr<16>("000102030405060708090a0b0c0d0e0f");
  Bytes first(16), second(16);
  ASSERT_EQ(aes_cbc_encrypt(std::span(plain).first(16), first, 1, iv2, ctx), 0);
  ASSERT_EQ(aes_cbc_encrypt(std::span(plain).subspan(16), second, 1, iv2, ctx), 0);
  EXPECT_EQ(second, Bytes(expected.begin() + 16, expected.end()));

  auto iv3 = arr<16>("000102030405060708090a0b0c0d0e0f");
  Bytes back = expected;
  ASSERT_EQ(aes_cbc_decrypt(back, back, 2, iv3, ctx), 0);  // in place
  EXPECT_EQ(back, plain);
  EXPECT_EQ(Bytes(iv3.begin(), iv3.end()), Bytes(expected.begin() + 16, expected.end()));
}

// A key that is not 16 or 32 bytes, or shorter than its announced length, gives 255 and leaves the
// context unusable: block calls then fail with 255 and leave out untouched, and CBC calls return
// 1. CBC also returns 1 when the block count exceeds the buffers.
TEST(TbitAesTest, UnsupportedKeysAndShortBuffersAreRefused) {
  AesContext ctx;
  EXPECT_EQ(aes_set_key(Bytes(15, 1), 15, ctx), 255);
  EXPECT_EQ(aes_set_key(Bytes(8, 1), 16, ctx), 255);  // fewer bytes than announced
  std::array<std::uint8_t, 16> block{};
  block.fill(7);
  std::array<std::uint8_t, 16> out{};
  EXPECT_EQ(aes_encrypt(block, out, ctx), 255);
  EXPECT_EQ(aes_decrypt(block, out, ctx), 255);
  EXPECT_EQ(out, (std::array<std::uint8_t, 16>{}));
  std::array<std::uint8_t, 16> iv{};
  Bytes buffer(32);
  EXPECT_EQ(aes_cbc_encrypt(buffer, buffer, 2, iv, ctx), 1);

  ASSERT_EQ(aes_set_key(Bytes(32, 1), 32, ctx), 0);
  EXPECT_EQ(aes_encrypt(block, out, ctx), 0);
  EXPECT_EQ(aes_cbc_encrypt(buffer, buffer, 3, iv, ctx), 1);  // buffers hold only two blocks
  EXPECT_EQ(aes_cbc_decrypt(buffer, buffer, 3, iv, ctx), 1);

  const auto key = arr<16>("000102030405060708090a0b0c0d0e0f");
  Bytes small(16), out32(32);
  EXPECT_FALSE(BleMacJoinEncrypt(small, 32, key, out32));  // size asks for two blocks
  EXPECT_FALSE(BleMacJoinDecrypt(out32, 32, key, small));
}

// The network key is the AES of a block made of 1, the six nonce bytes, 0x1234 low byte first, and
// zeros; the application key uses 2 as the first byte instead.
TEST(TbitAesTest, SessionKeysFollowTheJoinBlocks) {
  const auto key = arr<16>("000102030405060708090a0b0c0d0e0f");
  const auto nonce = arr<6>("a1a2a3a4a5a6");
  std::array<std::uint8_t, 16> nwk{}, app{};
  LoRaMacJoinComputeSKeys(key, nonce, 0x1234, nwk, app);
  AesContext ctx;
  ASSERT_EQ(aes_set_key(key, 16, ctx), 0);
  auto block = arr<16>("01a1a2a3a4a5a6341200000000000000");
  std::array<std::uint8_t, 16> expected{};
  ASSERT_EQ(aes_encrypt(block, expected, ctx), 0);
  EXPECT_EQ(nwk, expected);
  block[0] = 0x02;
  ASSERT_EQ(aes_encrypt(block, expected, ctx), 0);
  EXPECT_EQ(app, expected);
}

// The device number, zero-filled to 32 bytes, is ciphered under the key of the given project type.
// keyWithNo is the 64-character lower-case hex of that code; types 0 and 1 give the same key,
// while 206 gives a different one.
TEST(TbitEncryptTest, ConnectCodeUsesTheProjectTypesKey) {
  const auto s = madeUp();
  const Bytes code = Encrypt::getConnectEncrypt("123456789", 207, s);
  ASSERT_EQ(code.size(), 32u);
  Bytes block(32, 0);
  const std::string number = "123456789";
  std::copy(number.begin(), number.end(), block.begin());
  EXPECT_EQ(undo(code, s.connectKey207), block);

  const std::string key = DeviceCodes::keyWithNo("123456789", 207, s);
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key, DataTool::DataToStr(code));
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(DeviceCodes::keyWithNo("123456789", 1, s), DeviceCodes::keyWithNo("123456789", 0, s));
  EXPECT_NE(DeviceCodes::keyWithNo("123456789", 206, s), key);

  // Characters 16 to 30 go into the second half, ciphered on its own.
  const std::string longNo = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";  // 31 bytes: the longest that fits
  // 31 characters plus the closing zero fill the block exactly. The first 16 characters cipher to
  // the same first half as the 16-character number, so each half is ciphered on its own.
  const Bytes longCode = Encrypt::getConnectEncrypt(longNo, 205, s);
  ASSERT_EQ(longCode.size(), 32u);
  Bytes expected(longNo.begin(), longNo.end());
  expected.push_back(0);
  EXPECT_EQ(undo(longCode, s.connectKey205), expected);
  const Bytes firstHalfOnly = Encrypt::getConnectEncrypt("ABCDEFGHIJKLMNOP", 205, s);
  EXPECT_EQ(Bytes(longCode.begin(), longCode.begin() + 16), Bytes(firstHalfOnly.begin(), firstHalfOnly.begin() + 16));

  // 32 bytes or more do not fit the working block: refused.
  EXPECT_TRUE(Encrypt::getConnectEncrypt(longNo + "5", 205, s).empty());
  EXPECT_EQ(DeviceCodes::keyWithNo(longNo + "5", 205, s), "");
}

TEST(TbitEncryptTest, TimeCodesCarryTimeAndAuthorityCode) {
  const auto s = madeUp();
  // Only whole seconds count: the code carries 01 02 03 04, high byte first, at bytes 22 to 25,
  // then the authority code at byte 26.
  const double now = 0x01020304 + 0.9;
  // Authority code below 8: time value 0, the same at any time.
  EXPECT_EQ(Encrypt::connectStr("box", 7, now, s), Encrypt::connectStr("box", 7, now + 3600, s));
  EXPECT_EQ(Encrypt::connectStr("box", -3, now, s), Encrypt::connectStr("box", -3, 0, s));
  // 8 and above: the time in seconds, changing every second.
  EXPECT_NE(Encrypt::connectStr("box", 8, now, s), Encrypt::connectStr("box", 8, now + 1, s));

  // The text itself fills the first bytes of the block.
  Bytes plain = undo(Encrypt::connectStr("box", 8, now, s), s.currentTimeKey);
  EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 3), hex("626f78"));
  EXPECT_EQ(Bytes(plain.begin() + 22, plain.begin() + 27), hex("0102030408"));

  // 0x01020304 - 100 = 0x010202A0, and only the low byte 0x0A of the authority code 0x10A is kept.
  plain = undo(Encrypt::connectLastDayStr("box", 0x10A, now, s), s.lastDayKey);
  EXPECT_EQ(Bytes(plain.begin() + 22, plain.begin() + 27), hex("010202a00a"));  // now - 100, low byte 0x0A

  // A text longer than 22 bytes loses bytes 22 to 26 to the time and code.
  const std::string text = "abcdefghijklmnopqrstuvwxyz0123";  // 30 bytes
  plain = undo(Encrypt::connectStr(text, 9, now, s), s.currentTimeKey);
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + 22), text.substr(0, 22));
  EXPECT_EQ(Bytes(plain.begin() + 22, plain.begin() + 27), hex("0102030409"));
  EXPECT_EQ(std::string(plain.begin() + 27, plain.begin() + 30), text.substr(27, 3));
  EXPECT_EQ(plain[30], 0);

  // A 32-character text leaves no room and is refused with an empty code; a longer one is refused
  // as well.
  EXPECT_TRUE(Encrypt::connectStr(std::string(32, 'x'), 9, now, s).empty());
  EXPECT_TRUE(Encrypt::connectLastDayStr(std::string(40, 'x'), 9, now, s).empty());
}

TEST(TbitEncryptTest, UpdateCodeAndStoredValue) {
  const auto s = madeUp();
  // The version text is zero-filled to one 16-byte block under updateKey. Up to 15 characters fit;
  // 16 are refused.
  const Bytes code = Encrypt::getOTAencrypt("fw-2.1", s);
  ASSERT_EQ(code.size(), 16u);
  EXPECT_EQ(undo(code, s.updateKey), hex("66772d322e3100000000000000000000"));
  EXPECT_EQ(Encrypt::getOTAencrypt(std::string(15, 'v'), s).size(), 16u);
  EXPECT_TRUE(Encrypt::getOTAencrypt(std::string(16, 'v'), s).empty());

  // The stored value deciphered with the forward cipher: FIPS-197 example, twice.
  EXPECT_EQ(Encrypt::getDecrypt(s), hex("69c4e0d86a7b0430d8cdb78070b4c55a69c4e0d86a7b0430d8cdb78070b4c55a"));
}

TEST(TbitEncryptTest, HostSettingsReplaceThePlaceholders) {
  // setCipherSettings changes the settings used by every call that takes none. A szKey that is not
  // a permutation of the 16 hex digits is refused and leaves them unchanged. The test ends by
  // restoring the original so later tests see the same settings.
  const auto original = Encrypt::cipherSettings();
  EXPECT_TRUE(original.isValid());
  auto bad = madeUp();
  bad.szKey = "0123456789ABCDEE";  // not a permutation
  EXPECT_FALSE(Encrypt::setCipherSettings(bad));
  EXPECT_EQ(Encrypt::cipherSettings().szKey, original.szKey);

  auto s = madeUp();
  s.szKey = "FEDCBA9876543210";
  ASSERT_TRUE(Encrypt::setCipherSettings(s));
  // With the reversed table, '1' is seven places after '*' and maps to entry 7, which is '8'.
  EXPECT_EQ(DeviceCodes::getEncryptStr("123456789"), "876543210");
  EXPECT_EQ(Encrypt::getDecrypt(), Encrypt::getDecrypt(s));
  ASSERT_TRUE(Encrypt::setCipherSettings(original));
}

// Each character from '*' to '9' maps to the table entry at its distance from '*'. With
// "0123456789ABCDEF", '*' maps to '0', '0' (six on) maps to '6', and '1' maps to '7'; decoding
// reverses this.
TEST(TbitDeviceCodesTest, ScramblingTable) {
  const auto s = madeUp();
  struct Case {
    std::string clear;
    std::string scrambled;
  };
  for (const Case& c : {Case{"123456789", "789abcdef"}, Case{"0", "6"}, Case{"*+,-./", "012345"}, Case{"", ""}}) {
    EXPECT_EQ(DeviceCodes::getEncryptStr(c.clear, s), c.scrambled) << c.clear;
    EXPECT_EQ(DeviceCodes::getDecryptStr(c.scrambled, s), c.clear) << c.scrambled;
  }
  EXPECT_EQ(DeviceCodes::getDecryptStr("789ABCDEF", s), "123456789");  // upper case is read too
  // At most nine characters: ten are refused with an empty result in both directions.
  EXPECT_EQ(DeviceCodes::getEncryptStr("1234567890", s), "");          // 10 characters
  EXPECT_EQ(DeviceCodes::getDecryptStr("789abcdef0", s), "");
  // Decoding skips characters that are not in the table, where encoding refuses the whole text.
  EXPECT_EQ(DeviceCodes::getDecryptStr("78g9", s), "123");  // outside the table: left out
  // Characters outside '*'..'9' have no table entry: refused, never read out of bounds.
  EXPECT_EQ(DeviceCodes::getEncryptStr("12a", s), "");
  EXPECT_EQ(DeviceCodes::getEncryptStr("1 2", s), "");
  EXPECT_EQ(DeviceCodes::getEncryptStr("\xE4\xB8\xAD", s), "");
  EXPECT_EQ(DeviceCodes::getDecryptStr("\xE4\xB8\xAD" "78", s), "12");
}

TEST(TbitUtilitiesTest, RandomAndBytes) {
  // Seed 1 always gives the same first value, 1103527590. randr returns a value between min and
  // max inclusive, so randr(5, 5) is always 5.
  srand1(1);
  EXPECT_EQ(rand1(), 1103527590u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(randr(5, 5), 5);
  for (int i = 0; i < 50; ++i) {
    const auto v = randr(-3, 3);
    EXPECT_GE(v, -3);
    EXPECT_LE(v, 3);
  }
  // Ranges that are empty or wrap around return min without dividing.
  EXPECT_EQ(randr(6, 5), 6);    // max - min + 1 == 0: no division by zero
  EXPECT_EQ(randr(10, 5), 10);  // max below min: an empty range
  EXPECT_EQ(randr(INT_MAX, INT_MIN), INT_MAX);
  (void)randr(INT_MIN, INT_MAX);  // the whole range: no overflow

  Bytes dst(3, 0);
  // memcpyr copies in reverse order; memcpy1 copies the first n bytes in order.
  memcpyr(dst, hex("010203"), 3);
  EXPECT_EQ(dst, hex("030201"));
  memcpy1(dst, hex("0a0b0c"), 2);
  EXPECT_EQ(dst, hex("0a0b01"));
  // memcpy1 and memset1 do nothing when n exceeds the destination size.
  memcpy1(dst, hex("0a0b0c0d"), 4);  // larger than the destination: nothing
  EXPECT_EQ(dst, hex("0a0b01"));
  memset1(dst, 0xEE, 2);
  EXPECT_EQ(dst, hex("eeee01"));
  memset1(dst, 0x00, 9);
  EXPECT_EQ(dst, hex("eeee01"));

  // Nibble2HexChar gives an upper-case digit for 0 to 15 and '?' for anything larger.
  EXPECT_EQ(Nibble2HexChar(0), '0');
  EXPECT_EQ(Nibble2HexChar(9), '9');
  EXPECT_EQ(Nibble2HexChar(10), 'A');
  EXPECT_EQ(Nibble2HexChar(15), 'F');
  EXPECT_EQ(Nibble2HexChar(16), '?');
}

}  // namespace
}  // namespace mobrix::tbit
