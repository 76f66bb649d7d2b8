// Strict JSON decoding and encoding helpers shared by the records and REST answer models.
//
// Rules: a required key missing or null fails; an optional key missing or null is absent; a value
// of the wrong JSON type fails; unknown keys are ignored. Integer fields accept integral numbers
// only (within the 64-bit range); floating fields accept integers too. Every failure throws
// DecodingError, which internal callers turn into an Error value (decodeBody).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "mobrix/backend/decoding_error.hpp"
#include "mobrix/response.hpp"

namespace mobrix::jsoncoding {

using Json = nlohmann::json;

// Parses outside bytes; throws DecodingError(dataCorrupted) for anything that is not JSON
// (invalid UTF-8 included) or nests deeper than a fixed bound.
Json parse(std::string_view bytes);

// A view on one JSON object of a record, with the coding path of that object for errors.
class ObjectReader {
 public:
  // Throws typeMismatch when `value` is not an object.
  ObjectReader(const Json& value, std::string path);

  const std::string& path() const { return path_; }
  std::string pathOf(std::string_view key) const;

  // Present and not null.
  const Json* find(std::string_view key) const;
  // Present with a non-null value; throws keyNotFound / valueNotFound otherwise.
  const Json& required(std::string_view key) const;

  std::string requiredString(std::string_view key) const;
  std::optional<std::string> optionalString(std::string_view key) const;
  std::int64_t requiredInt(std::string_view key) const;
  std::optional<std::int64_t> optionalInt(std::string_view key) const;
  bool requiredBool(std::string_view key) const;
  std::optional<bool> optionalBool(std::string_view key) const;
  double requiredDouble(std::string_view key) const;
  std::optional<double> optionalDouble(std::string_view key) const;
  std::optional<float> optionalFloat(std::string_view key) const;

  ObjectReader requiredObject(std::string_view key) const;
  std::optional<ObjectReader> optionalObject(std::string_view key) const;

  template <class T, class F>
  std::vector<T> requiredArray(std::string_view key, F&& element) const {
    return decodeArray<T>(required(key), pathOf(key), element);
  }
  template <class T, class F>
  std::optional<std::vector<T>> optionalArray(std::string_view key, F&& element) const {
    const Json* v = find(key);
    if (!v) return std::nullopt;
    return decodeArray<T>(*v, pathOf(key), element);
  }

 private:
  template <class T, class F>
  static std::vector<T> decodeArray(const Json& v, const std::string& path, F& element) {
    if (!v.is_array()) throw DecodingError(DecodingError::Kind::typeMismatch, path);
    std::vector<T> out;
    out.reserve(v.size());
    std::size_t i = 0;
    for (const Json& e : v) {
      out.push_back(element(e, path + "[" + std::to_string(i) + "]"));
      ++i;
    }
    return out;
  }

  const Json* object_;
  std::string path_;
};

// Single values, for list elements.
std::string asString(const Json& v, const std::string& path);
std::int64_t asInt(const Json& v, const std::string& path);
bool asBool(const Json& v, const std::string& path);
double asDouble(const Json& v, const std::string& path);

// The envelope of most REST answers: {"status": integer, "data": value, "message": text}, each
// required, read in this order so that the first fault names the error. `data` decodes the "data"
// value from (value, path), like an array element.
template <class Model, class F>
Model decodeEnvelope(const Json& json, F&& data) {
  const ObjectReader r(json, "");
  Model out;
  out.status = r.requiredInt("status");
  out.data = data(r.required("data"), r.pathOf("data"));
  out.message = r.requiredString("message");
  return out;
}

inline Json encodeEnvelope(std::int64_t status, Json data, const std::string& message) {
  return Json{{"status", status}, {"data", std::move(data)}, {"message", message}};
}

// Writes `value` under `key` only when present.
template <class T>
void putOptional(Json& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

// Writes `values` under `key`, each encoded by `element`, only when present.
template <class T, class F>
void putOptionalArray(Json& object, const char* key, const std::optional<std::vector<T>>& values, F&& element) {
  if (!values) return;
  Json list = Json::array();
  for (const T& value : *values) list.push_back(element(value));
  object[key] = std::move(list);
}

// A 32-bit float as the JSON number of its shortest round-trip decimal (199.99f gives 199.99,
// not 199.99000549316406). Precondition: finite.
Json floatNumber(float value);

// Decodes a REST answer with `decode`; a DecodingError (or any other failure of the decoder)
// becomes the error value the caller reports. Never throws.
template <class T, class F>
Response<T> decodeBody(std::string_view bytes, F&& decode) {
  try {
    return Response<T>::object(decode(parse(bytes)));
  } catch (const DecodingError& e) {
    return Response<T>::error(e.toError());
  } catch (const std::exception&) {
    return Response<T>::error(DecodingError(DecodingError::Kind::dataCorrupted, "").toError());
  }
}

}  // namespace mobrix::jsoncoding
