/*
 * Builds the byte codes and scrambled device numbers the Tbit stack sends, and supplies AES
 * helpers built on OpenSSL's EVP ECB cipher. The keys, the szKey table and the offsets live in one
 * shared TbitCipherSettings object; setCipherSettings replaces it under a mutex, and each public
 * call without explicit settings takes a locked copy through snapshot, then works on that copy
 * unlocked. Code builders lay text and optional time fields into a zeroed block and run it through
 * BleMacJoinEncrypt, which like BleMacJoinDecrypt processes 16 or 32 bytes with a 16-byte key via
 * joinBlocks and ecb. The file also carries a locked linear congruential generator and bounded
 * byte-copy helpers.
 */
#include "mobrix/tbit/ciphers.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>

#include "mobrix/tbit/data_tool.hpp"

namespace mobrix::tbit {

namespace {

std::mutex& settingsMutex() {
  // Allocated once and never destroyed, so the mutex stays usable even while other statics are
  // being torn down.
  static auto* const mutex = new std::mutex();
  return *mutex;
}

TbitCipherSettings& currentSettings() {
  // Starts from TbitCipherSettings::placeholders until setCipherSettings stores another set.
  static auto* const settings = new TbitCipherSettings(TbitCipherSettings::placeholders());
  return *settings;
}

TbitCipherSettings snapshot() {
  std::lock_guard lock(settingsMutex());
  // Returns a copy, so a caller keeps a consistent set even if setCipherSettings runs meanwhile.
  return currentSettings();
}

const EVP_CIPHER* cipherFor(std::uint8_t keyLength) {
  // Key length in bytes picks AES-128, AES-192 or AES-256 in ECB mode; any other length gets
  // nullptr and ecb then fails.
  switch (keyLength) {
    case 16:
      return EVP_aes_128_ecb();
    case 24:
      return EVP_aes_192_ecb();
    case 32:
      return EVP_aes_256_ecb();
    default:
      return nullptr;
  }
}

struct CtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// ECB over whole blocks, no padding. `forward` is the FIPS-197 cipher, otherwise the inverse.
bool ecb(bool forward, const std::uint8_t* key, std::uint8_t keyLength, const std::uint8_t* in, std::uint8_t* out,
         std::size_t length) {
  const EVP_CIPHER* cipher = cipherFor(keyLength);
  // Only whole 16-byte blocks are accepted, since padding is turned off below.
  if (cipher == nullptr || length % 16 != 0) return false;
  std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, nullptr, forward ? 1 : 0) != 1) return false;
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  // Through a temporary, so in and out may be the same buffer.
  std::array<std::uint8_t, 64> temp{};
  std::size_t done = 0;
  while (done < length) {
    const std::size_t chunk = std::min<std::size_t>(temp.size(), length - done);
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), temp.data(), &written, in + done, static_cast<int>(chunk)) != 1 ||
        written != static_cast<int>(chunk)) {
      return false;
    }
    std::copy_n(temp.begin(), chunk, out + done);
    done += chunk;
  }
  int tail = 0;
  // With padding off and whole blocks in, a successful finish writes no bytes; any tail counts as
  // failure.
  return EVP_CipherFinal_ex(ctx.get(), temp.data(), &tail) == 1 && tail == 0;
}

bool joinBlocks(bool forward, std::span<const std::uint8_t> in, std::uint16_t size,
                std::span<const std::uint8_t, 16> key, std::span<std::uint8_t> out) {
  // Any size of 16 or more processes 32 bytes, anything smaller 16, so size 0 (as getOTAencrypt
  // passes) still means one block.
  const std::size_t length = size >= 16 ? 32 : 16;
  if (in.size() < length || out.size() < length) return false;
  return ecb(forward, key.data(), 16, in.data(), out.data(), length);
}

// Working block of `blockSize` zero bytes with the text copied from byte 0; the text must leave
// at least one zero byte behind it.
bool workingBlock(std::string_view text, std::span<std::uint8_t> block) {
  std::fill(block.begin(), block.end(), 0);
  // The text must be strictly shorter than the block: a 32-byte block takes at most 31 text bytes,
  // a 16-byte block at most 15.
  if (text.size() >= block.size()) return false;
  std::copy(text.begin(), text.end(), block.begin());
  return true;
}

const TbitCipherSettings::Key& connectKeyFor(std::int32_t type, const TbitCipherSettings& s) {
  // Device types 205, 206, 207, 209, 300 and 100 each have their own connect key; every other type
  // shares connectKeyOther.
  switch (type) {
    case 205:
      return s.connectKey205;
    case 206:
      return s.connectKey206;
    case 207:
      return s.connectKey207;
    case 209:
      return s.connectKey209;
    case 300:
      return s.connectKey300;
    case 100:
      return s.connectKey100;
    default:
      return s.connectKeyOther;
  }
}

double secondsSince1970() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Truncation toward zero to a signed 32-bit number, wrapping (not undefined) outside its range.
std::uint32_t timeValue(double seconds) {
  if (!std::isfinite(seconds)) return 0;
  const double t = std::trunc(seconds);
  // Values beyond about ±9.2e18 would not fit int64, so they answer 0 instead. Within range,
  // 4294967296.7 truncates to 4294967296, whose low 32 bits are 0.
  if (t >= 9.2e18 || t <= -9.2e18) return 0;
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(t));
}

Bytes timeCode(std::string_view text, std::int32_t authCode, double seconds, const TbitCipherSettings::Key& key) {
  std::array<std::uint8_t, 32> block{};
  if (!workingBlock(text, block)) return {};
  // Auth codes below 8 leave the four time bytes zero; from 8 up the current (or shifted) time
  // goes in.
  const std::uint32_t time = authCode >= 8 ? timeValue(seconds) : 0;
  // Time is stored big-endian in bytes 22 to 25, the auth code's low byte in byte 26, after the
  // text from byte 0.
  block[22] = static_cast<std::uint8_t>(time >> 24);
  block[23] = static_cast<std::uint8_t>(time >> 16);
  block[24] = static_cast<std::uint8_t>(time >> 8);
  block[25] = static_cast<std::uint8_t>(time);
  block[26] = static_cast<std::uint8_t>(authCode & 0xFF);
  Bytes out(32);
  if (!BleMacJoinEncrypt(block, 32, key, out)) return {};
  return out;
}

// Number of 16-bit text units of a UTF-8 text (characters beyond the BMP count twice).
std::size_t textUnits(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    // UTF-8 continuation bytes are skipped, so each character counts once at its lead byte: a
    // two-byte "é" counts 1, a four-byte lead counts 2.
    if ((c & 0xC0) == 0x80) continue;
    units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

char toLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char toUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::mutex& randMutex() {
  static auto* const mutex = new std::mutex();
  return *mutex;
}
// Seed of rand1, guarded by randMutex; it is 1 until srand1 changes it.
std::uint32_t randNext = 1;

}  // namespace

// ---------------- settings ----------------

TbitCipherSettings::Key TbitCipherSettings::keyFromText(std::string_view text) {
  Key key{};
  // Text shorter than the key leaves the rest zero; longer text is cut at the key size.
  std::copy_n(text.begin(), std::min(text.size(), key.size()), key.begin());
  return key;
}

TbitCipherSettings TbitCipherSettings::placeholders() {
  // PLACEHOLDERS. The real keys, table, offset and stored value are not part of these sources;
  // a deployment supplies them through Encrypt::setCipherSettings.
  TbitCipherSettings s;
  s.updateKey = keyFromText("placeholder-upd0");
  s.connectKey205 = keyFromText("placeholder-c205");
  s.connectKey206 = keyFromText("placeholder-c206");
  s.connectKey207 = keyFromText("placeholder-c207");
  s.connectKey209 = keyFromText("placeholder-c209");
  s.connectKey300 = keyFromText("placeholder-c300");
  s.connectKey100 = keyFromText("placeholder-c100");
  s.connectKeyOther = keyFromText("placeholder-cxxx");
  s.currentTimeKey = keyFromText("placeholder-now0");
  s.lastDayKey = keyFromText("placeholder-day0");
  s.storedValueKey = keyFromText("placeholder-val0");
  s.szKey = "0123456789ABCDEF";
  s.lastDayOffset = 86400.0;
  return s;
}

bool TbitCipherSettings::isValid() const {
  // szKey must hold each of the sixteen characters 0 to 9 and A to F exactly once, in any order;
  // "0123456789ABCDEE" fails the sorted comparison.
  if (szKey.size() != 16) return false;
  std::string sorted = szKey;
  std::sort(sorted.begin(), sorted.end());
  return sorted == "0123456789ABCDEF";
}

bool Encrypt::setCipherSettings(const TbitCipherSettings& settings) {
  // An invalid table is refused and the previous settings stay in force.
  if (!settings.isValid()) return false;
  std::lock_guard lock(settingsMutex());
  currentSettings() = settings;
  return true;
}

TbitCipherSettings Encrypt::cipherSettings() { return snapshot(); }

// ---------------- codes ----------------

Bytes Encrypt::getConnectEncrypt(std::string_view deviceNo, std::int32_t type) {
  return getConnectEncrypt(deviceNo, type, snapshot());
}

Bytes Encrypt::getConnectEncrypt(std::string_view deviceNo, std::int32_t type, const TbitCipherSettings& settings) {
  std::array<std::uint8_t, 32> block{};
  // A device number of more than 31 bytes gives empty bytes.
  if (!workingBlock(deviceNo, block)) return {};
  Bytes out(32);
  if (!BleMacJoinEncrypt(block, 32, connectKeyFor(type, settings), out)) return {};
  return out;
}

Bytes Encrypt::connectStr(std::string_view text, std::int32_t authCode) {
  return connectStr(text, authCode, secondsSince1970(), snapshot());
}

Bytes Encrypt::connectStr(std::string_view text, std::int32_t authCode, double now,
                          const TbitCipherSettings& settings) {
  return timeCode(text, authCode, now, settings.currentTimeKey);
}

Bytes Encrypt::connectLastDayStr(std::string_view text, std::int32_t authCode) {
  return connectLastDayStr(text, authCode, secondsSince1970(), snapshot());
}

Bytes Encrypt::connectLastDayStr(std::string_view text, std::int32_t authCode, double now,
                                 const TbitCipherSettings& settings) {
  // The same code as connectStr, but for the time lastDayOffset seconds before now and with
  // lastDayKey.
  return timeCode(text, authCode, now - settings.lastDayOffset, settings.lastDayKey);
}

Bytes Encrypt::getOTAencrypt(std::string_view text) { return getOTAencrypt(text, snapshot()); }

Bytes Encrypt::getOTAencrypt(std::string_view text, const TbitCipherSettings& settings) {
  std::array<std::uint8_t, 16> block{};
  if (!workingBlock(text, block)) return {};
  Bytes out(16);
  // Size 0 makes joinBlocks process a single 16-byte block.
  if (!BleMacJoinEncrypt(block, 0, settings.updateKey, out)) return {};
  return out;
}

Bytes Encrypt::getDecrypt() { return getDecrypt(snapshot()); }

Bytes Encrypt::getDecrypt(const TbitCipherSettings& settings) {
  Bytes out(32);
  // Runs storedValue through BleMacJoinDecrypt; if it holds fewer than 32 bytes the result is
  // empty.
  if (!BleMacJoinDecrypt(settings.storedValue, 32, settings.storedValueKey, out)) return {};
  return out;
}

std::string DeviceCodes::getEncryptStr(std::string_view deviceNo) { return getEncryptStr(deviceNo, snapshot()); }

std::string DeviceCodes::getEncryptStr(std::string_view deviceNo, const TbitCipherSettings& settings) {
  // Each byte must lie from 42 to 57, the characters '*' through '9', and picks szKey at that byte
  // minus 42, lowercased; '0' (48) picks szKey[6]. Any other byte, more than nine text units or an
  // invalid table gives an empty string.
  if (!settings.isValid() || textUnits(deviceNo) > 9) return {};
  std::string out;
  for (char c : deviceNo) {
    const int index = static_cast<unsigned char>(c) - 42;
    if (index < 0 || index >= 16) return {};
    out.push_back(toLowerAscii(settings.szKey[static_cast<std::size_t>(index)]));
  }
  return out;
}

std::string DeviceCodes::getDecryptStr(std::string_view scrambled) { return getDecryptStr(scrambled, snapshot()); }

std::string DeviceCodes::getDecryptStr(std::string_view scrambled, const TbitCipherSettings& settings) {
  if (!settings.isValid() || textUnits(scrambled) > 9) return {};
  std::string out;
  for (char c : scrambled) {
    // Inverse of getEncryptStr: a character's position in szKey, after upper-casing, gives back
    // byte 42 plus that position, so a valid table round-trips every device number getEncryptStr
    // accepts. Characters not in the table are dropped rather than failing.
    const auto j = settings.szKey.find(toUpperAscii(c));
    if (j == std::string::npos) continue;
    out.push_back(toLowerAscii(static_cast<char>(42 + j)));
  }
  return out;
}

std::string DeviceCodes::keyWithNo(std::string_view deviceNo, std::int32_t type) {
  return keyWithNo(deviceNo, type, snapshot());
}

std::string DeviceCodes::keyWithNo(std::string_view deviceNo, std::int32_t type, const TbitCipherSettings& settings) {
  // Empty connect bytes, for a device number too long for the block, give the text DataToStr makes
  // of empty data.
  return DataTool::DataToStr(Encrypt::getConnectEncrypt(deviceNo, type, settings));
}

// ---------------- AES ----------------

std::uint8_t aes_set_key(std::span<const std::uint8_t> key, std::uint8_t keylen, AesContext& ctx) {
  ctx.key.fill(0);
  ctx.keyLength = 0;
  ctx.rounds = 0;
  // On a bad length the context is left zeroed with rounds 0, so aes_encrypt and aes_decrypt then
  // answer 255.
  if ((keylen != 16 && keylen != 24 && keylen != 32) || key.size() < keylen) return 255;
  std::copy_n(key.begin(), keylen, ctx.key.begin());
  ctx.keyLength = keylen;
  // Rounds follow key length: 16 bytes give 10, 24 give 12, 32 give 14.
  ctx.rounds = static_cast<std::uint8_t>(keylen / 4 + 6);
  return 0;
}

std::uint8_t aes_encrypt(std::span<const std::uint8_t, 16> in, std::span<std::uint8_t, 16> out,
                         const AesContext& ctx) {
  if (ctx.rounds == 0) return 255;
  return ecb(true, ctx.key.data(), ctx.keyLength, in.data(), out.data(), 16) ? 0 : 255;
}

std::uint8_t aes_decrypt(std::span<const std::uint8_t, 16> in, std::span<std::uint8_t, 16> out,
                         const AesContext& ctx) {
  if (ctx.rounds == 0) return 255;
  return ecb(false, ctx.key.data(), ctx.keyLength, in.data(), out.data(), 16) ? 0 : 255;
}

std::uint8_t aes_cbc_encrypt(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::int32_t nbBlocks,
                             std::span<std::uint8_t, 16> iv, const AesContext& ctx) {
  if (nbBlocks <= 0) return 0;
  const std::size_t length = static_cast<std::size_t>(nbBlocks) * 16;
  if (in.size() < length || out.size() < length) return 1;
  // Each plain block is XORed with iv and encrypted back into iv, so on return iv holds the last
  // cipher block and a further call continues the chain.
  for (std::size_t b = 0; b < length; b += 16) {
    std::array<std::uint8_t, 16> block{};
    for (std::size_t i = 0; i < 16; ++i) block[i] = static_cast<std::uint8_t>(iv[i] ^ in[b + i]);
    if (aes_encrypt(block, iv, ctx) != 0) return 1;
    std::copy(iv.begin(), iv.end(), out.begin() + static_cast<std::ptrdiff_t>(b));
  }
  return 0;
}

std::uint8_t aes_cbc_decrypt(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::int32_t nbBlocks,
                             std::span<std::uint8_t, 16> iv, const AesContext& ctx) {
  // Zero or negative block counts succeed without touching out or iv; short buffers answer 1.
  if (nbBlocks <= 0) return 0;
  const std::size_t length = static_cast<std::size_t>(nbBlocks) * 16;
  if (in.size() < length || out.size() < length) return 1;
  for (std::size_t b = 0; b < length; b += 16) {
    std::array<std::uint8_t, 16> kept{};
    // The cipher block is kept before out is written, so in and out may be the same buffer and iv
    // still becomes the last cipher block.
    std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(b), 16, kept.begin());
    std::array<std::uint8_t, 16> plain{};
    if (aes_decrypt(kept, plain, ctx) != 0) return 1;
    for (std::size_t i = 0; i < 16; ++i) out[b + i] = static_cast<std::uint8_t>(plain[i] ^ iv[i]);
    std::copy(kept.begin(), kept.end(), iv.begin());
  }
  return 0;
}

bool BleMacJoinEncrypt(std::span<const std::uint8_t> in, std::uint16_t size, std::span<const std::uint8_t, 16> key,
                       std::span<std::uint8_t> out) {
  // Applies the inverse AES (ecb with forward false) to the blocks.
  return joinBlocks(false, in, size, key, out);
}

bool BleMacJoinDecrypt(std::span<const std::uint8_t> in, std::uint16_t size, std::span<const std::uint8_t, 16> key,
                       std::span<std::uint8_t> out) {
  // Applies the forward AES (ecb with forward true) to the blocks.
  return joinBlocks(true, in, size, key, out);
}

void LoRaMacJoinComputeSKeys(std::span<const std::uint8_t, 16> key, std::span<const std::uint8_t, 6> appNonce,
                             std::uint16_t devNonce, std::span<std::uint8_t, 16> nwkSKey,
                             std::span<std::uint8_t, 16> appSKey) {
  std::array<std::uint8_t, 16> block{};
  // Both session keys encrypt the same block: appNonce in bytes 1 to 6, devNonce little-endian in
  // bytes 7 and 8, zeros after; only byte 0 differs, 0x01 for nwkSKey and 0x02 for appSKey.
  block[0] = 0x01;
  std::copy(appNonce.begin(), appNonce.end(), block.begin() + 1);
  block[7] = static_cast<std::uint8_t>(devNonce & 0xFF);
  block[8] = static_cast<std::uint8_t>(devNonce >> 8);
  ecb(true, key.data(), 16, block.data(), nwkSKey.data(), 16);
  block[0] = 0x02;
  ecb(true, key.data(), 16, block.data(), appSKey.data(), 16);
}

// ---------------- utilities ----------------

std::uint32_t rand1() {
  std::lock_guard lock(randMutex());
  // Unsigned arithmetic wraps modulo 2^32, then the result is reduced below 2147483647.
  randNext = randNext * 1103515245U + 12345U;
  return randNext % 2147483647U;
}

void srand1(std::uint32_t seed) {
  std::lock_guard lock(randMutex());
  randNext = seed;
}

std::int32_t randr(std::int32_t min, std::int32_t max) {
  // Widened, so the range of the whole 32-bit span does not overflow; an empty range (max below
  // min) would divide by zero or wrap, and answers min.
  const std::int64_t range = static_cast<std::int64_t>(max) - static_cast<std::int64_t>(min) + 1;
  // For min 1 and max 6 the range is 6 and the answer is rand1() % 6 + 1; the full span INT32_MIN
  // to INT32_MAX gives 2^32, which fits in int64.
  if (range <= 0) return min;
  return static_cast<std::int32_t>(static_cast<std::int64_t>(rand1()) % range + min);
}

void memcpy1(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src, std::uint16_t size) {
  // If either span is shorter than size, nothing is copied.
  if (dst.size() < size || src.size() < size) return;
  for (std::size_t i = 0; i < size; ++i) dst[i] = src[i];
}

void memcpyr(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src, std::uint16_t size) {
  if (dst.size() < size || src.size() < size) return;
  // Reversed copy: with size 3, source {a, b, c} becomes destination {c, b, a}.
  for (std::size_t i = 0; i < size; ++i) dst[size - 1 - i] = src[i];
}

void memset1(std::span<std::uint8_t> dst, std::uint8_t value, std::uint16_t size) {
  // A destination shorter than size is left untouched.
  if (dst.size() < size) return;
  std::fill_n(dst.begin(), size, value);
}

char Nibble2HexChar(std::uint8_t value) {
  // Values 0 to 9 give digits, 10 to 15 give 'A' to 'F', anything above gives '?'.
  if (value <= 9) return static_cast<char>('0' + value);
  if (value <= 15) return static_cast<char>('A' + value - 10);
  return '?';
}

}  // namespace mobrix::tbit
