#include "mobrix/platform/user_defaults.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "mobrix/platform/internal/base64.hpp"
#include "mobrix/platform/internal/folder_lock.hpp"
#include "mobrix/platform/internal/preferences_file.hpp"
#include "mobrix/platform/internal/private_folder.hpp"
#include "mobrix/platform/internal/system_log.hpp"
#include "mobrix/platform/internal/user_defaults_seam.hpp"

namespace mobrix::platform {

namespace {

constexpr const char* kDefaultApplicationName = "mobrix";
constexpr const char* kDataTag = "$data";

using Json = nlohmann::json;
using internal::FileIdentity;
using internal::FolderLock;

// ---- application name -------------------------------------------------------------------------

struct AppName {
  std::mutex mutex;
  std::string name = kDefaultApplicationName;
  bool used = false;
};

AppName& appName() {
  static auto* instance = new AppName;
  return *instance;
}

bool isPlainSegment(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\0' || c < 0x20 || c == 0x7f) return false;
  return true;
}

// ---- value <-> JSON ---------------------------------------------------------------------------

Json toJson(const UserDefaults::Value& value) {
  return std::visit(
      [](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Bytes>) {
          return Json::object({{kDataTag, internal::base64Encode(v)}});
        } else {
          return Json(v);
        }
      },
      value);
}

std::optional<UserDefaults::Value> fromJson(const Json& j) {
  switch (j.type()) {
    case Json::value_t::string:
      return UserDefaults::Value(j.get_ref<const std::string&>());
    case Json::value_t::number_integer:
      return UserDefaults::Value(std::int64_t(j.get<std::int64_t>()));
    case Json::value_t::number_unsigned: {
      auto u = j.get<std::uint64_t>();
      if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return UserDefaults::Value(std::int64_t(u));
    }
    case Json::value_t::number_float:
      return UserDefaults::Value(j.get<double>());
    case Json::value_t::boolean:
      return UserDefaults::Value(j.get<bool>());
    case Json::value_t::object: {
      if (j.size() != 1) return std::nullopt;
      auto it = j.find(kDataTag);
      if (it == j.end() || !it->is_string()) return std::nullopt;
      auto bytes = internal::base64Decode(it->get_ref<const std::string&>());
      if (!bytes) return std::nullopt;
      return UserDefaults::Value(std::move(*bytes));
    }
    default:
      return std::nullopt;  // a kind this store never writes: kept in the file, not readable
  }
}

// True when nlohmann can write the text (it refuses invalid UTF-8).
bool isWritableText(const std::string& text) {
  try {
    (void)Json(text).dump();
    return true;
  } catch (...) {
    return false;
  }
}

bool isStorable(const UserDefaults::Value& value) {
  if (auto* d = std::get_if<double>(&value)) return std::isfinite(*d);
  if (auto* s = std::get_if<std::string>(&value)) return isWritableText(*s);
  return true;
}

std::optional<std::filesystem::path> configHome() {
  // XDG base directory rules: a relative $XDG_CONFIG_HOME is invalid and ignored.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return std::filesystem::path(xdg);
  if (auto home = internal::homeDirectory()) return *home / ".config";
  return std::nullopt;
}

}  // namespace

// ---- state ------------------------------------------------------------------------------------

// The values are the file's entries as last read or written (fileValues) with this process's
// changes that are not on disk yet laid over them (pending). A write takes an advisory lock on
// the folder, re-reads the file when another process replaced it, lays this process's changes
// over what it found and replaces the file; so two processes that write different keys keep both.
struct UserDefaults::State {
  mutable std::mutex mutex;
  bool loaded = false;
  std::optional<std::filesystem::path> configHomeOverride;
  std::filesystem::path directory;
  internal::PreferencesFile file;
  Json fileValues = Json::object();
  std::map<std::string, std::optional<Json>> pending;  // nullopt: removed
  FileIdentity seen;
  std::optional<Error> loadError;
  bool memoryOnlyLogged = false;

  void fail(ErrorCode code, std::string text) { loadError = Error(errorDomain, code, std::move(text)); }

  // Values can no longer reach the disk: says so in the log, once per opening of the store, with
  // the reason, since a host whose store runs in memory loses its user's login at every start.
  void noteMemoryOnly(const std::string& why) {
    if (memoryOnlyLogged) return;
    memoryOnlyLogged = true;
    internal::writeSystemLog(
        "The preference store keeps its values in memory only; they are lost when the program ends. " + why,
        internal::LogPriority::warning);
  }

  void failToMemory(std::string text, ErrorCode code = directoryUnavailable) {
    file.close();
    noteMemoryOnly(text);
    fail(code, std::move(text));
  }

  FolderLock lockFolder() const { return FolderLock(file.folderFd(), internal::userDefaultsProbes().lockWait); }

  // Reads the file as it is now into out (empty when there is none). False, leaving out and
  // identity alone, when it gives nothing to take: a file of another user's (the store then
  // keeps to memory), or one that cannot be used and could not be moved aside, or could not be
  // moved for want of the lock (a later locked read moves it). A moved file reads as empty.
  bool readInto(Json& out, FileIdentity& identity, FolderLock::State lock) {
    auto read = file.read();
    const std::string path = file.path().string();
    switch (read.outcome) {
      case internal::PreferencesFile::Read::Outcome::read:
        out = std::move(read.values);
        identity = read.identity;
        return true;
      case internal::PreferencesFile::Read::Outcome::foreign:
        failToMemory(path + " " + read.why, unreadable);
        return false;
      case internal::PreferencesFile::Read::Outcome::unusable:
        break;
    }
    // Moving the file needs the lock: a writer may be putting a good version in its place.
    if (lock == FolderLock::State::timedOut) return false;
    const auto code = static_cast<ErrorCode>(read.code);
    if (auto target = file.moveAside()) {
      fail(code, "The preferences file " + path + " " + read.why + "; it was moved to " +
                     (directory / *target).string());
      out = Json::object();
      identity = FileIdentity{};
      return true;
    }
    // Could not move it: keep it untouched and never write over it.
    const int err = errno;
    const std::string reason =
        "The preferences file " + path + " " + read.why + " and could not be moved aside (" + internal::errnoText(err) + ")";
    file.close();
    noteMemoryOnly(reason);
    fail(code, reason + "; changes are kept in memory only");
    return false;
  }

  // Re-reads the file when it is no longer the version last read or written.
  void reloadIfChanged(FolderLock::State lock) {
    if (!file.isOpen() || file.identity() == seen) return;
    Json fresh;
    FileIdentity identity;
    if (!readInto(fresh, identity, lock)) return;
    fileValues = std::move(fresh);
    seen = identity;
  }

  // What a read sees: another process's change once the file changed, this process's own change
  // until it is on disk. Past the lock's wait it reads without it: the file is only ever
  // replaced whole.
  void refresh() {
    if (!file.isOpen() || file.identity() == seen) return;
    const FolderLock lock = lockFolder();
    reloadIfChanged(lock.state());
  }

  void ensureLoaded() {
    if (loaded) return;
    loaded = true;
    fileValues = Json::object();
    pending.clear();
    seen = FileIdentity{};
    loadError.reset();

    std::optional<std::filesystem::path> base = configHomeOverride ? configHomeOverride : configHome();
    std::string app;
    {
      auto& name = appName();
      std::lock_guard lock(name.mutex);
      name.used = true;
      app = name.name;
    }
    if (!base) return failToMemory("No configuration directory: neither XDG_CONFIG_HOME nor HOME is set");
    if (base->empty()) {  // asked for (a test's reopen): nothing to report
      fail(directoryUnavailable, "The preference store is kept in memory only");
      return;
    }
    directory = *base / app;
    if (!internal::makeDirectories(*base))
      return failToMemory("Cannot create " + base->string() + ": " + internal::errnoText(errno));
    const internal::UniqueFd baseFd(::open(base->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!baseFd) return failToMemory("Cannot open " + base->string() + ": " + internal::errnoText(errno));
    auto folder = internal::openPrivateFolder(baseFd.get(), app, directory, /*create=*/true,
                                              internal::OthersAccess::makePrivate);
    if (!folder.fd) return failToMemory(folder.problem);
    file = internal::PreferencesFile(std::move(folder.fd), directory);

    const FolderLock lock = lockFolder();
    file.removeLeftovers(lock.state());
    readInto(fileValues, seen, lock.state());
  }

  std::optional<Json> lookup(const std::string& key) const {
    if (auto p = pending.find(key); p != pending.end()) return p->second;
    auto it = fileValues.find(key);
    if (it == fileValues.end()) return std::nullopt;
    return *it;
  }

  std::optional<Value> valueOf(const std::string& key) const {
    auto j = lookup(key);
    if (!j) return std::nullopt;
    return fromJson(*j);
  }

  // The file's entries with this process's pending changes laid over them.
  Json merged() const {
    Json document = fileValues;
    for (const auto& [key, value] : pending) {
      if (value) {
        document[key] = *value;
      } else {
        document.erase(key);
      }
    }
    return document;
  }

  // The file's text for document; nullopt when it cannot be written (unreachable: every value was
  // checked when it was stored).
  static std::optional<std::string> textOf(const Json& document) {
    try {
      return document.dump(2) + "\n";
    } catch (...) {
      return std::nullopt;
    }
  }

  // False when the file with the pending changes would be too large for the loader to take back.
  bool fits() const {
    const auto text = textOf(merged());
    return text && text->size() <= std::size_t(internal::kMaxPreferencesFileSize);
  }

  enum class Commit { written, tooLarge, failed };

  // A write that did not reach the disk: the values stay in memory, and synchronize() retries.
  Commit writeFailed(const std::string& why) {
    noteMemoryOnly("Cannot write " + file.path().string() + ": " + why + "; the next change or synchronize() tries again");
    return Commit::failed;
  }

  // Puts this process's pending changes on disk, laid over the file as it is now.
  Commit commit() {
    if (pending.empty()) return Commit::written;
    if (!file.isOpen()) return Commit::failed;
    const FolderLock lock = lockFolder();
    if (lock.state() == FolderLock::State::timedOut)
      return writeFailed("another process of the application held its folder's lock for " +
                         std::to_string(internal::userDefaultsProbes().lockWait.count()) + " ms");
    if (const auto& probe = internal::userDefaultsProbes().whileLocked) probe();
    reloadIfChanged(lock.state());
    if (!file.isOpen()) return Commit::failed;
    Json document = merged();
    const auto text = textOf(document);
    if (!text) return Commit::failed;
    if (text->size() > std::size_t(internal::kMaxPreferencesFileSize)) return Commit::tooLarge;
    FileIdentity written;
    if (const int err = file.replace(*text, written); err != 0) return writeFailed(internal::errnoText(err));
    fileValues = std::move(document);
    seen = written;
    pending.clear();
    return Commit::written;
  }
};

// ---- public API -------------------------------------------------------------------------------

UserDefaults::UserDefaults() : state_(std::make_unique<State>()) {}
UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standard() {
  static auto* instance = new UserDefaults;  // leaky: used until the very end of the process
  return *instance;
}

bool UserDefaults::setApplicationName(const std::string& name) {
  if (!isPlainSegment(name)) return false;
  auto& app = appName();
  std::lock_guard lock(app.mutex);
  if (app.used) return false;
  app.name = name;
  return true;
}

std::string UserDefaults::applicationName() {
  auto& app = appName();
  std::lock_guard lock(app.mutex);
  return app.name;
}

std::optional<UserDefaults::Value> UserDefaults::valueForKey(const std::string& key) const {
  std::lock_guard lock(state_->mutex);
  state_->ensureLoaded();
  state_->refresh();
  return state_->valueOf(key);
}

std::vector<std::optional<UserDefaults::Value>> UserDefaults::valuesForKeys(
    const std::vector<std::string>& keys) const {
  // One lock and one look at the file for all: the file is only ever replaced whole.
  std::lock_guard lock(state_->mutex);
  state_->ensureLoaded();
  state_->refresh();
  std::vector<std::optional<Value>> values;
  values.reserve(keys.size());
  for (const auto& key : keys) values.push_back(state_->valueOf(key));
  return values;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
  auto v = valueForKey(key);
  if (auto* s = v ? std::get_if<std::string>(&*v) : nullptr) return std::move(*s);
  return std::nullopt;
}

std::optional<std::int64_t> UserDefaults::integerForKey(const std::string& key) const {
  auto v = valueForKey(key);
  if (auto* i = v ? std::get_if<std::int64_t>(&*v) : nullptr) return *i;
  return std::nullopt;
}

std::optional<double> UserDefaults::doubleForKey(const std::string& key) const {
  auto v = valueForKey(key);
  if (!v) return std::nullopt;
  if (auto* d = std::get_if<double>(&*v)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&*v)) return double(*i);
  return std::nullopt;
}

std::optional<bool> UserDefaults::boolForKey(const std::string& key) const {
  auto v = valueForKey(key);
  if (auto* b = v ? std::get_if<bool>(&*v) : nullptr) return *b;
  return std::nullopt;
}

std::optional<Bytes> UserDefaults::dataForKey(const std::string& key) const {
  auto v = valueForKey(key);
  if (auto* b = v ? std::get_if<Bytes>(&*v) : nullptr) return std::move(*b);
  return std::nullopt;
}

bool UserDefaults::setValue(const Value& value, const std::string& key) { return !setValues({{key, value}}); }

std::optional<std::size_t> UserDefaults::setValues(const std::vector<std::pair<std::string, Value>>& entries) {
  std::vector<std::pair<std::string, Json>> checked;
  checked.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!isWritableText(entries[i].first) || !isStorable(entries[i].second)) return i;
    checked.emplace_back(entries[i].first, toJson(entries[i].second));
  }
  std::lock_guard lock(state_->mutex);
  state_->ensureLoaded();
  auto& pending = state_->pending;
  const auto before = pending;
  for (const auto& [key, json] : checked) pending[key] = json;
  if (state_->commit() != State::Commit::tooLarge) return std::nullopt;
  // The file could not be loaded again with the values in it: refuse them all, keep the file,
  // and name the first one that does not fit.
  std::size_t refused = checked.size() - 1;
  pending = before;
  for (std::size_t i = 0; i + 1 < checked.size(); ++i) {
    pending[checked[i].first] = checked[i].second;
    if (!state_->fits()) {
      refused = i;
      break;
    }
  }
  pending = before;
  return refused;
}

void UserDefaults::removeObjectForKey(const std::string& key) {
  std::lock_guard lock(state_->mutex);
  state_->ensureLoaded();
  state_->refresh();
  if (!state_->lookup(key)) return;
  state_->pending[key] = std::nullopt;
  state_->commit();
}

bool UserDefaults::synchronize() {
  std::lock_guard lock(state_->mutex);
  state_->ensureLoaded();
  return state_->commit() == State::Commit::written;
}

std::optional<Error> UserDefaults::lastLoadError() const {
  std::lock_guard lock(state_->mutex);
  state_->ensureLoaded();
  return state_->loadError;
}

std::filesystem::path UserDefaults::filePath() const {
  std::lock_guard lock(state_->mutex);
  state_->ensureLoaded();
  return state_->directory.empty() ? std::filesystem::path() : state_->directory / internal::kPreferencesFileName;
}

struct UserDefaultsAccess {
  static UserDefaults::State& state(UserDefaults& defaults) { return *defaults.state_; }
};

namespace internal {

void reopenUserDefaults(std::optional<std::filesystem::path> configHome) {
  auto& defaults = UserDefaults::standard();
  {
    auto& app = appName();
    std::lock_guard lock(app.mutex);
    app.name = kDefaultApplicationName;
    app.used = false;
  }
  auto& state = UserDefaultsAccess::state(defaults);
  std::lock_guard lock(state.mutex);
  state.file = PreferencesFile();
  state.loaded = false;
  state.fileValues = Json::object();
  state.pending.clear();
  state.seen = FileIdentity{};
  state.loadError.reset();
  state.memoryOnlyLogged = false;
  state.directory.clear();
  state.configHomeOverride = std::move(configHome);
}

}  // namespace internal
}  // namespace mobrix::platform
