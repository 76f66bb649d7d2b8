// TbitBluetooth: the Bluetooth LE stack for Tbit vehicle boxes.
//
// One shared instance (sharedManager) owns the central, the frame codec with its status record,
// the command queue, the link state and the firmware-update state. The class operations (static
// members) act on it: scan, connect, lock, unlock, status, reboot, reset, generic commands,
// disconnect and firmware update. Every answer is a result code through the caller's callback:
// 0 success, negative failure (see the constants below). A failed precondition is answered at
// once, inside the call; everything else later, on the main queue.
//
// Guarantees:
// - Every caller hears exactly once. A connect, update or scan asked for while one of its kind
//   is under way is answered -5000 and the one under way goes on untouched.
// - One command is in flight at a time; it is written at most 3 times, 3 seconds apart, and
//   times out with -2. A reply completes only the command in flight; the next queued command is
//   written 300 ms after the previous one left the queue.
// - Empty callbacks are allowed and skipped.
//
// Threading: call everything on the main queue; every callback runs there.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mobrix/platform/ble_central.hpp"
#include "mobrix/platform/main_queue.hpp"
#include "mobrix/tbit/bytes.hpp"
#include "mobrix/tbit/command.hpp"
#include "mobrix/tbit/frame_codec.hpp"
#include "mobrix/tbit/status_records.hpp"

namespace mobrix::tbit {

// ---- result codes ----
inline constexpr std::int32_t kTbitSuccess = 0;
inline constexpr std::int32_t kTbitFailure = -1;
inline constexpr std::int32_t kTbitTimeout = -2;
inline constexpr std::int32_t kTbitBluetoothUnusable = -1001;
inline constexpr std::int32_t kTbitDisconnected = -1004;
inline constexpr std::int32_t kTbitNoBox = -2002;
inline constexpr std::int32_t kTbitConnectNotAccepted = -2004;
inline constexpr std::int32_t kTbitUpdateRefused = -4002;
// The box sent a firmware-update status that has no meaning here.
inline constexpr std::int32_t kTbitUpdateUnknownStatus = -4022;
// The firmware image is not a readable regular file, or larger than the image size cap.
inline constexpr std::int32_t kTbitImageUnreadable = -4023;
// The firmware image (with its checksum byte) is shorter than one 240-byte block.
inline constexpr std::int32_t kTbitImageTooShort = -4024;
inline constexpr std::int32_t kTbitBusy = -5000;
inline constexpr std::int32_t kTbitAlreadyConnected = -8004;
inline constexpr std::int32_t kTbitNoProjectType = -9000;

using CodeBlock = std::function<void(std::int32_t code)>;
using ValueDicBlock = std::function<void(std::optional<ValueDic> valueDic, std::int32_t code)>;
using ScanBlock =
    std::function<void(std::optional<std::vector<platform::PeripheralId>> peripherals, std::int32_t code)>;
using StateBlock = std::function<void(std::int64_t state)>;

// Receives the signal strength of the connected box (readConnectedRSSI).
class TbitBluetoothDelegate {
 public:
  virtual ~TbitBluetoothDelegate() = default;
  virtual void connectedRssiCallBack(std::optional<std::int32_t> rssi) = 0;
};

// What the stack keeps about each box it saw, keyed by peripheral id.
struct PeripheralValues {
  platform::Advertisement advertisementData;  // of the first report
  std::string tid;                            // the device number in clear
  std::int32_t rssiValue = 0;                 // of the latest report
  std::any status;                            // the host's own; the stack never sets it
};

class TbitBluetooth final : public platform::CentralDelegate, public std::enable_shared_from_this<TbitBluetooth> {
 public:
  // ================= class operations (act on the shared instance) =================
  static std::shared_ptr<TbitBluetooth> sharedManager();
  // As sharedManager; only when this call creates the instance: sets the project type and hands
  // the central's first state report to `block`.
  static std::shared_ptr<TbitBluetooth> sharedManagerWithProjectType(std::int32_t projectType, StateBlock block);
  // Drops the shared instance: cancels its timers, drops the link and fails everything pending
  // (queued commands, a connect search, a scan, a firmware update) with -1004. The next access
  // builds a fresh instance.
  static void destroySharedManager();

  // Scans for `seconds` (5 when 0); the callback gets the ids of the boxes seen and 0.
  static void scan(std::int64_t seconds, ScanBlock block);
  static void stopScan();
  // Connects to the box with device number `tid`, sending `key` (hex text) as connect key.
  static void connect(const std::string& tid, const std::string& key, BikeStateBlock block);
  static void unlock(CodeBlock block);
  static void lock(CodeBlock block);
  static void getMachineStatus(BikeStateBlock block);
  static void reboot(CodeBlock block);
  static void reset(CodeBlock block);
  static void commandId(std::uint32_t commandId, std::uint32_t key, std::uint32_t value, ValueDicBlock block);
  static void disConnect();
  static void disConnectWithCommand();
  // The device number in clear from a box's manufacturer data; empty for 12 bytes or fewer.
  static std::string getTid(const Bytes& manufacturerData);
  // Firmware update of the connected box from the image file at `fileURL`.
  static void OTA(std::uint32_t number, const std::filesystem::path& fileURL, CodeBlock block);
  // Connects to the box with device number `macAddress`, then updates its firmware.
  static void connectForOTA(std::uint32_t number, const std::string& macAddress, const std::filesystem::path& fileURL,
                            CodeBlock block);

  // ================= instance: state and settings =================
  ~TbitBluetooth() override;

  std::int32_t projectType() const { return projectType_; }
  void setProjectType(std::int32_t projectType);
  bool isSaveLog() const { return isSaveLog_; }
  void setIsSaveLog(bool isSaveLog);
  std::uint32_t updaetVersionId() const { return updaetVersionId_; }
  void setUpdaetVersionId(std::uint32_t v) { updaetVersionId_ = v; }
  std::weak_ptr<TbitBluetoothDelegate> bleDelegate() const { return bleDelegate_; }
  void setBleDelegate(const std::shared_ptr<TbitBluetoothDelegate>& delegate) { bleDelegate_ = delegate; }

  bool isConnected() const { return isConnected_; }
  bool isRealConnected() const { return isRealConnected_; }
  bool isConnecting() const { return isConnecting_; }
  std::int64_t state() const { return state_; }
  // The last status record handed out; nullptr before the first reply.
  std::shared_ptr<BikeState> bikeState() const { return bikeState_; }
  std::optional<platform::PeripheralId> peripheral() const { return peripheral_; }
  const std::vector<platform::PeripheralId>& discoverPeripherals() const { return discoverPeripherals_; }
  const PeripheralValues* peripheralValues(const platform::PeripheralId& id) const;
  void setPeripheralStatus(const platform::PeripheralId& id, std::any status);
  DeviceData& deviceData() { return deviceData_; }
  const std::deque<std::shared_ptr<Command>>& commandArray() const { return commandArray_; }
  std::int64_t searchCount() const { return searchCount_; }
  std::int64_t scanCount() const { return scanCount_; }
  std::uint32_t controlCommandId() const { return controlCommandId_; }

  // How long the firmware update waits for each status of the box before it fails with -2.
  std::chrono::milliseconds otaStatusTimeout() const { return otaStatusTimeout_; }
  void setOtaStatusTimeout(std::chrono::milliseconds timeout) { otaStatusTimeout_ = timeout; }
  static constexpr std::uintmax_t kDefaultImageSizeCap = 4 * 1024 * 1024;
  std::uintmax_t imageSizeCap() const { return imageSizeCap_; }
  void setImageSizeCap(std::uintmax_t cap) { imageSizeCap_ = cap; }

  // ================= instance: link =================
  bool checkBluetoothState() const;
  void scanForPeripherals();
  void stopScan(const std::string& reason);
  void connect(const platform::PeripheralId& peripheral);
  void starSearchTimer();
  void endSearchTimer();
  void search();
  void startScanTimer();
  void endScanTimer();
  void scan();
  void readConnectedRSSI();
  // Cancels the link to the connected box (the class operation disConnect calls this).
  void disConnectPeripheral();
  std::string getTidWithStr(const std::string& hex) const;
  std::uint32_t getHardware(const Bytes& manufacturerData) const;
  std::optional<std::vector<std::int32_t>> getStatus(const Bytes& manufacturerData) const;
  std::string getEncryptStr(const std::string& deviceNumber) const;
  std::string getDecryptStr(const std::string& advertisedId) const;
  std::string keyWithNo(const std::string& deviceNumber, std::int32_t type) const;

  // ================= instance: command queue =================
  void sendConnectCommand(const std::string& key, BikeStateBlock block);
  void sendUnlockCommand(BikeStateBlock block);
  void sendLockCommand(BikeStateBlock block);
  void sendCheckCommand(BikeStateBlock block);
  void sendDisConnectCommand();
  void sendRebootCommand(BikeStateBlock block);
  void sendResetCommand(BikeStateBlock block);
  void sendUpdateCommand(BikeStateBlock block);
  void sendConnectUptateCommand(const std::string& machineNo, BikeStateBlock block);
  void sendControlCommand(std::uint32_t commandId, std::uint32_t key, std::uint32_t value, BikeStateBlock block);

  void repeatCommandId(std::uint32_t commandId, std::uint32_t key, std::uint32_t value, std::optional<Bytes> data,
                       std::uint32_t sequenceId, const std::string& name, const std::optional<std::string>& info,
                       BikeStateBlock block);
  void stitchingCommand(std::shared_ptr<Command> command, const std::string& name,
                        const std::optional<std::string>& info);
  void realSendCommand(const std::shared_ptr<Command>& command);
  void delaySendCommand(const std::shared_ptr<Command>& command);
  // One notification value of the box's notify characteristic.
  void finallyData(const Bytes& value);

  // ================= instance: firmware update =================
  void readyToUpdate();
  void update();
  static std::string getErrorMessage(std::int32_t status);
  static std::int32_t getOtaResultCode(std::uint16_t status);

  // ================= central delegate =================
  void centralManagerDidUpdateState(platform::CentralState state) override;
  void centralManagerDidDiscoverPeripheral(const platform::PeripheralId& peripheral,
                                           const platform::Advertisement& advertisement, int rssi) override;
  void centralManagerDidConnectPeripheral(const platform::PeripheralId& peripheral) override;
  void centralManagerDidFailToConnectPeripheral(const platform::PeripheralId& peripheral,
                                                const std::optional<Error>& error) override;
  void centralManagerDidDisconnectPeripheral(const platform::PeripheralId& peripheral,
                                             const std::optional<Error>& error) override;
  void peripheralDidDiscoverServices(const platform::PeripheralId& peripheral,
                                     const std::optional<Error>& error) override;
  void peripheralDidDiscoverCharacteristicsForService(const platform::PeripheralId& peripheral,
                                                      const platform::BleUuid& service,
                                                      const std::optional<Error>& error) override;
  void peripheralDidUpdateValueForCharacteristic(const platform::PeripheralId& peripheral,
                                                 const platform::BleUuid& service,
                                                 const platform::BleUuid& characteristic, const Bytes& value,
                                                 const std::optional<Error>& error) override;
  void peripheralDidReadRSSI(const platform::PeripheralId& peripheral, int rssi,
                             const std::optional<Error>& error) override;

  // Use sharedManager(); public only for std::make_shared.
  struct Token {
    explicit Token() = default;
  };
  explicit TbitBluetooth(Token);

 private:
  // A callback that runs at most once (shared by the paths that may answer the same caller).
  class OnceBikeBlock;

  void init();
  void log(const std::string& line) const;
  void writeFrame(const Bytes& frame, const std::string& label);
  void startNextCommand();
  void removeCommand(const std::shared_ptr<Command>& command);
  bool isQueued(const std::shared_ptr<Command>& command) const;
  std::shared_ptr<Command> commandInFlight() const;
  void dispatchFrame();
  void finishSearch(std::int32_t code);
  bool otaBusy() const;
  // Why a command cannot go to the box now (Bluetooth unusable, no box connected), else kTbitSuccess.
  std::int32_t commandRefusal() const;
  // Why a connection cannot start now (no project type, Bluetooth unusable, a box already
  // connected, a search or update running), else kTbitSuccess. Logs the codes the host traces.
  std::int32_t connectRefusal() const;
  void otaCommandAnswered(std::int32_t code);
  void finishOta(std::int32_t code);
  void awaitStatus(std::int32_t expected, std::int32_t next);
  void otaStatus(std::int8_t status);
  // Empties the queue; every command but the connect command is answered `code`.
  void flushQueue(std::int32_t code);
  bool hasQueued(std::uint32_t commandId) const;
  bool inSearchWindow() const { return searchCount_ >= 1 && searchCount_ <= 9; }
  std::weak_ptr<TbitBluetooth> weakSelf() { return weak_from_this(); }
  static std::int32_t readImage(const std::filesystem::path& path, std::uintmax_t cap, Bytes& out);
  // Reads the update image into fileData_ (and notes its path); on failure logs and returns the code.
  std::int32_t takeImage(const std::filesystem::path& fileURL);
  // The one final answer of a firmware update goes to `block`.
  void setOtaBlock(CodeBlock block);
  void writeOta(const platform::BleUuid& characteristic, std::uint32_t value);

  std::shared_ptr<platform::Central> centralManager_;
  bool destroyed_ = false;
  platform::TimerId searchTimer_ = 0;
  platform::TimerId scanTimer_ = 0;
  bool isConnecting_ = false;
  std::deque<std::shared_ptr<Command>> commandArray_;
  // The command whose send cycle runs (the front of the queue once started).
  std::shared_ptr<Command> activeCommand_;
  platform::TimerId sendTimer_ = 0;
  // firmware update
  std::int32_t step_ = 0;
  std::int32_t nextStep_ = 0;
  std::int32_t expectedValue_ = 0;
  std::int32_t chunkSize_ = 0;
  std::int32_t blockStartByte_ = 0;
  std::uint16_t blockSize_ = 0;
  Bytes fileData_;
  bool otaTransferActive_ = false;
  platform::TimerId otaTimer_ = 0;
  std::chrono::milliseconds otaStatusTimeout_{std::chrono::seconds(10)};
  std::uintmax_t imageSizeCap_ = kDefaultImageSizeCap;

  std::uint32_t controlCommandId_ = 0;
  bool isConnected_ = false;
  bool isRealConnected_ = false;
  bool isSaveLog_ = false;
  bool isConnectOTA_ = false;
  bool isSearching_only_ = false;
  bool firstInit_ = false;
  std::int32_t projectType_ = 206;
  std::uint32_t updaetVersionId_ = 0;
  std::weak_ptr<TbitBluetoothDelegate> bleDelegate_;
  std::int64_t state_ = 0;
  std::shared_ptr<BikeState> bikeState_;
  std::string encryptTid_;
  std::string macAddress_;
  std::string key_;
  std::optional<platform::PeripheralId> peripheral_;
  std::vector<platform::PeripheralId> discoverPeripherals_;
  std::map<platform::PeripheralId, PeripheralValues> peripheralValues_;
  DeviceData deviceData_;
  std::int64_t searchCount_ = 0;
  std::int64_t stopScanCount_ = 0;
  std::int64_t scanCount_ = 0;
  std::filesystem::path fileURL_;
  ScanBlock scanBlock_;
  std::shared_ptr<OnceBikeBlock> ota_block_;
  std::shared_ptr<OnceBikeBlock> connect_block_;
  StateBlock initBlock_;
};

}  // namespace mobrix::tbit
