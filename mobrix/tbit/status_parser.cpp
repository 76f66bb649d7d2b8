// The status report parser: DeviceData::bikeState walks a reply payload item by item.
#include <string>

#include "mobrix/tbit/frame_codec.hpp"
#include "mobrix/tbit/tbit_log.hpp"

namespace mobrix::tbit {

namespace {

using ByteSpan = std::span<const std::uint8_t>;

// Reads `length` bytes at `offset` as one number; callers check that they fit in the value.
std::uint32_t number(ByteSpan value, std::size_t offset, std::size_t length) {
  return DataTool::DataToUInt32(value.subspan(offset, length));
}

std::string decimal(std::uint64_t v) { return std::to_string(v); }

// Update result, by family.
std::int32_t updateResult(TbitFamily family, std::uint32_t v) {
  // 0x0101 gives -4002 in every family. A value of 1 counts as success except in the 205 family,
  // where it gives -1 like any other value.
  if (v == 0x0101) return -4002;
  if (v == 0) return 0;
  if (v == 1 && family != TbitFamily::family205) return 0;
  return -1;
}

std::int32_t connectResult(std::uint32_t v) {
  if (v == 1) return 0;
  if (v == 0) return -8000;
  return -1;
}

std::int32_t connectRefusal(std::uint32_t v) {
  switch (v) {
    case 0:
      return -8000;
    case 1:
      return -8001;
    case 2:
      return -8002;
    case 3:
      return -8003;
    default:
      return -1;
  }
}

std::int32_t controlResult(std::uint32_t v) {
  switch (v) {
    case 0:
      return 0;
    case 1:
      return -3001;
    case 2:
      return -3002;
    case 3:
      return -3003;
    default:
      return -1;
  }
}

// Parsing of one payload: the codec's fields and record, the family and the items.
class Walker {
 public:
  // The family is taken once, from the project type at construction, and is used for every item of
  // this payload.
  Walker(DeviceData& codec, ByteSpan payload)
      : codec_(codec), record_(*codec.bikeState()), payload_(payload), family_(tbitFamilyOf(codec.projectType())) {}

  // Runs once per item with the payload's command id c. The fields it sets persist, so a later
  // item of the same payload overwrites what an earlier one set.
  void item(std::uint8_t c, std::uint8_t key, ByteSpan value) {
    // Without a known family, no item changes anything.
    if (family_ == TbitFamily::none) return;
    // The whole value as one number, whatever its length; handlers that need parts of it read them
    // again from value.
    const std::uint32_t v = DataTool::DataToUInt32(value);
    switch (c) {
      case 1:
        codec_.setCommandKey(Update_Key);
        // Only item key 0x02 carries the update result; any other key sets -1.
        codec_.setErrorCode(key == 0x02 ? updateResult(family_, v) : -1);
        break;
      case 5:
        codec_.setCommandKey(Connect_Key);
        connectItem(key, value, v);
        break;
      case 3: {
        std::uint32_t commandKey = Control_Key;
        // In the 207 family only 0x81 is singled out, as Lock_207_Key; elsewhere 0x82 and 0x81
        // pick Unlock_Key and Lock_Key. Any other key stays a generic control reply, and only that
        // kind keeps its raw item in valueDic.
        if (family_ == TbitFamily::family207) {
          if (key == 0x81) commandKey = Lock_207_Key;
        } else if (key == 0x82) {
          commandKey = Unlock_Key;
        } else if (key == 0x81) {
          commandKey = Lock_Key;
        }
        codec_.setCommandKey(commandKey);
        codec_.setErrorCode(controlResult(v));
        if (commandKey == Control_Key) resultDictionary(key, v);
        break;
      }
      case 4:
        // Query replies always set success. Key 0x85 is the combined status report; any other key
        // is a generic reply.
        codec_.setErrorCode(0);
        if (key == 0x85) {
          codec_.setCommandKey(GetMsg_Key);
          combinedStatus(value);
        } else {
          codec_.setCommandKey(Control_Key);
          resultDictionary(key, v);
        }
        break;
      // Ignored, so the fields set by earlier items stay as they were.
      case 0xFC:
        break;
      case 9:
        // Command 9 is accepted only in the 206 family and only with key 0x95; every other case is
        // an error reply.
        if (family_ == TbitFamily::family206 && key == 0x95) {
          codec_.setCommandKey(Control_Key);
          codec_.setErrorCode(0);
          resultDictionary(key, v);
        } else {
          errorReply();
        }
        break;
      default:
        errorReply();
        break;
    }
  }

 private:
  bool is207() const { return family_ == TbitFamily::family207; }
  bool scaled() const { return codec_.version() >= 2; }

  // Sets isError and zeros commandKey and sequenceId; nothing in this file clears isError again.
  void errorReply() {
    codec_.setIsError(true);
    codec_.setCommandKey(0);
    codec_.setSequenceId(0);
  }

  // Replaces the record's valueDic with a copy of the whole payload plus this item's key and
  // numeric value.
  void resultDictionary(std::uint8_t key, std::uint32_t v) {
    record_.valueDic = ValueDic{
        {"data", Bytes(payload_.begin(), payload_.end())},
        {"key", static_cast<std::uint32_t>(key)},
        {"value", v},
    };
  }

  void connectItem(std::uint8_t key, ByteSpan value, std::uint32_t v) {
    switch (key) {
      case 0x02:
        codec_.setErrorCode(connectResult(v));
        break;
      case 0x81:
        // For the 206 family from version 2 the value is multiplied by 10, widened to 64 bits
        // first so the product cannot overflow. Example: 37 becomes "370".
        record_.battery = decimal(family_ == TbitFamily::family206 && scaled() ? std::uint64_t{v} * 10 : v);
        break;
      case 0x82:
        codec_.setErrorCode(connectRefusal(v));
        break;
      case 0x84:
        // The two coordinates need 8 bytes; the 207 family needs 2 more for the word that holds
        // the GPS type.
        if (value.size() >= (is207() ? 10U : 8U)) position(value);
        break;
      case 0x85:
        // MCC at 0-1, MNC at 2, LAC at 3-4, CellID at 5-7, so 8 bytes are needed.
        if (value.size() >= 8) cell(value, 0, 2, 3, 5);
        break;
      case 0x86:
        if (value.size() >= 3) signal(value, 0);
        break;
      case 0x88:
        controllerItem(value, 0);
        break;
      default:
        break;
    }
  }

  void position(ByteSpan value) {
    Location& location = record_.location;
    location.la = codec_.location(value.subspan(0, 4));
    location.lo = codec_.location(value.subspan(4, 4));
    if (is207()) {
      location.la_minute = codec_.location_minute(value.subspan(0, 4));
      location.lo_minute = codec_.location_minute(value.subspan(4, 4));
      // Bit 0x1000 of the 2-byte word after the coordinates gives gpsType 1.
      record_.gpsType = (number(value, 8, 2) & 0x1000U) ? 1 : 0;
    }
  }

  void cell(ByteSpan value, std::size_t mcc, std::size_t mnc, std::size_t lac, std::size_t cellId) {
    record_.MCC = number(value, mcc, 2);
    record_.MNC = number(value, mnc, 1);
    record_.LAC = number(value, lac, 2);
    record_.CellID = number(value, cellId, 3);
  }

  void signal(ByteSpan value, std::size_t offset) {
    record_.GSM = decimal(value[offset]);
    record_.GPS = decimal(value[offset + 1]);
    record_.BAT = decimal(value[offset + 2]);
    // satellite is the same byte as GPS, kept as a number rather than text.
    if (is207()) record_.satellite = value[offset + 1];
  }

  std::uint32_t chargeCount(ByteSpan value, std::size_t offset) const {
    // With software 0 or 1, the byte at offset is the low byte: bytes 05 01 give 0x0105, which is
    // 261. Later software reads the pair through number().
    if (codec_.softWare() <= 1) {
      return (static_cast<std::uint32_t>(value[offset + 1]) << 8) | value[offset];
    }
    return number(value, offset, 2);
  }

  // The controller values, read from `value` starting at `base` (0 for a controller item, 23 in
  // the combined status item of the 206 and 205 families); nothing when the value is too short.
  void controllerItem(ByteSpan value, std::size_t base) {
    // A base equal to the size is let through: the subspan is then empty and each family's length
    // check returns.
    if (value.size() < base) return;
    const ByteSpan c = value.subspan(base);
    Controller& ctl = record_.controller;
    switch (family_) {
      case TbitFamily::family207:
        if (c.size() < 20) return;
        // Byte 0 and bytes 2-4 are not read. For this family codec_.errorCode yields nine flags.
        ctl.errorArray = codec_.errorCode(c.subspan(1, 1));
        ctl.chargeCount = chargeCount(c, 5);
        ctl.battery = c[7];
        ctl.temperature = c[8];
        ctl.mileage_total = number(c, 9, 4);
        ctl.mileage_total_data = Bytes(c.begin() + 9, c.begin() + 13);
        ctl.mileage_single = number(c, 13, 4);
        ctl.voltage = number(c, 17, 2);
        break;
      case TbitFamily::family206: {
        // Software above 3 adds total mileage and voltage, so the block grows from 13 to 19 bytes.
        const bool longLayout = codec_.softWare() > 3;
        if (c.size() < (longLayout ? 19U : 13U)) return;
        ctl.status1 = codec_.errorCode(c.subspan(0, 1));
        ctl.status2 = codec_.errorCode(c.subspan(1, 1));
        ctl.status3 = codec_.errorCode(c.subspan(2, 1));
        ctl.status4 = codec_.errorCode(c.subspan(3, 1));
        ctl.current = c[4];
        ctl.speed = number(c, 5, 2);
        ctl.battery = c[7];
        ctl.temperature = c[8];
        if (longLayout) {
          ctl.mileage_total = number(c, 9, 4);
          ctl.mileage_total_data = Bytes(c.begin() + 9, c.begin() + 13);
          ctl.mileage_single = number(c, 13, 4);
          const std::uint32_t voltage = number(c, 17, 2);
          // From version 2 the voltage is multiplied by 10, like the battery value.
          ctl.voltage = scaled() ? voltage * 10 : voltage;
        } else {
          // The short layout carries only the single trip mileage, at offset 9.
          ctl.mileage_single = number(c, 9, 4);
        }
        break;
      }
      case TbitFamily::family205:
        if (c.size() < 13) return;
        ctl.mileage_total = number(c, 0, 2);
        ctl.mileage_total_data = Bytes(c.begin(), c.begin() + 2);
        ctl.mileage_single = number(c, 2, 2);
        ctl.speed = number(c, 4, 2);
        ctl.errorArray = codec_.controllerError(c.subspan(6, 1));
        ctl.voltage = number(c, 7, 2);
        ctl.current = number(c, 9, 2);
        ctl.battery = number(c, 11, 2);
        break;
      case TbitFamily::none:
        break;
    }
  }

  void combinedStatus(ByteSpan value) {
    if (is207()) {
      // A value shorter than 43 bytes yields nothing at all.
      if (value.size() < 43) return;
      position(value);
      signal(value, 11);
      record_.battery = decimal(number(value, 14, 2));
      cell(value, 16, 18, 19, 21);
      // The controller fields sit at the controller item's offsets shifted by 24: errorArray at
      // 25, chargeCount at 29, voltage at 41.
      Controller& ctl = record_.controller;
      ctl.errorArray = codec_.errorCode(value.subspan(25, 1));
      ctl.chargeCount = chargeCount(value, 29);
      ctl.battery = value[31];
      ctl.temperature = value[32];
      ctl.mileage_total = number(value, 33, 4);
      ctl.mileage_single = number(value, 37, 4);
      ctl.voltage = number(value, 41, 2);
      return;
    }
    // 206 and 205 families: in stages, each only when the value reaches it.
    if (value.size() < 8) return;
    // Stage 1: coordinates only, without minutes or GPS type.
    record_.location.la = codec_.location(value.subspan(0, 4));
    record_.location.lo = codec_.location(value.subspan(4, 4));
    if (value.size() < 15) return;
    signal(value, 10);
    const std::uint32_t battery = number(value, 13, 2);
    record_.battery = decimal(family_ == TbitFamily::family206 && scaled() ? std::uint64_t{battery} * 10 : battery);
    if (value.size() < 23) return;
    cell(value, 15, 17, 18, 20);
    // The controller block starts at 23. It is 19 bytes on 206 software above 3 and 13 bytes
    // otherwise, hence 42 or 36, so controllerItem's own length check always passes.
    const std::size_t stage4 = family_ == TbitFamily::family206 && codec_.softWare() > 3 ? 42 : 36;
    if (value.size() < stage4) return;
    controllerItem(value, 23);
  }

  DeviceData& codec_;
  BikeState& record_;
  ByteSpan payload_;
  TbitFamily family_;
};

}  // namespace

void DeviceData::bikeState(std::span<const std::uint8_t> payload) {
  // The payload's text form is logged before any check, so even a short payload is logged.
  auto& log = TbitLog::shareManger();
  const std::string payloadText = DataTool::DataToStr(payload);
  log.writeSystemLog(payloadText);
  // Under two bytes there is no command id and second byte, so no field changes.
  if (payload.size() < 2) return;
  // Byte 0 is the command id for every item, and byte 1 is skipped.
  const std::uint8_t c = payload[0];
  Walker walker(*this, payload);
  std::size_t p = 2;
  // Items are a key, a length n, then n bytes. Example: 05 00 02 01 01 has one item, key 0x02 with
  // value 01; p then becomes 5 and the loop stops.
  while (p + 2 < payload.size()) {
    const std::uint8_t key = payload[p];
    const std::size_t n = payload[p + 1];
    // An item that announces more bytes than remain ends the walk, and the earlier items keep
    // their effect.
    if (payload.size() < p + 2 + n) break;
    const auto value = payload.subspan(p + 2, n);
    log.writeSystemLog("上锁回调 === " + payloadText);
    log.writeSystemLog("valueData1111 ==== " + DataTool::DataToStr(value));
    walker.item(c, key, value);
    p += 2 + n;
  }
}

}  // namespace mobrix::tbit
