#include "mobrix/platform/internal/preferences_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "mobrix/platform/user_defaults.hpp"

namespace mobrix::platform::internal {

namespace {

using Json = nlohmann::json;

FileIdentity identityOf(const struct stat& st) {
  return FileIdentity{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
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

// Eight random bytes as hex: a name no leftover of a crashed writer (in a container the host is
// process 1 at every start) and no other writer can have.
std::string randomSuffix() {
  if (const auto& probe = userDefaultsProbes().temporarySuffix) return probe();
  unsigned char bytes[8];
  // Never waits for the kernel's pool (a service started early at boot): the fallback will do.
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
    // No random source: still distinct within this process; a clash with a leftover is retried.
    static std::atomic<std::uint64_t> counter{0};
    const std::uint64_t mixed = std::uint64_t(std::time(nullptr)) * 0x9E3779B97F4A7C15ULL + ++counter;
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(mixed >> (8 * i));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

// The writer's pid when name is exactly a temporary file name of this store:
// ".preferences.json.tmp-<pid>-<hex digits>".
std::optional<pid_t> temporaryFileWriter(std::string_view name) {
  if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix) return std::nullopt;
  name.remove_prefix(kTemporaryPrefix.size());
  const auto dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view pid = name.substr(0, dash), suffix = name.substr(dash + 1);
  if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  if (suffix.empty() || suffix.size() > 20 || suffix.find_first_not_of("0123456789abcdef") != std::string_view::npos)
    return std::nullopt;
  const long value = std::stol(std::string(pid));
  if (value <= 0) return std::nullopt;
  return pid_t(value);
}

}  // namespace

UserDefaultsProbes& userDefaultsProbes() {
  static auto* probes = new UserDefaultsProbes;
  return *probes;
}

FileIdentity PreferencesFile::identity() const {
  struct stat st {};
  if (!folder_ || ::fstatat(folder_.get(), kPreferencesFileName, &st, AT_SYMLINK_NOFOLLOW) != 0) return FileIdentity{};
  return identityOf(st);
}

PreferencesFile::Read PreferencesFile::read() const {
  Read out;
  const auto unusable = [&out](int code, std::string why) {
    out.outcome = Read::Outcome::unusable;
    out.code = code;
    out.why = std::move(why);
    return std::move(out);
  };
  constexpr int kUnreadable = UserDefaults::unreadable, kCorrupt = UserDefaults::corrupt;
  // Planted by another user (while the folder was open to others): its values are not ours, and
  // the file is not ours to move either.
  const auto foreign = [&out] {
    out.outcome = Read::Outcome::foreign;
    out.why = "is not owned by the current user";
    return std::move(out);
  };
  UniqueFd fd(::openat(folder_.get(), kPreferencesFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!fd) {
    const int err = errno;
    if (err == ENOENT) return out;  // first use
    if (err == ELOOP) return unusable(kCorrupt, "is a symbolic link");
    // One that only its owner may read.
    if (::fstatat(folder_.get(), kPreferencesFileName, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid != ::geteuid())
      return foreign();
    return unusable(kUnreadable, "cannot be opened (" + errnoText(err) + ")");
  }
  if (::fstat(fd.get(), &st) != 0) return unusable(kUnreadable, "cannot be read");
  if (st.st_uid != ::geteuid()) return foreign();
  if (!S_ISREG(st.st_mode)) return unusable(kCorrupt, "is not a regular file");
  if (st.st_size > kMaxPreferencesFileSize) return unusable(kCorrupt, "is too large");
  std::string text;
  text.resize(std::size_t(st.st_size));
  std::size_t got = 0;
  for (;;) {
    if (got == text.size()) text.resize(text.size() + 4096);  // the file grew since fstat
    ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unusable(kUnreadable, "cannot be read");
    }
    if (n == 0) break;
    got += std::size_t(n);
    if (got > std::size_t(kMaxPreferencesFileSize)) return unusable(kCorrupt, "is too large");
  }
  text.resize(got);
  Json parsed = nestsWithin(text, kMaxPreferencesNesting) ? Json::parse(text, nullptr, /*allow_exceptions=*/false)
                                                          : Json(Json::value_t::discarded);
  if (parsed.is_discarded() || !parsed.is_object()) return unusable(kCorrupt, "is not a JSON object");
  // Tighten a file that someone made readable by others; the next write replaces it anyway.
  if ((st.st_mode & 077) != 0) ::fchmod(fd.get(), 0600);
  out.values = std::move(parsed);
  out.identity = identityOf(st);
  return out;
}

std::optional<std::string> PreferencesFile::moveAside() {
  const std::string stamp = std::string(kPreferencesFileName) + ".corrupt-" + utcStamp();
  for (int n = 0; n < 100; ++n) {
    std::string target = n == 0 ? stamp : stamp + "-" + std::to_string(n);
    int rc = ::renameat2(folder_.get(), kPreferencesFileName, folder_.get(), target.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without no-replace renames: look first (only this user writes here).
      struct stat existing {};
      if (::fstatat(folder_.get(), target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
      } else {
        rc = ::renameat(folder_.get(), kPreferencesFileName, folder_.get(), target.c_str());
      }
    }
    if (rc == 0) {
      ::fsync(folder_.get());
      return target;
    }
    if (errno != EEXIST) break;
  }
  return std::nullopt;
}

int PreferencesFile::replace(const std::string& text, FileIdentity& written) {
  const int dir = folder_.get();
  std::string temp;
  int fd = -1;
  // A clash needs a leftover of exactly this name: try another.
  for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
    temp = std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" + randomSuffix();
    fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return errno;
  struct stat st {};
  bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0 && ::fstat(fd, &st) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok) {
    if (const auto& probe = userDefaultsProbes().beforeRename) probe();
    if (::renameat(dir, temp.c_str(), dir, kPreferencesFileName) != 0) {
      ok = false;
      err = errno;
    }
  }
  if (!ok) {
    ::unlinkat(dir, temp.c_str(), 0);
    return err;
  }
  ::fsync(dir);
  if (const auto& probe = userDefaultsProbes().afterRename) probe();
  written = identityOf(st);
  return 0;
}

void PreferencesFile::removeLeftovers(FolderLock::State lock) {
  if (lock == FolderLock::State::timedOut) return;  // the holder may be writing its file right now
  const int listFd = ::openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    ::close(listFd);
    return;
  }
  std::vector<std::string> left;
  while (const dirent* entry = ::readdir(dir)) {
    const auto writer = temporaryFileWriter(entry->d_name);
    if (!writer) continue;
    if (lock != FolderLock::State::held && (::kill(*writer, 0) == 0 || errno != ESRCH)) continue;
    struct stat st {};
    if (::fstatat(folder_.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      left.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const auto& name : left) ::unlinkat(folder_.get(), name.c_str(), 0);
}

}  // namespace mobrix::platform::internal
