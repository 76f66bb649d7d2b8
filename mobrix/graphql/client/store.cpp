/*
 * Keeps GraphQL answers as flat records keyed by object identity or by field path, and rebuilds
 * answers from them. publish checks an answer's depth and size, flattens it with Normalizer into
 * records whose nested objects become {"__ref": key} links, and merges them into the shared cache.
 * read with a document parses its selections with DocumentReader and walks the records along them
 * with SelectionReader; read without one rebuilds every stored field below a key with TreeReader.
 * publish and both reads take the store's mutex first and reach the cache's records only through
 * merge or withRecords.
 */
#include "mobrix/graphql/client/store.hpp"

#include <openssl/evp.h>

#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace mobrix::graphql {

namespace {

// Records link to each other through objects holding only this member with a string key;
// isReference recognises that exact shape.
constexpr const char* kRefKey = "__ref";

// Hex SHA-256 of text; keys carry this instead of variable values.
std::string digestHex(const std::string& text) {
  // Sized for any digest OpenSSL produces; SHA-256 fills 32 bytes of it, which become 64 hex
  // characters.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // When EVP_Digest does not report success, the key part is the single character ? instead of a
  // digest.
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) return "?";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: a byte 0xA7 becomes 'a' then '7'.
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0f]);
  }
  return out;
}

// "<typename>:<id>" for an object that selects both, else nullopt.
std::optional<std::string> identityKey(const nlohmann::json& object) {
  auto type = object.find("__typename");
  auto id = object.find("id");
  // Both members must be present and the typename a string; an id that is a float, boolean, object
  // or null gives no identity.
  if (type == object.end() || id == object.end() || !type->is_string()) return std::nullopt;
  if (id->is_string()) return type->get_ref<const std::string&>() + ":" + id->get_ref<const std::string&>();
  // An integer id is written by dump, so {"__typename":"User","id":7} keys as User:7, the same key
  // a string id "7" gives.
  if (id->is_number_integer()) return type->get_ref<const std::string&>() + ":" + id->dump();
  return std::nullopt;
}

bool isReference(const nlohmann::json& value) {
  // An object with other members besides __ref, or a non-string __ref, is plain data, not a link.
  return value.is_object() && value.size() == 1 && value.contains(kRefKey) && value[kRefKey].is_string();
}

class Normalizer {
 public:
  explicit Normalizer(InMemoryNormalizedCache::Records& out) : out_(out) {}

  // Stores object under its identity key or path and returns the reference to it.
  nlohmann::json storeObject(const nlohmann::json& object, const std::string& path, bool byIdentity = true) {
    // An object with an identity lands on one record from every path that reaches it; without one
    // it lives at its path, e.g. field hero under QUERY_ROOT.Hero becomes QUERY_ROOT.Hero.hero.
    std::string key = byIdentity ? identityKey(object).value_or(path) : path;
    nlohmann::json record = nlohmann::json::object();
    // Children are normalised before this slot is taken, so nested records are written first and
    // their paths extend this object's key.
    for (const auto& [field, value] : object.items()) record[field] = normalizeValue(value, key + "." + field);
    // A new key's slot starts as null JSON, which is how the is_object test below tells a first
    // sighting from a repeat.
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
    // Every object at any depth becomes a record of its own, and its place in the parent holds
    // only a reference.
    if (value.is_object()) return storeObject(value, path);
    if (value.is_array()) {
      nlohmann::json list = nlohmann::json::array();
      std::size_t index = 0;
      // List elements take their index as a path segment, so a second friend without an identity
      // is stored under ...friends.1.
      for (const auto& element : value) list.push_back(normalizeValue(element, path + "." + std::to_string(index++)));
      return list;
    }
    return value;
  }

  InMemoryNormalizedCache::Records& out_;
};

// ---- selections of a document ------------------------------------------------------------------

// The fields an operation selects, by response key (alias or name); sub-selections of fields
// selected twice, of inline fragments and of fragment spreads are merged in.
struct SelectionSet {
  // Kept in first-selected order; a null pointer marks a leaf field with no sub-selection. Lookup
  // is a linear scan by response key.
  std::vector<std::pair<std::string, std::unique_ptr<SelectionSet>>> fields;

  SelectionSet* field(const std::string& key) {
    for (auto& [name, sub] : fields)
      if (name == key) return sub.get();
    return nullptr;
  }
  bool has(const std::string& key) const {
    for (const auto& [name, sub] : fields)
      if (name == key) return true;
    return false;
  }
};

// Reads the selections of an executable GraphQL document. Arguments, variable definitions and
// directives are skipped: the store keys fields by response key, and a field skipped by a
// directive is simply absent from the records.
class DocumentReader {
 public:
  explicit DocumentReader(std::string_view text) : text_(text) {}

  // The merged selection of the document's (first) operation; nullptr when the text cannot be
  // read or names a fragment it does not define.
  std::unique_ptr<SelectionSet> operationSelection() {
    std::optional<std::vector<Item>> operation;
    // Definitions may come in any order; fragments defined after the operation still count,
    // because merging waits until the whole text is read.
    while (skipIgnored(), pos_ < text_.size()) {
      if (peek() == '{') {
        auto items = selectionSet(0);
        if (!items) return nullptr;
        // Only the first operation is kept; later ones are still parsed, so their syntax is
        // checked and the position moves past them.
        if (!operation) operation = std::move(*items);
        continue;
      }
      std::string keyword = name();
      if (keyword == "query" || keyword == "mutation" || keyword == "subscription") {
        if (!skipUntilSelectionSet()) return nullptr;
        auto items = selectionSet(0);
        if (!items) return nullptr;
        if (!operation) operation = std::move(*items);
      } else if (keyword == "fragment") {
        std::string fragmentName = name();
        if (fragmentName.empty() || !skipUntilSelectionSet()) return nullptr;
        auto items = selectionSet(0);
        if (!items) return nullptr;
        // A repeated fragment name replaces the earlier definition.
        fragments_[fragmentName] = std::move(*items);
      } else {
        // Any other leading word, or no name at all such as a stray symbol, makes the whole
        // document unreadable.
        return nullptr;
      }
    }
    if (!operation) return nullptr;
    auto set = std::make_unique<SelectionSet>();
    std::set<std::string> expanding;
    // expanding holds the fragments being spread on the current path, so a fragment that spreads
    // itself, directly or through others, fails instead of recursing.
    if (!merge(*set, *operation, expanding, 0)) return nullptr;
    return set;
  }

 private:
  // One selection as written: a field (with its own selection), an inline fragment, or a spread.
  struct Item {
    enum Kind { field, inlineFragment, spread } kind = field;
    std::string key;  // response key, or the spread fragment's name
    std::optional<std::vector<Item>> items;
  };

  static constexpr int kMaxNesting = GraphQLStore::kMaxDepth;

  bool merge(SelectionSet& into, const std::vector<Item>& items, std::set<std::string>& expanding, int depth) {
    // Depth grows for every field, inline fragment and spread entered, so long fragment chains are
    // bounded like deep fields.
    if (depth > kMaxNesting) return false;
    for (const Item& item : items) {
      switch (item.kind) {
        case Item::field: {
          SelectionSet* sub = into.field(item.key);
          // A new key gets a sub-selection only if this occurrence has one; a key first seen as a
          // leaf gets one when a later occurrence brings sub-fields, so a { b } and a { c } merge
          // into a { b c }.
          if (!into.has(item.key)) {
            into.fields.emplace_back(item.key, item.items ? std::make_unique<SelectionSet>() : nullptr);
            sub = into.fields.back().second.get();
          } else if (item.items && !sub) {
            for (auto& [name, existing] : into.fields)
              if (name == item.key) existing = std::make_unique<SelectionSet>();
            sub = into.field(item.key);
          }
          if (item.items && !merge(*sub, *item.items, expanding, depth + 1)) return false;
          break;
        }
        case Item::inlineFragment:
          if (!merge(into, *item.items, expanding, depth + 1)) return false;
          break;
        case Item::spread: {
          auto fragment = fragments_.find(item.key);
          // An unknown fragment name fails the read, as does a fragment already on expanding.
          if (fragment == fragments_.end() || !expanding.insert(item.key).second) return false;
          if (!merge(into, fragment->second, expanding, depth + 1)) return false;
          // Erased after its expansion, so the same fragment may be spread again in a sibling
          // position.
          expanding.erase(item.key);
          break;
        }
      }
    }
    return true;
  }

  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

  void skipIgnored() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      // Commas are insignificant in GraphQL and are skipped like whitespace.
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',') {
        ++pos_;
      } else if (c == '#') {
        while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
      } else if (text_.substr(pos_, 3) == "\xEF\xBB\xBF") {
        pos_ += 3;
      } else {
        return;
      }
    }
  }

  // Names are ASCII letters, digits and underscores, not starting with a digit; the unsigned char
  // cast keeps std::isalpha defined for bytes above 127.
  static bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
  static bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

  std::string name() {
    skipIgnored();
    // An empty result means no name stands here and pos_ is left on that character; callers treat
    // it as a syntax failure.
    if (!isNameStart(peek())) return {};
    const std::size_t start = pos_;
    while (pos_ < text_.size() && isNameChar(text_[pos_])) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  // Skips a string value ("..." or """..."""); pos_ is on its first quote.
  bool skipString() {
    // A block string ends at the first triple quote not preceded by a backslash; the escaped form
    // \""" is stepped over whole.
    if (text_.substr(pos_, 3) == "\"\"\"") {
      pos_ += 3;
      for (;;) {
        if (pos_ >= text_.size()) return false;
        if (text_.substr(pos_, 4) == "\\\"\"\"") {
          pos_ += 4;
        } else if (text_.substr(pos_, 3) == "\"\"\"") {
          pos_ += 3;
          return true;
        } else {
          ++pos_;
        }
      }
    }
    // A plain string ends at the next unescaped quote; a backslash skips the character after it,
    // and a line break before the closing quote fails.
    ++pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '\\') ++pos_;
      else if (c == '"') return true;
      else if (c == '\n' || c == '\r') return false;
    }
    return false;
  }

  // Skips one balanced group opened at pos_ by '(' or '[' or '{' (strings inside understood).
  bool skipGroup() {
    // One counter serves all three bracket kinds and the group ends when it returns to zero, e.g.
    // (a: [1, {b: 2}]) closes at its final parenthesis; nesting past kMaxNesting fails.
    int depth = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"') {
        if (!skipString()) return false;
        continue;
      }
      if (c == '#') {
        // A comment may hold quotes or brackets; skipIgnored steps over it to the line end,
        // together with any whitespace after it.
        skipIgnored();
        continue;
      }
      ++pos_;
      if (c == '(' || c == '[' || c == '{') {
        if (++depth > kMaxNesting) return false;
      } else if (c == ')' || c == ']' || c == '}') {
        if (--depth == 0) return true;
      }
    }
    return false;
  }

  // Skips the name, variable definitions, type condition and directives of a definition.
  bool skipUntilSelectionSet() {
    for (;;) {
      skipIgnored();
      const char c = peek();
      // Names, $variables, types, default values and directives before the brace are skipped;
      // groups and strings are skipped whole, so a brace inside them is not taken for the
      // selection set.
      if (c == '{') return true;
      if (c == '\0') return false;
      if (c == '(' || c == '[') {
        if (!skipGroup()) return false;
      } else if (c == '"') {
        if (!skipString()) return false;
      } else {
        ++pos_;
      }
    }
  }

  // Skips directives (@name(args)...) at pos_.
  bool skipDirectives() {
    for (;;) {
      skipIgnored();
      if (peek() != '@') return true;
      ++pos_;
      // An @ must be followed by a directive name.
      if (name().empty()) return false;
      skipIgnored();
      if (peek() == '(' && !skipGroup()) return false;
    }
  }

  std::optional<std::vector<Item>> selectionSet(int depth) {
    skipIgnored();
    // Nesting past kMaxNesting fails the same way as a syntax error.
    if (depth > kMaxNesting || peek() != '{') return std::nullopt;
    ++pos_;
    std::vector<Item> items;
    for (;;) {
      skipIgnored();
      if (peek() == '}') {
        ++pos_;
        // An empty selection set { } fails.
        if (items.empty()) return std::nullopt;
        return items;
      }
      if (text_.substr(pos_, 3) == "...") {
        pos_ += 3;
        skipIgnored();
        Item item;
        const std::size_t mark = pos_;
        // After ... the next word decides: none, or on, begins an inline fragment; any other name
        // is a fragment spread.
        std::string word = isNameStart(peek()) ? name() : std::string();
        if (word.empty() || word == "on") {
          // on must be followed by the type name.
          if (word == "on" && name().empty()) return std::nullopt;
          if (word.empty()) pos_ = mark;
          if (!skipDirectives()) return std::nullopt;
          item.kind = Item::inlineFragment;
          item.items = selectionSet(depth + 1);
          if (!item.items) return std::nullopt;
        } else {
          item.kind = Item::spread;
          item.key = std::move(word);
          if (!skipDirectives()) return std::nullopt;
        }
        items.push_back(std::move(item));
        continue;
      }
      Item item;
      item.key = name();
      if (item.key.empty()) return std::nullopt;
      skipIgnored();
      // For alias: name the key kept is the alias, the response key the answer uses; the field
      // name after the colon is read and dropped.
      if (peek() == ':') {  // the first name was an alias
        ++pos_;
        if (name().empty()) return std::nullopt;
        skipIgnored();
      }
      // Arguments are skipped whole, since records are keyed by response key alone.
      if (peek() == '(' && !skipGroup()) return std::nullopt;
      if (!skipDirectives()) return std::nullopt;
      skipIgnored();
      if (peek() == '{') {
        item.items = selectionSet(depth + 1);
        if (!item.items) return std::nullopt;
      }
      items.push_back(std::move(item));
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::map<std::string, std::vector<Item>> fragments_;
};

// ---- reading records back -----------------------------------------------------------------------

// Rebuilds an answer from records along a selection: every selected field once per place the
// answer has it, so the work is linear in the answer's size.
class SelectionReader {
 public:
  explicit SelectionReader(const InMemoryNormalizedCache::Records& records) : records_(records) {}

  // Selected fields missing from the record are left out rather than failing, as for fields
  // skipped by a directive; a field whose value cannot be resolved fails the whole read.
  std::optional<nlohmann::json> object(const std::string& key, const SelectionSet& selection, int depth) {
    auto it = records_.find(key);
    if (it == records_.end() || !it->second.is_object()) return std::nullopt;
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [field, sub] : selection.fields) {
      auto value = it->second.find(field);
      if (value == it->second.end()) continue;
      auto resolved = this->value(*value, sub.get(), depth + 1);
      if (!resolved) return std::nullopt;
      out[field] = std::move(*resolved);
    }
    return out;
  }

 private:
  std::optional<nlohmann::json> value(const nlohmann::json& stored, const SelectionSet* selection, int depth) {
    // Depth grows by one per field and per list level, so nested lists also count toward
    // kMaxDepth.
    if (depth > GraphQLStore::kMaxDepth) return std::nullopt;
    if (isReference(stored)) {
      // A reference where the selection has no sub-fields: the records disagree with the document.
      if (!selection) return std::nullopt;
      return object(stored[kRefKey].get<std::string>(), *selection, depth);
    }
    if (stored.is_array()) {
      nlohmann::json list = nlohmann::json::array();
      for (const auto& element : stored) {
        auto resolved = value(element, selection, depth + 1);
        if (!resolved) return std::nullopt;
        list.push_back(std::move(*resolved));
      }
      return list;
    }
    // A scalar, or an object that is not a reference, is returned as stored even when the
    // selection has sub-fields.
    return stored;
  }

  const InMemoryNormalizedCache::Records& records_;
};

// Rebuilds every field of every record below a key, within a budget of values.
class TreeReader {
 public:
  explicit TreeReader(const InMemoryNormalizedCache::Records& records) : records_(records) {}

  std::optional<nlohmann::json> object(const std::string& key) {
    // onPath_ holds the keys from the root down to here, so a record that reaches itself through
    // references fails instead of recursing forever; a record shared by two separate branches is
    // read once per branch.
    if (!onPath_.insert(key).second) return std::nullopt;  // cycle
    auto it = records_.find(key);
    if (it == records_.end() || !it->second.is_object()) return std::nullopt;
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [field, value] : it->second.items()) {
      auto resolved = resolve(value);
      if (!resolved) return std::nullopt;
      out[field] = std::move(*resolved);
    }
    onPath_.erase(key);
    return out;
  }

 private:
  std::optional<nlohmann::json> resolve(const nlohmann::json& value) {
    // values_ counts each value visited over the whole read, repeats of shared records included,
    // and fails the read once it passes kMaxValues.
    if (++values_ > GraphQLStore::kMaxValues) return std::nullopt;
    if (isReference(value)) return object(value[kRefKey].get<std::string>());
    if (value.is_array()) {
      nlohmann::json list = nlohmann::json::array();
      for (const auto& element : value) {
        auto resolved = resolve(element);
        if (!resolved) return std::nullopt;
        list.push_back(std::move(*resolved));
      }
      return list;
    }
    return value;
  }

  const InMemoryNormalizedCache::Records& records_;
  std::set<std::string> onPath_;
  std::size_t values_ = 0;
};

// True when value nests no deeper than kMaxDepth and holds no more than kMaxValues values.
bool withinBounds(const nlohmann::json& value, int depth, std::size_t& count) {
  // count is shared across the whole walk, so it totals every value: an object with two scalar
  // members counts three.
  if (depth > GraphQLStore::kMaxDepth || ++count > GraphQLStore::kMaxValues) return false;
  if (value.is_object() || value.is_array()) {
    for (const auto& element : value)
      if (!withinBounds(element, depth + 1, count)) return false;
  }
  return true;
}

}  // namespace

std::optional<nlohmann::json> InMemoryNormalizedCache::loadRecord(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = records_.find(key);
  if (it == records_.end()) return std::nullopt;
  // The record is copied into the result, since the lock is released when the function returns.
  return it->second;
}

void InMemoryNormalizedCache::withRecords(const std::function<void(const Records&)>& reader) const {
  std::lock_guard lock(mutex_);
  // The records may only be read inside reader, while the lock is held.
  reader(records_);
}

void InMemoryNormalizedCache::merge(const Records& records) {
  std::lock_guard lock(mutex_);
  for (const auto& [key, record] : records) {
    nlohmann::json& slot = records_[key];
    // A missing key, or a slot that is not an object, starts empty; then each incoming field
    // overwrites the stored one, and stored fields the new record lacks keep their values.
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
  // The operation name follows the type prefix, e.g. QUERY_ROOT.Hero; variables add a digest in
  // parentheses, so the same operation with different variables gets a different key while the
  // values never appear in it.
  key.append(operationName);
  // The replace handler writes invalid UTF-8 as replacement characters instead of throwing, so any
  // variables value yields a key.
  if (variables) {
    // nlohmann orders object members by name, so equal variables give equal text.
    key += "(" + digestHex(variables->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) + ")";
  }
  return key;
}

InMemoryNormalizedCache::Records GraphQLStore::normalize(const std::string& rootKey, const nlohmann::json& data) {
  InMemoryNormalizedCache::Records records;
  // Data that is not an object yields no records; otherwise byIdentity false keeps the root under
  // rootKey even when data carries __typename and id.
  if (!data.is_object()) return records;
  // The root always lives under its operation key, whatever it carries.
  Normalizer(records).storeObject(data, rootKey, false);
  return records;
}

bool GraphQLStore::publish(const std::string& rootKey, const nlohmann::json& data) {
  std::size_t count = 0;
  // Bounds are checked before normalising, since Normalizer recurses once per nesting level; an
  // answer out of bounds is refused and the cache is left as it was.
  if (!data.is_object() || !withinBounds(data, 0, count)) return false;
  InMemoryNormalizedCache::Records records = normalize(rootKey, data);
  std::lock_guard lock(mutex_);
  // Holding the store's mutex here keeps a publish from interleaving with reads made through this
  // store.
  cache_->merge(records);
  return true;
}

std::optional<nlohmann::json> GraphQLStore::read(const std::string& rootKey, std::string_view document) const {
  // The document is parsed before the lock is taken; a document that cannot be read yields nullopt
  // without touching the cache.
  std::unique_ptr<SelectionSet> selection = DocumentReader(document).operationSelection();
  if (!selection) return std::nullopt;
  std::optional<nlohmann::json> out;
  std::lock_guard lock(mutex_);
  cache_->withRecords([&](const InMemoryNormalizedCache::Records& records) {
    out = SelectionReader(records).object(rootKey, *selection, 0);
  });
  return out;
}

std::optional<nlohmann::json> GraphQLStore::read(const std::string& rootKey) const {
  std::optional<nlohmann::json> out;
  std::lock_guard lock(mutex_);
  // Without a document every stored field below rootKey is rebuilt, whatever any operation
  // selected.
  cache_->withRecords([&](const InMemoryNormalizedCache::Records& records) { out = TreeReader(records).object(rootKey); });
  return out;
}

}  // namespace mobrix::graphql
