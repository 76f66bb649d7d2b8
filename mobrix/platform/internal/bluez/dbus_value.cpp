/*
 * Converts between sd-bus messages and DBusValue trees, where each value carries its D-Bus
 * signature together with either a basic datum or a list of Children. The builders derive
 * container signatures from their parts: an array is "a" plus the element signature, a struct is
 * "(...)" and a dict entry is "{kv}". readValue walks a message recursively by peeking each type,
 * and appendValue writes a tree back by switching on the signature's first character. Property
 * helpers turn a{sv} and a{sa{sv}} into name-keyed maps and back. The reading and writing
 * functions return 0 or a negative errno.
 */
#include "mobrix/platform/internal/bluez/dbus_value.hpp"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>

namespace mobrix::platform::bluez {

// The signature is "a" plus elementSignature; the elements' own signatures are not checked against
// it.
DBusValue DBusValue::array(const std::string& elementSignature, Children elements) {
  return DBusValue("a" + elementSignature, std::move(elements));
}

DBusValue DBusValue::stringArray(const std::vector<std::string>& values) {
  Children children;
  children.reserve(values.size());
  for (auto& v : values) children.push_back(string(v));
  return array("s", std::move(children));
}

DBusValue DBusValue::objectPathArray(const std::vector<std::string>& values) {
  Children children;
  children.reserve(values.size());
  for (auto& v : values) children.push_back(objectPath(v));
  return array("o", std::move(children));
}

// For example, a string field and a uint32 field give "(su)".
DBusValue DBusValue::structure(Children fields) {
  std::string signature = "(";
  for (auto& f : fields) signature += f.signature();
  signature += ")";
  return DBusValue(std::move(signature), std::move(fields));
}

DBusValue DBusValue::dictEntry(DBusValue key, DBusValue value) {
  std::string signature = "{" + key.signature() + value.signature() + "}";
  return DBusValue(std::move(signature), Children{std::move(key), std::move(value)});
}

// For example, "s" and "v" give "a{sv}", and each entry becomes a "{sv}" dict entry.
DBusValue DBusValue::dict(const std::string& keySignature, const std::string& valueSignature,
                          std::vector<std::pair<DBusValue, DBusValue>> entries) {
  Children children;
  children.reserve(entries.size());
  for (auto& [k, v] : entries) children.push_back(dictEntry(std::move(k), std::move(v)));
  return array("{" + keySignature + valueSignature + "}", std::move(children));
}

// Answers nullptr for basic types and for any value whose data is not Children.
const DBusValue::Children* DBusValue::elements() const {
  if (signature_.empty()) return nullptr;
  char t = signature_[0];
  if (t != 'a' && t != '(' && t != '{') return nullptr;
  return std::get_if<Children>(&data_);
}

// A variant answers its single child; anything else answers nullptr.
const DBusValue* DBusValue::variantValue() const {
  if (signature_ != "v") return nullptr;
  auto* c = std::get_if<Children>(&data_);
  return c && c->size() == 1 ? &c->front() : nullptr;
}

// Accepts only "as" and "ao", whose elements all hold their text as a std::string.
std::optional<std::vector<std::string>> DBusValue::asStrings() const {
  if (signature_ != "as" && signature_ != "ao") return std::nullopt;
  std::vector<std::string> out;
  for (auto& e : *elements()) out.push_back(std::get<std::string>(e.data_));
  return out;
}

// Only "a{sv}" is accepted. For a duplicate name the later entry overwrites the earlier one.
std::optional<PropertyMap> toPropertyMap(const DBusValue& value) {
  if (value.signature() != "a{sv}") return std::nullopt;
  PropertyMap out;
  for (auto& entry : *value.elements()) {
    auto& kv = *entry.elements();
    out[*kv[0].asString()] = *kv[1].variantValue();
  }
  return out;
}

// Each value is wrapped in a variant. The map's ordering gives entries sorted by name.
DBusValue fromPropertyMap(const PropertyMap& properties) {
  std::vector<std::pair<DBusValue, DBusValue>> entries;
  entries.reserve(properties.size());
  for (auto& [name, v] : properties) entries.emplace_back(DBusValue::string(name), DBusValue::variant(v));
  return DBusValue::dict("s", "v", std::move(entries));
}

// Each value must be an "a{sv}" property map, converted as in toPropertyMap.
std::optional<InterfaceMap> toInterfaceMap(const DBusValue& value) {
  if (value.signature() != "a{sa{sv}}") return std::nullopt;
  InterfaceMap out;
  for (auto& entry : *value.elements()) {
    auto& kv = *entry.elements();
    out[*kv[0].asString()] = *toPropertyMap(kv[1]);
  }
  return out;
}

DBusValue fromInterfaceMap(const InterfaceMap& interfaces) {
  std::vector<std::pair<DBusValue, DBusValue>> entries;
  entries.reserve(interfaces.size());
  for (auto& [name, props] : interfaces) entries.emplace_back(DBusValue::string(name), fromPropertyMap(props));
  return DBusValue::dict("s", "a{sv}", std::move(entries));
}

namespace {

// A read that returns 0 means no value at this position and is reported as EBADMSG.
template <class T>
int readBasic(sd_bus_message* m, char type, DBusValue& out, DBusValue (*make)(T)) {
  T v{};
  int r = sd_bus_message_read_basic(m, type, &v);
  if (r <= 0) return r < 0 ? r : -EBADMSG;
  out = make(v);
  return 0;
}

int readValue(sd_bus_message* m, DBusValue& out);

// Reads the elements of the container the message is in, up to its end.
int readElements(sd_bus_message* m, DBusValue::Children& out) {
  // Stops when sd_bus_message_at_end reports the end of the container currently entered.
  for (;;) {
    int r = sd_bus_message_at_end(m, 0);
    if (r < 0) return r;
    if (r > 0) return 0;
    DBusValue v;
    r = readValue(m, v);
    if (r < 0) return r;
    out.push_back(std::move(v));
  }
}

// An enter that returns 0 means the next item is not this container type, so it is reported as
// EBADMSG.
int readContainer(sd_bus_message* m, char type, const char* contents, DBusValue::Children& out) {
  int r = sd_bus_message_enter_container(m, type, contents);
  if (r <= 0) return r < 0 ? r : -EBADMSG;
  r = readElements(m, out);
  if (r < 0) return r;
  r = sd_bus_message_exit_container(m);
  return r < 0 ? r : 0;
}

int readValue(sd_bus_message* m, DBusValue& out) {
  char type = 0;
  const char* contents = nullptr;
  // For containers, contents holds the inner signature, for example "{sv}" for an "a{sv}" array.
  int r = sd_bus_message_peek_type(m, &type, &contents);
  if (r <= 0) return r < 0 ? r : -EBADMSG;
  switch (type) {
    case 'b': {
      // sd-bus stores booleans as int, so the value is read into an int rather than a bool.
      int v = 0;
      r = sd_bus_message_read_basic(m, 'b', &v);
      if (r <= 0) return r < 0 ? r : -EBADMSG;
      out = DBusValue::boolean(v != 0);
      return 0;
    }
    case 'y': return readBasic<std::uint8_t>(m, type, out, &DBusValue::byte);
    case 'n': return readBasic<std::int16_t>(m, type, out, &DBusValue::int16);
    case 'q': return readBasic<std::uint16_t>(m, type, out, &DBusValue::uint16);
    case 'i': return readBasic<std::int32_t>(m, type, out, &DBusValue::int32);
    case 'u': return readBasic<std::uint32_t>(m, type, out, &DBusValue::uint32);
    case 'x': return readBasic<std::int64_t>(m, type, out, &DBusValue::int64);
    case 't': return readBasic<std::uint64_t>(m, type, out, &DBusValue::uint64);
    case 'd': return readBasic<double>(m, type, out, &DBusValue::real);
    case 's':
    case 'o':
    case 'g': {
      const char* v = nullptr;
      r = sd_bus_message_read_basic(m, type, &v);
      if (r <= 0 || !v) return r < 0 ? r : -EBADMSG;
      out = type == 's' ? DBusValue::string(v) : type == 'o' ? DBusValue::objectPath(v) : DBusValue::signatureText(v);
      return 0;
    }
    case 'a': {
      // A byte array is read in one block. For size 0 the data pointer is not used to build the
      // bytes.
      if (std::strcmp(contents, "y") == 0) {
        const void* data = nullptr;
        std::size_t size = 0;
        r = sd_bus_message_read_array(m, 'y', &data, &size);
        if (r < 0) return r;
        auto* p = static_cast<const std::uint8_t*>(data);
        out = DBusValue::bytes(size ? Bytes(p, p + size) : Bytes{});
        return 0;
      }
      DBusValue::Children children;
      // The element signature comes from the peeked contents, so an empty array keeps its element
      // type.
      std::string elementSignature = contents;
      r = readContainer(m, 'a', contents, children);
      if (r < 0) return r;
      out = DBusValue::array(elementSignature, std::move(children));
      return 0;
    }
    case 'v': {
      DBusValue::Children children;
      r = readContainer(m, 'v', contents, children);
      if (r < 0) return r;
      // A variant must hold exactly one value.
      if (children.size() != 1) return -EBADMSG;
      out = DBusValue::variant(std::move(children.front()));
      return 0;
    }
    case 'r': {
      DBusValue::Children children;
      r = readContainer(m, 'r', contents, children);
      if (r < 0) return r;
      out = DBusValue::structure(std::move(children));
      return 0;
    }
    case 'e': {
      DBusValue::Children children;
      r = readContainer(m, 'e', contents, children);
      if (r < 0) return r;
      // A dict entry must hold exactly a key and a value.
      if (children.size() != 2) return -EBADMSG;
      out = DBusValue::dictEntry(std::move(children[0]), std::move(children[1]));
      return 0;
    }
    default:
      return -EBADMSG;  // unix descriptors ('h') and anything unknown
  }
}

// Basic types are written through the accessor that matches the first signature character.
// Containers are opened with contents derived from the signature: "a{sv}" opens 'a' with "{sv}",
// "(su)" opens 'r' with "su", and "{sv}" opens 'e' with "sv".
int appendValue(sd_bus_message* m, const DBusValue& v) {
  const std::string& sig = v.signature();
  if (sig.empty()) return -EINVAL;
  switch (sig[0]) {
    case 'b': {
      // sd-bus takes booleans as int.
      int b = *v.asBool() ? 1 : 0;
      return sd_bus_message_append_basic(m, 'b', &b);
    }
    case 'y': return sd_bus_message_append_basic(m, 'y', v.asByte());
    case 'n': return sd_bus_message_append_basic(m, 'n', v.asInt16());
    case 'q': return sd_bus_message_append_basic(m, 'q', v.asUInt16());
    case 'i': return sd_bus_message_append_basic(m, 'i', v.asInt32());
    case 'u': return sd_bus_message_append_basic(m, 'u', v.asUInt32());
    case 'x': return sd_bus_message_append_basic(m, 'x', v.asInt64());
    case 't': return sd_bus_message_append_basic(m, 't', v.asUInt64());
    case 'd': return sd_bus_message_append_basic(m, 'd', v.asDouble());
    case 's':
    case 'o':
    case 'g': {
      // sd-bus takes C strings: a NUL inside would cut the text short without a word.
      auto* s = sig[0] == 's' ? v.asString() : sig[0] == 'o' ? v.asObjectPath() : v.asSignature();
      if (s->find('\0') != std::string::npos) return -EINVAL;
      return sd_bus_message_append_basic(m, sig[0], s->c_str());
    }
    default: break;
  }
  // A byte array is written in one block, not as separate bytes.
  if (sig == "ay") {
    auto* b = v.asBytes();
    return sd_bus_message_append_array(m, 'y', b->data(), b->size());
  }
  char containerType = 0;
  std::string contents;
  const DBusValue::Children* children = nullptr;
  if (sig[0] == 'v') {
    auto* inner = v.variantValue();
    if (!inner) return -EINVAL;
    // The variant's contents signature is its inner value's signature.
    int r = sd_bus_message_open_container(m, 'v', inner->signature().c_str());
    if (r < 0) return r;
    r = appendValue(m, *inner);
    if (r < 0) return r;
    return sd_bus_message_close_container(m);
  }
  if (sig[0] == 'a') {
    containerType = 'a';
    contents = sig.substr(1);
  } else if (sig[0] == '(') {
    containerType = 'r';
    contents = sig.substr(1, sig.size() - 2);
  } else if (sig[0] == '{') {
    containerType = 'e';
    contents = sig.substr(1, sig.size() - 2);
  } else {
    return -EINVAL;
  }
  children = v.elements();
  if (!children) return -EINVAL;
  int r = sd_bus_message_open_container(m, containerType, contents.c_str());
  if (r < 0) return r;
  for (auto& child : *children) {
    r = appendValue(m, child);
    if (r < 0) return r;
  }
  return sd_bus_message_close_container(m);
}

}  // namespace

// Reads every remaining top-level value and appends each one to out.
int readArguments(sd_bus_message* message, Arguments& out) {
  int r = readElements(message, out);
  return r < 0 ? r : 0;
}

// Stops at the first failure and returns its negative errno; values written before it stay in the
// message.
int appendArguments(sd_bus_message* message, const Arguments& arguments) {
  for (auto& a : arguments) {
    int r = appendValue(message, a);
    if (r < 0) return r;
  }
  return 0;
}

}  // namespace mobrix::platform::bluez
