#include "mobrix/platform/user_defaults.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "mobrix/platform/internal/base64.hpp"
#include "mobrix/platform/internal/system_log.hpp"
#include "mobrix/platform/internal/user_defaults_seam.hpp"

namespace mobrix::platform {

namespace {

constexpr const char* kDefaultApplicationName = "mobrix";
constexpr const char* kFileName = "preferences.json";
constexpr const char* kDataTag = "$data";
// A write goes through ".preferences.json.tmp-<pid>-<n>" in the same folder.
constexpr std::string_view kTempPrefix = ".preferences.json.tmp-";
// The store holds tokens, a few records and numbers; anything this large is not ours. The writer
// keeps below both bounds, so the loader never refuses a file the writer produced.
constexpr off_t kMaxFileSize = 8 * 1024 * 1024;
constexpr int kMaxNesting = 64;

using Json = nlohmann::json;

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

// ---- file system helpers ----------------------------------------------------------------------

std::string errnoText(int err) {
  char buf[128];
  // GNU strerror_r returns a pointer that may or may not be buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return text ? std::string(text) : std::string("error ") + std::to_string(err);
}

std::optional<std::filesystem::path> homeDirectory() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::filesystem::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? std::size_t(size) : 16384);
  struct passwd pwd;
  struct passwd* result = nullptr;
  if (::getpwuid_r(::geteuid(), &pwd, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir &&
      result->pw_dir[0] == '/')
    return std::filesystem::path(result->pw_dir);
  return std::nullopt;
}

std::optional<std::filesystem::path> configHome() {
  // XDG base directory rules: a relative $XDG_CONFIG_HOME is invalid and ignored.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return std::filesystem::path(xdg);
  if (auto home = homeDirectory()) return *home / ".config";
  return std::nullopt;
}

// mkdir -p with 0700 for every directory created here.
bool makeDirectories(const std::filesystem::path& dir) {
  std::filesystem::path current;
  for (const auto& part : dir) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::string utcStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

// True when JSON text nests no deeper than limit (counted outside strings), so the recursive
// parser can take it.
bool nestsWithin(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limit) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

// The writer's pid when name is exactly a temporary file name of this store.
std::optional<pid_t> tempFileWriter(std::string_view name) {
  if (name.substr(0, kTempPrefix.size()) != kTempPrefix) return std::nullopt;
  name.remove_prefix(kTempPrefix.size());
  const auto dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view pid = name.substr(0, dash), counter = name.substr(dash + 1);
  const auto allDigits = [](std::string_view digits) {
    return !digits.empty() && digits.size() <= 20 &&
           digits.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!allDigits(pid) || !allDigits(counter) || pid.size() > 9) return std::nullopt;
  const long value = std::stol(std::string(pid));
  if (value <= 0) return std::nullopt;
  return pid_t(value);
}

// Removes the temporary files of writers that died before they could rename them (each may be as
// large as the file). Only regular files whose writing process is gone; a name is never followed.
// Caller holds the directory lock, under which every live writer creates and renames its file,
// so what it finds is left over; the process check also covers file systems without locks.
void removeTempFilesOfDeadWriters(int dirFd) {
  const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    ::close(listFd);
    return;
  }
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    const auto writer = tempFileWriter(entry->d_name);
    if (!writer || ::kill(*writer, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      stale.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const auto& name : stale) ::unlinkat(dirFd, name.c_str(), 0);
}

// Opens the application's folder `app` of the configuration directory (-1 and errno on failure).
// The folder may be a symbolic link (dotfile managers make them): it is followed, and the folder
// it leads to must pass the caller's checks all the same. `shownAs` names it for the log.
int openApplicationDirectory(int baseFd, const std::string& app, const std::filesystem::path& path,
                             std::string& shownAs) {
  shownAs = path.string();
  struct stat entry {};
  if (::fstatat(baseFd, app.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode)) {
    std::error_code ignored;
    shownAs += " (a symbolic link to " + std::filesystem::read_symlink(path, ignored).string() + ")";
    return ::openat(baseFd, app.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  return ::openat(baseFd, app.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// What identifies one version of the file: a replacement is a new inode, an edit in place changes
// the size or the modification time.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modifiedSeconds = 0;
  long modifiedNanoseconds = 0;

  static FileIdentity of(const struct stat& st) {
    return FileIdentity{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  }
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

bool writeAll(int fd, const std::string& data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= std::size_t(n);
  }
  return true;
}

}  // namespace

// ---- state ------------------------------------------------------------------------------------

// The values are the file's entries as last read or written (fileValues) with this process's
// changes that are not on disk yet laid over them (pending). A write takes an advisory lock on
// the directory, re-reads the file when another process replaced it, lays this process's changes
// over what it found and replaces the file; so two processes that write different keys keep both.
struct UserDefaults::State {
  mutable std::mutex mutex;
  bool loaded = false;
  std::optional<std::filesystem::path> configHomeOverride;
  std::filesystem::path directory;
  int dirFd = -1;
  Json fileValues = Json::object();
  std::map<std::string, std::optional<Json>> pending;  // nullopt: removed
  FileIdentity seen;
  std::optional<Error> loadError;
  bool memoryOnlyLogged = false;
  std::uint64_t tempCounter = 0;

  void close() {
    if (dirFd >= 0) ::close(dirFd);
    dirFd = -1;
  }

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

  void failToMemory(std::string text) {
    noteMemoryOnly(text);
    fail(directoryUnavailable, std::move(text));
  }

  // Holds the directory's advisory lock, which every process of the application takes before it
  // reads for a write, replaces or moves the file.
  class DirectoryLock {
   public:
    // Locks through an open of its own of the directory, so that the store may close its
    // directory (a file that cannot be moved aside) while the lock is held.
    explicit DirectoryLock(int directoryFd)
        : fd_(directoryFd >= 0 ? ::openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1) {
      while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) break;  // no locking on this file system: go on as a single process would
      }
    }
    ~DirectoryLock() {
      if (fd_ >= 0) ::close(fd_);  // the last descriptor of this open: releases the lock
    }
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

   private:
    int fd_;
  };

  // Renames the unusable file aside so that the next write cannot destroy it. Returns false (and
  // leaves the store in memory only) when it could not be moved.
  bool moveAside(ErrorCode code, const std::string& why) {
    const std::string stamp = std::string(kFileName) + ".corrupt-" + utcStamp();
    for (int n = 0; n < 100; ++n) {
      std::string target = n == 0 ? stamp : stamp + "-" + std::to_string(n);
      int rc = ::renameat2(dirFd, kFileName, dirFd, target.c_str(), RENAME_NOREPLACE);
      if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without no-replace renames: look first (only this user writes here).
        struct stat existing {};
        if (::fstatat(dirFd, target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
          errno = EEXIST;
        } else {
          rc = ::renameat(dirFd, kFileName, dirFd, target.c_str());
        }
      }
      if (rc == 0) {
        ::fsync(dirFd);
        fail(code, "The preferences file " + (directory / kFileName).string() + " " + why +
                       "; it was moved to " + (directory / target).string());
        return true;
      }
      if (errno != EEXIST) break;
    }
    // Could not move it: keep it untouched and never write over it.
    const std::string reason = "The preferences file " + (directory / kFileName).string() + " " + why +
                               " and could not be moved aside (" + errnoText(errno) + ")";
    close();
    noteMemoryOnly(reason);
    fail(code, reason + "; changes are kept in memory only");
    return false;
  }

  // Reads the file as it is now into out (empty when there is none). A file that cannot be used
  // is moved aside and reads as empty. False when the store lost its directory. Caller holds the
  // directory lock.
  bool readFile(Json& out, FileIdentity& identity) {
    out = Json::object();
    identity = FileIdentity{};
    int fd = ::openat(dirFd, kFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT) return true;  // first use
      if (errno == ELOOP) return moveAside(corrupt, "is a symbolic link");
      return moveAside(unreadable, "cannot be opened (" + errnoText(errno) + ")");
    }
    struct stat fileStat {};
    if (::fstat(fd, &fileStat) != 0 || !S_ISREG(fileStat.st_mode)) {
      ::close(fd);
      return moveAside(corrupt, "is not a regular file");
    }
    if (fileStat.st_size > kMaxFileSize) {
      ::close(fd);
      return moveAside(corrupt, "is too large");
    }
    std::string text;
    text.resize(std::size_t(fileStat.st_size));
    std::size_t got = 0;
    bool readFailed = false;
    for (;;) {
      if (got == text.size()) text.resize(text.size() + 4096);  // the file grew since fstat
      ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        readFailed = true;
        break;
      }
      if (n == 0) break;
      got += std::size_t(n);
      if (got > std::size_t(kMaxFileSize)) break;
    }
    ::close(fd);
    if (readFailed) return moveAside(unreadable, "cannot be read");
    if (got > std::size_t(kMaxFileSize)) return moveAside(corrupt, "is too large");
    text.resize(got);
    Json parsed = nestsWithin(text, kMaxNesting) ? Json::parse(text, nullptr, /*allow_exceptions=*/false)
                                                 : Json(Json::value_t::discarded);
    if (parsed.is_discarded() || !parsed.is_object()) return moveAside(corrupt, "is not a JSON object");
    if ((fileStat.st_mode & 077) != 0) {
      // Tighten a file that someone made readable by others; the next write replaces it anyway.
      int wfd = ::openat(dirFd, kFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (wfd >= 0) {
        ::fchmod(wfd, 0600);
        ::close(wfd);
      }
    }
    out = std::move(parsed);
    identity = FileIdentity::of(fileStat);
    return true;
  }

  FileIdentity currentIdentity() const {
    struct stat st {};
    if (dirFd < 0 || ::fstatat(dirFd, kFileName, &st, AT_SYMLINK_NOFOLLOW) != 0) return FileIdentity{};
    return FileIdentity::of(st);
  }

  // Re-reads the file when it is no longer the version last read or written. Caller holds the
  // directory lock.
  void reloadIfChanged() {
    if (dirFd < 0 || currentIdentity() == seen) return;
    Json fresh;
    FileIdentity identity;
    if (!readFile(fresh, identity)) return;
    fileValues = std::move(fresh);
    seen = identity;
  }

  // What a read sees: another process's change once the file changed, this process's own change
  // until it is on disk.
  void refresh() {
    if (dirFd < 0 || currentIdentity() == seen) return;
    DirectoryLock lock(dirFd);
    reloadIfChanged();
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
    if (!base) {
      failToMemory("No configuration directory: neither XDG_CONFIG_HOME nor HOME is set");
      return;
    }
    if (base->empty()) {  // asked for (a test's reopen): nothing to report
      fail(directoryUnavailable, "The preference store is kept in memory only");
      return;
    }
    directory = *base / app;
    if (!makeDirectories(*base)) {
      failToMemory("Cannot create " + base->string() + ": " + errnoText(errno));
      return;
    }
    int baseFd = ::open(base->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) {
      failToMemory("Cannot open " + base->string() + ": " + errnoText(errno));
      return;
    }
    if (::mkdirat(baseFd, app.c_str(), 0700) != 0 && errno != EEXIST) {
      failToMemory("Cannot create " + directory.string() + ": " + errnoText(errno));
      ::close(baseFd);
      return;
    }
    std::string shownAs;
    dirFd = openApplicationDirectory(baseFd, app, directory, shownAs);
    const int openErr = errno;
    ::close(baseFd);
    if (dirFd < 0) {
      failToMemory("Cannot open " + shownAs + " as a folder: " + errnoText(openErr));
      return;
    }
    struct stat dirStat {};
    if (::fstat(dirFd, &dirStat) != 0 || dirStat.st_uid != ::geteuid()) {
      close();
      failToMemory(shownAs + " is not owned by the current user");
      return;
    }
    if ((dirStat.st_mode & 077) != 0) ::fchmod(dirFd, 0700);

    DirectoryLock lock(dirFd);
    removeTempFilesOfDeadWriters(dirFd);
    readFile(fileValues, seen);
  }

  std::optional<Json> lookup(const std::string& key) const {
    if (auto p = pending.find(key); p != pending.end()) return p->second;
    auto it = fileValues.find(key);
    if (it == fileValues.end()) return std::nullopt;
    return *it;
  }

  enum class Commit { written, tooLarge, failed };

  // A write that did not reach the disk: the values stay in memory, and synchronize() retries.
  Commit writeFailed(int err) {
    noteMemoryOnly("Cannot write " + (directory / kFileName).string() + ": " + errnoText(err) +
                   "; the next change or synchronize() tries again");
    return Commit::failed;
  }

  // Puts this process's pending changes on disk, laid over the file as it is now.
  Commit commit() {
    if (pending.empty()) return Commit::written;
    if (dirFd < 0) return Commit::failed;
    DirectoryLock lock(dirFd);
    reloadIfChanged();
    if (dirFd < 0) return Commit::failed;
    Json document = fileValues;
    for (const auto& [key, value] : pending) {
      if (value) {
        document[key] = *value;
      } else {
        document.erase(key);
      }
    }
    std::string text;
    try {
      text = document.dump(2) + "\n";
    } catch (...) {
      return Commit::failed;  // unreachable: every value was checked when it was stored
    }
    if (text.size() > std::size_t(kMaxFileSize)) return Commit::tooLarge;

    const std::string temp =
        std::string(kTempPrefix) + std::to_string(::getpid()) + "-" + std::to_string(++tempCounter);
    int fd = ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return writeFailed(errno);
    struct stat written {};
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0 && ::fstat(fd, &written) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
      ok = false;
      err = errno;
    }
    if (ok && ::renameat(dirFd, temp.c_str(), dirFd, kFileName) != 0) {
      ok = false;
      err = errno;
    }
    if (!ok) {
      ::unlinkat(dirFd, temp.c_str(), 0);
      return writeFailed(err);
    }
    ::fsync(dirFd);
    fileValues = std::move(document);
    seen = FileIdentity::of(written);
    pending.clear();
    return Commit::written;
  }
};

// ---- public API -------------------------------------------------------------------------------

UserDefaults::UserDefaults() : state_(std::make_unique<State>()) {}
UserDefaults::~UserDefaults() { state_->close(); }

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
  auto j = state_->lookup(key);
  if (!j) return std::nullopt;
  return fromJson(*j);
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

bool UserDefaults::setValue(const Value& value, const std::string& key) {
  if (!isWritableText(key) || !isStorable(value)) return false;
  Json j = toJson(value);
  std::lock_guard lock(state_->mutex);
  state_->ensureLoaded();
  auto& pending = state_->pending;
  std::optional<std::optional<Json>> before;
  if (auto it = pending.find(key); it != pending.end()) before = it->second;
  pending[key] = std::move(j);
  if (state_->commit() == State::Commit::tooLarge) {
    // The file could not be loaded again with the value in it: refuse the value, keep the file.
    if (before) {
      pending[key] = std::move(*before);
    } else {
      pending.erase(key);
    }
    return false;
  }
  return true;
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
  return state_->directory.empty() ? std::filesystem::path() : state_->directory / kFileName;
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
  state.close();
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
