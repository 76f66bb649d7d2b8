// The client's normalized in-memory store. An answer's objects become records: an object that
// carries "__typename" and "id" is keyed "<typename>:<id>" and shared by every answer that
// selects it; any other object is keyed by its path from the nearest keyed object
// ("QUERY_ROOT.fetchVehicleQuery(<digest>).vehicles", "Vehicle:42.model"). A record refers to
// another as {"__ref": key}; GraphQL reserves names beginning with "__", so no field clashes.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "mobrix/graphql/operation.hpp"

namespace mobrix::graphql {

// Records by key, in memory only. Thread-safe.
class InMemoryNormalizedCache {
 public:
  using Records = std::unordered_map<std::string, nlohmann::json>;

  InMemoryNormalizedCache() = default;
  InMemoryNormalizedCache(const InMemoryNormalizedCache&) = delete;
  InMemoryNormalizedCache& operator=(const InMemoryNormalizedCache&) = delete;

  std::optional<nlohmann::json> loadRecord(const std::string& key) const;
  // Runs reader with the records, under the cache's lock (no record is copied).
  void withRecords(const std::function<void(const Records&)>& reader) const;
  // Merges field by field: a field of a new record replaces the same field of the stored one,
  // other stored fields stay.
  void merge(const Records& records);
  void clear();
  std::size_t recordCount() const;

 private:
  mutable std::mutex mutex_;
  Records records_;
};

// The store over a record cache: writes answers into it and reads them back.
class GraphQLStore {
 public:
  explicit GraphQLStore(std::shared_ptr<InMemoryNormalizedCache> cache);

  // Key of the record that holds an operation's "data" object: the root of its type, the
  // operation name and, when there are variables, a digest of them (the values themselves are
  // never part of a key).
  static std::string rootKey(OperationType type, std::string_view operationName,
                             const std::optional<nlohmann::json>& variables);
  // Bounds of one stored answer: nesting of objects and lists, and JSON values in all. An answer
  // beyond them is not stored (the caller still gets it).
  static constexpr int kMaxDepth = 64;
  static constexpr std::size_t kMaxValues = 250000;

  // Splits "data" (a JSON object) into records below rootKey and merges them into the cache.
  // False, storing nothing, when data is not an object or lies beyond the bounds above.
  bool publish(const std::string& rootKey, const nlohmann::json& data);
  // Rebuilds the answer of an operation from the records below rootKey, field by field as the
  // operation's document selects them (aliases, arguments, directives, inline fragments and
  // fragment spreads understood): the work and the result are as large as the answer, however
  // records are shared, and records that refer to one another in a cycle are read as far as the
  // selection goes. Fields the records lack are left out (the operation's non-null check decides
  // whether that will do). nullopt when a referenced record is missing or the document cannot
  // be read.
  std::optional<nlohmann::json> read(const std::string& rootKey, std::string_view document) const;
  // Rebuilds the whole record tree below rootKey, every field of every record (for tools and
  // tests); nullopt when a record is missing, the records refer to one another in a cycle, or
  // the tree would grow beyond kMaxValues.
  std::optional<nlohmann::json> read(const std::string& rootKey) const;

  InMemoryNormalizedCache& cache() { return *cache_; }
  void clear() { cache_->clear(); }

  // Records of one object tree, as publish would merge them (exposed for tests and tools).
  static InMemoryNormalizedCache::Records normalize(const std::string& rootKey, const nlohmann::json& data);

 private:
  std::shared_ptr<InMemoryNormalizedCache> cache_;
  // Keeps a read from seeing half of a publish.
  mutable std::mutex mutex_;
};

}  // namespace mobrix::graphql
