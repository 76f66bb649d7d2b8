// A D-Bus value with its type: what the BlueZ plumbing reads from and writes to sd-bus messages.
// Not installed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct sd_bus_message;

namespace mobrix::platform::bluez {

using Bytes = std::vector<std::uint8_t>;

// One complete D-Bus value. Its signature names its type ("s", "ay", "a{sv}", "v", "(ii)",
// "{sv}" for a dictionary entry); containers hold their elements as children (a variant holds
// exactly one). Byte arrays are kept as Bytes, the shape notifications arrive in.
class DBusValue {
 public:
  using Children = std::vector<DBusValue>;

  DBusValue() = default;  // no type: never valid on the wire

  static DBusValue boolean(bool v) { return DBusValue("b", v); }
  static DBusValue byte(std::uint8_t v) { return DBusValue("y", v); }
  static DBusValue int16(std::int16_t v) { return DBusValue("n", v); }
  static DBusValue uint16(std::uint16_t v) { return DBusValue("q", v); }
  static DBusValue int32(std::int32_t v) { return DBusValue("i", v); }
  static DBusValue uint32(std::uint32_t v) { return DBusValue("u", v); }
  static DBusValue int64(std::int64_t v) { return DBusValue("x", v); }
  static DBusValue uint64(std::uint64_t v) { return DBusValue("t", v); }
  static DBusValue real(double v) { return DBusValue("d", v); }
  static DBusValue string(std::string v) { return DBusValue("s", std::move(v)); }
  static DBusValue objectPath(std::string v) { return DBusValue("o", std::move(v)); }
  static DBusValue signatureText(std::string v) { return DBusValue("g", std::move(v)); }
  static DBusValue bytes(Bytes v) { return DBusValue("ay", std::move(v)); }
  static DBusValue variant(DBusValue inner) { return DBusValue("v", Children{std::move(inner)}); }
  // An array whose elements all have `elementSignature` (given, so that an empty array has a type).
  static DBusValue array(const std::string& elementSignature, Children elements);
  static DBusValue stringArray(const std::vector<std::string>& values);
  static DBusValue objectPathArray(const std::vector<std::string>& values);
  static DBusValue structure(Children fields);
  static DBusValue dictEntry(DBusValue key, DBusValue value);
  // a{<key><value>} from entries whose keys and values have these signatures.
  static DBusValue dict(const std::string& keySignature, const std::string& valueSignature,
                        std::vector<std::pair<DBusValue, DBusValue>> entries);

  const std::string& signature() const { return signature_; }
  bool valid() const { return !signature_.empty(); }

  // Typed reads: nullptr when the value has another type.
  const bool* asBool() const { return get<bool>("b"); }
  const std::uint8_t* asByte() const { return get<std::uint8_t>("y"); }
  const std::int16_t* asInt16() const { return get<std::int16_t>("n"); }
  const std::uint16_t* asUInt16() const { return get<std::uint16_t>("q"); }
  const std::int32_t* asInt32() const { return get<std::int32_t>("i"); }
  const std::uint32_t* asUInt32() const { return get<std::uint32_t>("u"); }
  const std::int64_t* asInt64() const { return get<std::int64_t>("x"); }
  const std::uint64_t* asUInt64() const { return get<std::uint64_t>("t"); }
  const double* asDouble() const { return get<double>("d"); }
  const std::string* asString() const { return get<std::string>("s"); }
  const std::string* asObjectPath() const { return get<std::string>("o"); }
  const std::string* asSignature() const { return get<std::string>("g"); }
  const Bytes* asBytes() const { return get<Bytes>("ay"); }
  // Elements of an array, fields of a struct, key and value of a dictionary entry.
  const Children* elements() const;
  // The value inside a variant.
  const DBusValue* variantValue() const;
  // Strings of an "as" (or paths of an "ao"); nullopt for any other type.
  std::optional<std::vector<std::string>> asStrings() const;

  friend bool operator==(const DBusValue&, const DBusValue&) = default;

 private:
  using Data = std::variant<std::monostate, bool, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t,
                            std::uint32_t, std::int64_t, std::uint64_t, double, std::string, Bytes, Children>;
  template <class T>
  DBusValue(std::string signature, T value) : signature_(std::move(signature)), data_(std::move(value)) {}
  template <class T>
  const T* get(const char* signature) const {
    return signature_ == signature ? std::get_if<T>(&data_) : nullptr;
  }

  std::string signature_;
  Data data_;
};

using Arguments = std::vector<DBusValue>;

// Properties of one interface, values taken out of their variants.
using PropertyMap = std::map<std::string, DBusValue>;
// Interfaces of one object and their properties.
using InterfaceMap = std::map<std::string, PropertyMap>;

// a{sv} → PropertyMap; nullopt for a value of another shape.
std::optional<PropertyMap> toPropertyMap(const DBusValue& value);
// PropertyMap → a{sv}.
DBusValue fromPropertyMap(const PropertyMap& properties);
// a{sa{sv}} → InterfaceMap; nullopt for a value of another shape.
std::optional<InterfaceMap> toInterfaceMap(const DBusValue& value);
// InterfaceMap → a{sa{sv}}.
DBusValue fromInterfaceMap(const InterfaceMap& interfaces);

// sd-bus glue. Both answer 0 or a negative errno. readArguments reads every argument left in the
// message (a unix descriptor argument is refused with -EBADMSG); appendArguments appends in order.
int readArguments(sd_bus_message* message, Arguments& out);
int appendArguments(sd_bus_message* message, const Arguments& arguments);

}  // namespace mobrix::platform::bluez
