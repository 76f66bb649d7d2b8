#include "mobrix/graphql/client/store.hpp"

#include <openssl/evp.h>

#include <functional>
#include <set>
#include <utility>

namespace mobrix::graphql {

namespace {

constexpr const char* kRefKey = "__ref";

// Hex SHA-256 of text; keys carry this instead of variable values.
std::string digestHex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) return "?";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0f]);
  }
  return out;
}

// "<typename>:<id>" for an object that selects both, else nullopt.
std::optional<std::string> identityKey(const nlohmann::json& object) {
  auto type = object.find("__typename");
  auto id = object.find("id");
  if (type == object.end() || id == object.end() || !type->is_string()) return std::nullopt;
  if (id->is_string()) return type->get_ref<const std::string&>() + ":" + id->get_ref<const std::string&>();
  if (id->is_number_integer()) return type->get_ref<const std::string&>() + ":" + id->dump();
  return std::nullopt;
}

bool isReference(const nlohmann::json& value) {
  return value.is_object() && value.size() == 1 && value.contains(kRefKey) && value[kRefKey].is_string();
}

class Normalizer {
 public:
  explicit Normalizer(InMemoryNormalizedCache::Records& out) : out_(out) {}

  // Stores object under its identity key or path and returns the reference to it.
  nlohmann::json storeObject(const nlohmann::json& object, const std::string& path, bool byIdentity = true) {
    std::string key = byIdentity ? identityKey(object).value_or(path) : path;
    nlohmann::json record = nlohmann::json::object();
    for (const auto& [field, value] : object.items()) record[field] = normalizeValue(value, key + "." + field);
    nlohmann::json& slot = out_[key];
    if (slot.is_object()) {
      // The same object twice in one answer: keep the union of its fields.
      for (auto& [field, value] : record.items()) slot[field] = std::move(value);
    } else {
      slot = std::move(record);
    }
    return nlohmann::json{{kRefKey, key}};
  }

 private:
  nlohmann::json normalizeValue(const nlohmann::json& value, const std::string& path) {
    if (value.is_object()) return storeObject(value, path);
    if (value.is_array()) {
      nlohmann::json list = nlohmann::json::array();
      std::size_t index = 0;
      for (const auto& element : value) list.push_back(normalizeValue(element, path + "." + std::to_string(index++)));
      return list;
    }
    return value;
  }

  InMemoryNormalizedCache::Records& out_;
};

class Denormalizer {
 public:
  explicit Denormalizer(const InMemoryNormalizedCache& cache) : cache_(cache) {}

  std::optional<nlohmann::json> object(const std::string& key) {
    if (!onPath_.insert(key).second) return std::nullopt;  // cycle
    std::optional<nlohmann::json> record = cache_.loadRecord(key);
    if (!record || !record->is_object()) return std::nullopt;
    for (auto& [field, value] : record->items()) {
      if (!resolve(value)) return std::nullopt;
    }
    onPath_.erase(key);
    return record;
  }

 private:
  bool resolve(nlohmann::json& value) {
    if (isReference(value)) {
      std::optional<nlohmann::json> target = object(value[kRefKey].get<std::string>());
      if (!target) return false;
      value = std::move(*target);
      return true;
    }
    if (value.is_array()) {
      for (auto& element : value) {
        if (!resolve(element)) return false;
      }
    }
    return true;
  }

  const InMemoryNormalizedCache& cache_;
  std::set<std::string> onPath_;
};

}  // namespace

std::optional<nlohmann::json> InMemoryNormalizedCache::loadRecord(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = records_.find(key);
  if (it == records_.end()) return std::nullopt;
  return it->second;
}

void InMemoryNormalizedCache::merge(const Records& records) {
  std::lock_guard lock(mutex_);
  for (const auto& [key, record] : records) {
    nlohmann::json& slot = records_[key];
    if (!slot.is_object()) slot = nlohmann::json::object();
    for (const auto& [field, value] : record.items()) slot[field] = value;
  }
}

void InMemoryNormalizedCache::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

std::size_t InMemoryNormalizedCache::recordCount() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

GraphQLStore::GraphQLStore(std::shared_ptr<InMemoryNormalizedCache> cache)
    : cache_(cache ? std::move(cache) : std::make_shared<InMemoryNormalizedCache>()) {}

std::string GraphQLStore::rootKey(OperationType type, std::string_view operationName,
                                  const std::optional<nlohmann::json>& variables) {
  std::string key;
  switch (type) {
    case OperationType::query: key = "QUERY_ROOT."; break;
    case OperationType::mutation: key = "MUTATION_ROOT."; break;
    case OperationType::subscription: key = "SUBSCRIPTION_ROOT."; break;
  }
  key.append(operationName);
  if (variables) {
    // nlohmann orders object members by name, so equal variables give equal text.
    key += "(" + digestHex(variables->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) + ")";
  }
  return key;
}

InMemoryNormalizedCache::Records GraphQLStore::normalize(const std::string& rootKey, const nlohmann::json& data) {
  InMemoryNormalizedCache::Records records;
  if (!data.is_object()) return records;
  // The root always lives under its operation key, whatever it carries.
  Normalizer(records).storeObject(data, rootKey, false);
  return records;
}

void GraphQLStore::publish(const std::string& rootKey, const nlohmann::json& data) {
  InMemoryNormalizedCache::Records records = normalize(rootKey, data);
  if (records.empty()) return;
  std::lock_guard lock(mutex_);
  cache_->merge(records);
}

std::optional<nlohmann::json> GraphQLStore::read(const std::string& rootKey) const {
  std::lock_guard lock(mutex_);
  Denormalizer denormalizer(*cache_);
  return denormalizer.object(rootKey);
}

}  // namespace mobrix::graphql
