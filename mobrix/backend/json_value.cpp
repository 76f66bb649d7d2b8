#include "mobrix/backend/json_value.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "mobrix/backend/internal/json_any.hpp"

namespace mobrix {

namespace {

using Json = nlohmann::json;

// Deeper trees come only from hostile input; recursion that deep would exhaust the stack.
constexpr std::size_t kMaxDepth = 256;

// The keys and indexes from the root to the value being decoded, turned into text only when
// decoding fails.
class Path {
 public:
  void push(std::string_view key) { segments_.push_back({key, 0, true}); }
  void push(std::size_t index) { segments_.push_back({{}, index, false}); }
  void pop() { segments_.pop_back(); }
  std::size_t depth() const { return segments_.size(); }
  std::string text() const {
    std::string out;
    for (const auto& s : segments_) {
      if (s.isKey) {
        if (!out.empty()) out += '.';
        out += s.key;
      } else {
        out += '[' + std::to_string(s.index) + ']';
      }
    }
    return out;
  }

 private:
  struct Segment {
    std::string_view key;
    std::size_t index;
    bool isKey;
  };
  std::vector<Segment> segments_;
};

[[noreturn]] void noJSONValueType(const Path& path) {
  throw JSONDecodingError(DecodingError::Kind::dataCorrupted, path.text(),
                          "Could not find reasonable type to map to JSONValue");
}

[[noreturn]] void cannotDecodeJSONAny(const Path& path) {
  throw JSONDecodingError(DecodingError::Kind::typeMismatch, path.text(), "Cannot decode JSONAny");
}

JSONValue decodeValue(const Json& j, Path& path) {
  if (path.depth() > kMaxDepth) noJSONValueType(path);
  switch (j.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      if (auto exact = detail::exactInt64(j)) return JSONValue::integer(*exact);
      return JSONValue::double_(j.get<double>());
    case Json::value_t::boolean:
      return JSONValue::bool_(j.get<bool>());
    case Json::value_t::string:
      return JSONValue::string(j.get<std::string>());
    case Json::value_t::object: {
      JSONValue::Dictionary members;
      for (auto it = j.begin(); it != j.end(); ++it) {
        path.push(it.key());
        members.insert_or_assign(it.key(), decodeValue(it.value(), path));
        path.pop();
      }
      return JSONValue::dictionary(std::move(members));
    }
    case Json::value_t::array: {
      JSONValue::Array elements;
      elements.reserve(j.size());
      for (std::size_t i = 0; i < j.size(); ++i) {
        path.push(i);
        elements.push_back(decodeValue(j[i], path));
        path.pop();
      }
      return JSONValue::array(std::move(elements));
    }
    case Json::value_t::null:
      return JSONValue::nil();
    default:
      noJSONValueType(path);
  }
}

JSONAny::Value decodeAny(const Json& j, Path& path) {
  if (path.depth() > kMaxDepth) cannotDecodeJSONAny(path);
  switch (j.type()) {
    case Json::value_t::boolean:
      return j.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      if (auto exact = detail::exactInt64(j)) return *exact;
      return j.get<double>();
    case Json::value_t::string:
      return j.get<std::string>();
    case Json::value_t::null:
      return JSONNull{};
    case Json::value_t::array: {
      JSONAny::List list;
      list.reserve(j.size());
      for (std::size_t i = 0; i < j.size(); ++i) {
        path.push(i);
        list.push_back(decodeAny(j[i], path));
        path.pop();
      }
      return list;
    }
    case Json::value_t::object: {
      JSONAny::Map map;
      for (auto it = j.begin(); it != j.end(); ++it) {
        path.push(it.key());
        map.insert_or_assign(it.key(), decodeAny(it.value(), path));
        path.pop();
      }
      return map;
    }
    default:
      cannotDecodeJSONAny(path);
  }
}

Json encodeAny(const JSONAny::Value& value) {
  return std::visit(
      [](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, double>) {
          if (!std::isfinite(v)) throw std::domain_error("Cannot encode JSONAny");
          return Json(v);
        } else if constexpr (std::is_same_v<T, JSONNull>) {
          return Json(nullptr);
        } else if constexpr (std::is_same_v<T, JSONAny::List>) {
          Json out = Json::array();
          for (const auto& element : v) out.push_back(encodeAny(element));
          return out;
        } else if constexpr (std::is_same_v<T, JSONAny::Map>) {
          Json out = Json::object();
          for (const auto& [key, member] : v) out[key] = encodeAny(member);
          return out;
        } else {
          return Json(v);
        }
      },
      static_cast<const JSONAny::Value::variant&>(value));
}

}  // namespace

JSONDecodingError::JSONDecodingError(Kind kind, std::string codingPath, std::string description)
    : DecodingError(kind, std::move(codingPath)), description_(std::move(description)) {
  text_ = std::string(DecodingError::what()) + ": " + description_;
}

namespace detail {

std::optional<std::int64_t> exactInt64(const nlohmann::json& number) {
  switch (number.type()) {
    case Json::value_t::number_integer:
      return number.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      auto u = number.get<std::uint64_t>();
      if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return std::int64_t(u);
    }
    case Json::value_t::number_float: {
      double d = number.get<double>();
      // [-2^63, 2^63): both bounds are exact doubles.
      if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
      return static_cast<std::int64_t>(d);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace detail

void from_json(const nlohmann::json& json, JSONValue& value) {
  Path path;
  value = decodeValue(json, path);
}

void from_json(const nlohmann::json& json, JSONNull&) {
  if (!json.is_null()) throw JSONDecodingError(DecodingError::Kind::typeMismatch, "", "Wrong type for JSONNull");
}

void to_json(nlohmann::json& json, const JSONNull&) { json = nullptr; }

JSONAny JSONAny::decode(const nlohmann::json& json) {
  Path path;
  return JSONAny(decodeAny(json, path));
}

nlohmann::json JSONAny::encode() const { return encodeAny(value_); }

}  // namespace mobrix
