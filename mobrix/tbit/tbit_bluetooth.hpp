// TbitBluetooth: the Bluetooth LE stack for Tbit vehicle boxes.
//
// One shared instance (sharedManager) owns the central, the frame codec with its status record,
// the command queue, the link state and the firmware-update state. The class operations (static
// members) act on it: scan, connect, lock, unlock, status, reboot, reset, generic commands,
// disconnect and firmware update. Every answer is a result code through the caller's callback:
// 0 success, negative failure (see the constants below). A failed precondition is answered at
// once, inside the call (when called on the main queue); everything else later, on the main
// queue.
//
// Guarantees:
// - Every caller hears exactly once, but for a firmware update whose command fails before the
//   update's end: the box refusing it, or, for a connect for update whose search still runs, the
//   link dropping under it or the adapter going off (-1004) or its timeout (-2, after the box
//   flagged its answer as an error). Its caller hears that code at once, then how the update
//   ended (a box already connected still gets the image; a connect for update ends with its
//   search, -2004 or -2002, or with the transfer once the box is linked again and accepts). A
//   connect for update can hear more than one such early answer: its box, linked again within
//   the search, may refuse again, or drop the link again. A connect, update or scan asked for
//   while one of its kind is under way is answered -5000 (when no earlier check refuses it) and
//   the one under way goes on untouched.
// - A firmware update's last answer ends all of it: its connect search has ended, and its
//   command, if still queued, leaves the queue without answering anyone (the queue moves on, and
//   no more of it is written than the rest of a frame already begun), so it never answers a later
//   update. So an OTA, connectForOTA or connect asked from that answer's callback, or later, runs
//   as on a stack that never saw the update, but for the link its search made: after -2004 the
//   box stays linked (connect and connectForOTA are refused -8004 until the host disconnects).
// - One command is in flight at a time; it is written at most 3 times, 3 seconds apart, and
//   times out with -2. A reply completes only the command in flight. The next queued command is
//   written 300 ms after the previous one timed out, was answered by a reply that reached a
//   callback, left on Service Changed (answered -1005, or, as the first command of a link, in
//   silence, to be sent again once the services are back while the search runs), or left with
//   the firmware update that ended. A remote command (reboot, reset) completed by the box's
//   acknowledgement, or a reply that reached no callback (an empty callback, a connect reply
//   after the search ended), leaves the commands queued behind it, and those queued later,
//   waiting until the disconnection, the adapter going off, or a new connect search, answers
//   them -1004.
// - When the adapter goes off (any state but powered on), the link ends as at a disconnection,
//   but for the "BluetoothDisConnect" notice, which is not posted: every queued command but the
//   connect command hears -1004 at once, and a firmware update under way ends with -1004 (a
//   connect for update whose search still runs hears -1004 at once if its command waited, and
//   the search's end answers last). The state report calls no callback of its own. Once the
//   adapter is back on (and a connect search it cut has given its last answer), connect,
//   connectForOTA and OTA run as on a fresh stack.
// - Empty callbacks are allowed and skipped.
// - A reply completes a command only when it answers that kind of command: its header's
//   sequence id is the command's own (each kind has a fixed one, 10-18), or names no kind (then
//   its reply key decides, and where the key tells lock from unlock, the key).
// - Every write goes through the central's flow control for writes without response; the
//   first command of a link waits until the central confirmed the reply notifications on. A
//   write with response waits until the one before it was answered.
// - What a command or a firmware update still has waiting to be written is dropped as soon as
//   it is answered, times out or fails: nothing of it reaches the box later, but for the rest of
//   a frame whose first piece went (the box reassembles frames by length).
// - When the box's services change on the link (Service Changed), the command in flight is
//   answered -1005 (the first command of a link leaves in silence and is sent again, while the
//   search runs), a firmware update under way ends with -1005, and the stack discovers the
//   services again; queued commands go once the reply notifications are back on.
// - A plain scan and a connect search share the platform scan: neither ends it for the other.
//
// Threading: the class operations may be called from any thread; off the main queue they are
// handed to it, so their refusals too are answered later, there. Every callback runs on the
// main queue. The instance's own members are for the main queue.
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
#include "mobrix/tbit/characteristics.hpp"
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
// The box's services changed (Service Changed) while the command or firmware update was under
// way: its reply could not arrive, and the box may or may not have obeyed it.
inline constexpr std::int32_t kTbitServicesChanged = -1005;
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
// The connect key is not hexadecimal text, or longer than the 255 bytes a frame item carries:
// refused at once, before any scan or frame (the codec's kConnectKeyRefusedCode).
inline constexpr std::int32_t kTbitConnectKeyRefused = kConnectKeyRefusedCode;
inline constexpr std::int32_t kTbitNoProjectType = -9000;

// The project type a new stack starts with (206 family).
inline constexpr std::int32_t kDefaultProjectType = 206;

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
  // Connects to the box with device number `tid`, sending `key` (hex text) as connect key. A key
  // that is not hexadecimal text, or is longer than 255 bytes, is answered -8005
  // (kTbitConnectKeyRefused) at once, before any scan or frame.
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
  // The host owns this delegate too: held weakly, kept alive by the host's own std::shared_ptr; a
  // signal strength that finds none is lost, and the first is named in the system log.
  std::weak_ptr<TbitBluetoothDelegate> bleDelegate() const { return bleDelegate_; }
  void setBleDelegate(const std::shared_ptr<TbitBluetoothDelegate>& delegate) { bleDelegate_ = delegate; }

  bool isConnected() const { return link_.isConnected; }
  bool isRealConnected() const { return link_.isRealConnected; }
  bool isConnecting() const { return link_.isConnecting; }
  std::int64_t state() const { return link_.state; }
  // The last status record handed out; nullptr before the first reply.
  std::shared_ptr<BikeState> bikeState() const { return bikeState_; }
  std::optional<platform::PeripheralId> peripheral() const { return link_.peripheral; }
  const std::vector<platform::PeripheralId>& discoverPeripherals() const { return link_.discoverPeripherals; }
  const PeripheralValues* peripheralValues(const platform::PeripheralId& id) const;
  void setPeripheralStatus(const platform::PeripheralId& id, std::any status);
  DeviceData& deviceData() { return deviceData_; }
  const std::deque<std::shared_ptr<Command>>& commandArray() const { return queue_.commands; }
  std::int64_t searchCount() const { return link_.searchCount; }
  std::int64_t scanCount() const { return link_.scanCount; }
  std::uint32_t controlCommandId() const { return queue_.controlCommandId; }

  // How long the firmware update waits for each status of the box before it fails with -2.
  std::chrono::milliseconds otaStatusTimeout() const { return update_.statusTimeout; }
  void setOtaStatusTimeout(std::chrono::milliseconds timeout) { update_.statusTimeout = timeout; }
  static constexpr std::uintmax_t kDefaultImageSizeCap = 4 * 1024 * 1024;
  std::uintmax_t imageSizeCap() const { return update_.imageSizeCap; }
  void setImageSizeCap(std::uintmax_t cap) { update_.imageSizeCap = cap; }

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
  // The two update commands answer the command queued (none when it was refused), so that the
  // update it belongs to can take it back when it ends.
  std::shared_ptr<Command> sendUpdateCommand(BikeStateBlock block);
  std::shared_ptr<Command> sendConnectUptateCommand(const std::string& machineNo, BikeStateBlock block);
  void sendControlCommand(std::uint32_t commandId, std::uint32_t key, std::uint32_t value, BikeStateBlock block);

  // Both answer the command queued, or none when it was refused (a duplicate, a connect key
  // that cannot be framed).
  std::shared_ptr<Command> repeatCommandId(std::uint32_t commandId, std::uint32_t key, std::uint32_t value,
                                           std::optional<Bytes> data, std::uint32_t sequenceId,
                                           const std::string& name, const std::optional<std::string>& info,
                                           BikeStateBlock block);
  std::shared_ptr<Command> stitchingCommand(std::shared_ptr<Command> command, const std::string& name,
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
  void peripheralDidUpdateNotificationStateForCharacteristic(const platform::PeripheralId& peripheral,
                                                             const platform::BleUuid& service,
                                                             const platform::BleUuid& characteristic, bool enabled,
                                                             const std::optional<Error>& error) override;
  void peripheralDidWriteValueForCharacteristic(const platform::PeripheralId& peripheral,
                                                const platform::BleUuid& service,
                                                const platform::BleUuid& characteristic,
                                                const std::optional<Error>& error) override;
  void peripheralIsReadyToSendWriteWithoutResponse(const platform::PeripheralId& peripheral) override;
  void peripheralDidModifyServices(const platform::PeripheralId& peripheral) override;

  // Use sharedManager(); public only for std::make_shared.
  struct Token {
    explicit Token() = default;
  };
  explicit TbitBluetooth(Token);

 private:
  // A callback that runs at most once (shared by the paths that may answer the same caller).
  class OnceBikeBlock;

  // Stages of the firmware update, in the order they run.
  enum class UpdateStep : std::int32_t {
    waiting = 0,          // a status of the box is awaited
    selectMemory = 1,     // memory type written; awaits 16
    setPinMap = 2,
    startImage = 3,       // the image (read when the update was asked for) from its start
    sendBlockLength = 4,  // the block length: before the first block and a shorter last one
    sendBlock = 5,        // one block of the image; awaits 2
    endTransfer = 6,      // end value written; awaits 2
    reboot = 7,           // reboot value written, transfer done
  };

  // The link: central, scan and connect search, the connected box.
  struct Link {
    std::shared_ptr<platform::Central> central;
    std::int64_t state = 0;  // last state the central reported
    bool firstInit = false;
    StateBlock initBlock;
    bool isConnecting = false;
    bool isConnected = false;
    bool isRealConnected = false;
    bool isConnectOTA = false;
    bool isSearching_only = false;
    std::optional<platform::PeripheralId> peripheral;  // the connected box
    std::optional<platform::PeripheralId> connecting;  // the box of the pending platform connect
    bool notifying = false;                 // the central confirmed the reply notifications on
    bool servicesChanged = false;           // discovering again after Service Changed; writes wait
    bool writeCharacteristicFound = false;  // discovery found the box's write characteristic
    bool updateStatusNotifying = false;     // ... and the firmware-update status notifications on
    std::vector<platform::PeripheralId> discoverPeripherals;
    std::map<platform::PeripheralId, PeripheralValues> peripheralValues;
    platform::TimerId searchTimer = 0;
    std::int64_t searchCount = 0;
    platform::TimerId scanTimer = 0;
    std::int64_t scanCount = 0;
    std::int64_t stopScanCount = 0;
    std::string encryptTid;
    std::string macAddress;
    std::string key;
    ScanBlock scanBlock;
    std::shared_ptr<OnceBikeBlock> connectBlock;
  };

  // Whose a write is: a command's (its address), the firmware update's, or nobody's (0).
  using WriteOwner = std::uintptr_t;
  static constexpr WriteOwner kFirmwareWrites = 1;

  // One piece on its way to the central.
  struct PendingWrite {
    platform::BleUuid service;
    platform::BleUuid characteristic;
    Bytes value;
    platform::WriteType type;
    std::string logLine;
    WriteOwner owner = 0;
    std::uint64_t seq = 0;    // order of queueing
    std::uint64_t frame = 0;  // the write (a frame, or one value) the piece is part of
  };
  // Waits until the piece `seq` left the outbox: handed to the central, or dropped.
  struct WriteWaiter {
    std::uint64_t seq = 0;
    bool dropped = false;
    std::function<void(bool handed)> then;
  };
  // Writes in order, waiting for the central's flow control of writes without response, and a
  // write with response for the answer to the one before.
  struct Outbox {
    std::deque<PendingWrite> writes;  // ascending seq
    std::uint64_t lastSeq = 0;
    std::uint64_t lastFrame = 0;
    std::uint64_t handedFrame = 0;  // the frame of the last piece handed to the central
    std::size_t requestsUnanswered = 0;  // writes with response handed to the central
    std::vector<WriteWaiter> waiters;
  };

  // The command queue.
  struct Queue {
    std::deque<std::shared_ptr<Command>> commands;
    std::shared_ptr<Command> active;  // the command whose send cycle runs (the front once started)
    platform::TimerId sendTimer = 0;
    std::uint32_t controlCommandId = 0;
  };

  // The firmware update.
  struct FirmwareUpdate {
    std::filesystem::path fileURL;
    Bytes fileData;  // the image with its checksum byte
    bool transferring = false;
    UpdateStep step = UpdateStep::waiting;
    UpdateStep nextStep = UpdateStep::waiting;
    std::int8_t expectedStatus = 0;     // 0: none awaited
    std::uint64_t stage = 0;    // counts the stages that awaited a status
    bool statusCounts = false;  // the awaiting stage's writes went to the central
    bool notificationsAsked = false;  // the status notifications were switched on for this update
    // Its statuses count: the central confirmed the notifications on for it (or an update that
    // succeeded on this link left them on).
    bool statusNotifying = false;
    std::int32_t chunkSize = 0;
    std::int32_t blockStartByte = 0;
    std::uint16_t blockSize = 0;
    platform::TimerId statusTimer = 0;
    std::chrono::milliseconds statusTimeout{std::chrono::seconds(10)};
    std::uintmax_t imageSizeCap = kDefaultImageSizeCap;
    CodeBlock block;        // the host's callback
    bool underWay = false;  // asked for and not ended yet: its end is still to be answered
    std::shared_ptr<Command> command;  // its update command or update connect command, once queued
  };

  // The shared instance, made when there is none (with the project type and state block of
  // sharedManagerWithProjectType when given).
  static std::shared_ptr<TbitBluetooth> instance(std::optional<std::int32_t> projectType, StateBlock block);
  // Makes the central (on the main queue; once).
  void init();
  // What destroySharedManager does to the instance it dropped (on the main queue).
  void tearDown();
  // A command operation: its checks and, when they pass, `send`; on the main queue. `logNoBox`
  // writes the refusal -2002 to the log.
  static void command(BikeStateBlock block, std::function<void(TbitBluetooth&, BikeStateBlock)> send,
                      bool logNoBox = false);
  void log(const std::string& line) const;
  // ---- writes
  CharacteristicAccess::PieceWriter outboxWriter(WriteOwner owner);
  void pumpOutbox();
  // Runs `then` once the last write `owner` queued so far has left the outbox: with true when it
  // went to the central (and with it everything queued before), false when it was dropped. At
  // once, with true, when none of the owner's writes waits.
  void whenWritten(WriteOwner owner, std::function<void(bool handed)> then);
  void runDueWaiters();
  bool isWaiting(std::uint64_t seq) const;
  // Removes the waiting writes `drop` picks (their waiters hear they were dropped); returns how many.
  std::size_t discardWrites(const std::function<bool(const PendingWrite&)>& drop);
  // Drops what the owner still has waiting in the outbox, but for the rest of a frame already
  // started.
  void dropWrites(WriteOwner owner);
  bool hasWaitingWrites(WriteOwner owner) const;
  static WriteOwner ownerOf(const std::shared_ptr<Command>& command) {
    return reinterpret_cast<WriteOwner>(command.get());
  }
  void writeFrame(const Bytes& frame, const std::string& label, WriteOwner owner = 0);
  // ---- queue
  void startNextCommand();
  void removeCommand(const std::shared_ptr<Command>& command);
  bool isQueued(const std::shared_ptr<Command>& command) const;
  std::shared_ptr<Command> commandInFlight() const;
  void dispatchFrame();
  // Empties the queue; every command but the connect command is answered `code`.
  void flushQueue(std::int32_t code);
  bool hasQueued(std::uint32_t commandId) const;
  // ---- link
  void finishSearch(std::int32_t code);
  // Stops the platform scan unless the plain scan or the connect search still needs it.
  void releaseScan(const std::string& reason);
  bool searchRunning() const { return link_.searchTimer != 0; }
  bool inSearchWindow() const { return link_.searchCount >= 1 && link_.searchCount <= 9; }
  // The link is gone (disconnected, power lost, never came up): clears it.
  void dropLink();
  // After the link is gone (disconnected, or the adapter went off): every command waiting in the
  // queue but the connect command hears -1004, and a firmware update under way ends with -1004.
  void endWhatTheLinkCarried();
  void sendFirstCommand();
  // Why a command cannot go to the box now (Bluetooth unusable, no box connected), else kTbitSuccess.
  std::int32_t commandRefusal() const;
  // Why a connection cannot start now (no project type, Bluetooth unusable, a box already
  // connected, a search or update running), else kTbitSuccess. Logs the codes the host traces.
  std::int32_t connectRefusal() const;
  // ---- firmware update
  bool otaBusy() const;
  // The callback of the update command or update connect command of the update under way.
  BikeStateBlock otaCommandBlock();
  // The answer to the update command or the update connect command: `reply` is the box's status
  // record for a reply, none for a timeout, a flush or Service Changed.
  void otaCommandAnswered(const std::shared_ptr<BikeState>& reply, std::int32_t code);
  // Passes a refusal of the box on to the host while the update goes on to its end.
  void answerOta(std::int32_t code);
  // Ends the update; the host hears `code` as its end. Its command, still queued, leaves the
  // queue unanswered first.
  void finishOta(std::int32_t code);
  // Marks the update ended; its callback, which is to hear the end, or none when no update was
  // under way.
  CodeBlock endOta();
  // The stage now waits for `expected`; it counts once the stage's writes went to the central
  // (countOnceWritten), whether or not the central has confirmed them.
  void awaitStatus(std::int8_t expected, UpdateStep next);
  void countOnceWritten();
  // Fails the update with -2 when nothing moves it on within the status timeout.
  void startStatusTimer();
  // The central confirmed the status notifications on (or off).
  void updateStatusNotifying(bool enabled);
  void otaStatus(std::int8_t status);
  static std::int32_t readImage(const std::filesystem::path& path, std::uintmax_t cap, Bytes& out);
  // Reads the update image into the update record; on failure logs and returns the code.
  std::int32_t takeImage(const std::filesystem::path& fileURL);
  // The answers of the firmware update asked for now go to `block`.
  void setOtaBlock(CodeBlock block);
  void writeOta(const platform::BleUuid& characteristic, std::uint32_t value);
  std::weak_ptr<TbitBluetooth> weakSelf() { return weak_from_this(); }

  bool initialized_ = false;
  bool destroyed_ = false;
  std::int32_t projectType_ = kDefaultProjectType;
  bool isSaveLog_ = false;
  std::uint32_t updaetVersionId_ = 0;
  std::weak_ptr<TbitBluetoothDelegate> bleDelegate_;
  std::shared_ptr<BikeState> bikeState_;
  DeviceData deviceData_;
  Link link_;
  Outbox outbox_;
  Queue queue_;
  FirmwareUpdate update_;
};

}  // namespace mobrix::tbit
