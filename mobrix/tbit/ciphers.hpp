// Device codes and ciphers of the Tbit stack: the connect, time-based and update codes
// (`Encrypt`), the scrambling of a box's device number as the box advertises it
// (`DeviceCodes`), AES-128 entry points (ECB blocks, CBC, the LoRaWAN 1.0 session-key
// derivation) and a few byte utilities.
//
// Every key, the device-number permutation, the last-day offset and the stored enciphered value
// come from a TbitCipherSettings record that the host supplies (Encrypt::setCipherSettings).
// The compiled-in default, TbitCipherSettings::placeholders(), holds PLACEHOLDER values only:
// they let the code run but match no real box. A deployment must supply its own.
//
// All AES work goes through OpenSSL's EVP interface (ECB without padding; the "inverse cipher"
// is EVP decryption). Inputs that do not fit the fixed working blocks are refused: the code
// functions then answer an empty result, the AES functions their failure code.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "mobrix/tbit/bytes.hpp"

namespace mobrix::tbit {

struct TbitCipherSettings {
  using Key = std::array<std::uint8_t, 16>;

  Key updateKey{};
  Key connectKey205{};
  Key connectKey206{};
  Key connectKey207{};
  Key connectKey209{};
  Key connectKey300{};
  Key connectKey100{};
  Key connectKeyOther{};  // every other project type
  Key currentTimeKey{};
  Key lastDayKey{};
  Key storedValueKey{};
  // Device-number table: a permutation of the 16 upper-case hex digits; entry j stands for the
  // character with code 42 + j ('*' to '9').
  std::string szKey;
  // Seconds the last-day code subtracts from the current time.
  double lastDayOffset = 0.0;
  // The stored enciphered value that Encrypt::getDecrypt deciphers.
  std::array<std::uint8_t, 32> storedValue{};

  // The compiled-in default: placeholder values, documented as such. Not the boxes' values.
  static TbitCipherSettings placeholders();
  // True when szKey is a permutation of "0"-"9", "A"-"F".
  bool isValid() const;
  // The 16-byte key from 16 characters (a shorter text is zero-padded, a longer one cut).
  static Key keyFromText(std::string_view text);
};

class Encrypt {
 public:
  Encrypt() = delete;

  // Installs the host's settings; false (nothing changed) when they are not valid.
  static bool setCipherSettings(const TbitCipherSettings& settings);
  static TbitCipherSettings cipherSettings();

  // 32 bytes: the inverse cipher of the zero-padded device number (both 16-byte halves) under
  // the project type's connect key. Empty for a device number of 32 UTF-8 bytes or more.
  static Bytes getConnectEncrypt(std::string_view deviceNo, std::int32_t type);
  static Bytes getConnectEncrypt(std::string_view deviceNo, std::int32_t type, const TbitCipherSettings& settings);
  // 32 bytes: the current-time code (time value 0 when authCode < 8). Empty for a text of 32
  // UTF-8 bytes or more. The overloads with `now` (seconds since 1970) make it reproducible.
  static Bytes connectStr(std::string_view text, std::int32_t authCode);
  static Bytes connectStr(std::string_view text, std::int32_t authCode, double now,
                          const TbitCipherSettings& settings);
  // 32 bytes: the last-day code (the offset subtracted from the time).
  static Bytes connectLastDayStr(std::string_view text, std::int32_t authCode);
  static Bytes connectLastDayStr(std::string_view text, std::int32_t authCode, double now,
                                 const TbitCipherSettings& settings);
  // 16 bytes: the update code. Empty for a text of 16 UTF-8 bytes or more.
  static Bytes getOTAencrypt(std::string_view text);
  static Bytes getOTAencrypt(std::string_view text, const TbitCipherSettings& settings);
  // 32 bytes: the forward cipher of the stored value under its key.
  static Bytes getDecrypt();
  static Bytes getDecrypt(const TbitCipherSettings& settings);
};

// The device-number codes that TbitBluetooth offers (getEncryptStr, getDecryptStr, keyWithNo).
class DeviceCodes {
 public:
  DeviceCodes() = delete;

  // Scrambled device number (lower-case hex, same length); empty for more than 9 characters or
  // for a character outside '*'..'9'.
  static std::string getEncryptStr(std::string_view deviceNo);
  static std::string getEncryptStr(std::string_view deviceNo, const TbitCipherSettings& settings);
  // Device number in clear; empty for more than 9 characters. Characters outside the table are
  // left out.
  static std::string getDecryptStr(std::string_view scrambled);
  static std::string getDecryptStr(std::string_view scrambled, const TbitCipherSettings& settings);
  // The connect code as 64 lower-case hex characters; empty when the device number is refused.
  static std::string keyWithNo(std::string_view deviceNo, std::int32_t type);
  static std::string keyWithNo(std::string_view deviceNo, std::int32_t type, const TbitCipherSettings& settings);
};

// ---- AES-128 entry points ----

// The key of AES calls: key bytes and the number of rounds (0: no key set).
struct AesContext {
  std::array<std::uint8_t, 32> key{};
  std::uint8_t keyLength = 0;
  std::uint8_t rounds = 0;
};

// Sets a 16, 24 or 32-byte key and answers 0; any other length (or fewer bytes than `keylen`)
// leaves the context without a key and answers 255.
std::uint8_t aes_set_key(std::span<const std::uint8_t> key, std::uint8_t keylen, AesContext& ctx);
// Forward / inverse cipher of one block (in and out may be the same buffer); 0, or 255 without
// touching the output when no key is set.
std::uint8_t aes_encrypt(std::span<const std::uint8_t, 16> in, std::span<std::uint8_t, 16> out,
                         const AesContext& ctx);
std::uint8_t aes_decrypt(std::span<const std::uint8_t, 16> in, std::span<std::uint8_t, 16> out,
                         const AesContext& ctx);
// CBC over nbBlocks 16-byte blocks; the vector is updated to continue the chain. 0, or 1 as soon
// as a block fails (no key, or buffers shorter than nbBlocks blocks).
std::uint8_t aes_cbc_encrypt(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::int32_t nbBlocks,
                             std::span<std::uint8_t, 16> iv, const AesContext& ctx);
std::uint8_t aes_cbc_decrypt(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::int32_t nbBlocks,
                             std::span<std::uint8_t, 16> iv, const AesContext& ctx);

// Inverse cipher of block 0, and of block 1 too when size >= 16. False (nothing written) when
// the buffers are shorter than the blocks to cipher.
bool BleMacJoinEncrypt(std::span<const std::uint8_t> in, std::uint16_t size, std::span<const std::uint8_t, 16> key,
                       std::span<std::uint8_t> out);
// The same with the forward cipher.
bool BleMacJoinDecrypt(std::span<const std::uint8_t> in, std::uint16_t size, std::span<const std::uint8_t, 16> key,
                       std::span<std::uint8_t> out);
// LoRaWAN 1.0 join: network and application session keys.
void LoRaMacJoinComputeSKeys(std::span<const std::uint8_t, 16> key, std::span<const std::uint8_t, 6> appNonce,
                             std::uint16_t devNonce, std::span<std::uint8_t, 16> nwkSKey,
                             std::span<std::uint8_t, 16> appSKey);

// ---- small utilities ----

// Linear congruential generator: next = next * 1103515245 + 12345; answers next % 2147483647.
std::uint32_t rand1();
void srand1(std::uint32_t seed);
// A value from min to max; min itself when max < min (an empty range).
std::int32_t randr(std::int32_t min, std::int32_t max);
// Copy / reversed copy / fill of `size` bytes; nothing when a buffer is shorter than `size`.
void memcpy1(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src, std::uint16_t size);
void memcpyr(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src, std::uint16_t size);
void memset1(std::span<std::uint8_t> dst, std::uint8_t value, std::uint16_t size);
// '0'-'9', 'A'-'F' for 0-15, '?' above.
char Nibble2HexChar(std::uint8_t value);

}  // namespace mobrix::tbit
