#include "mobrix/tbit/tbit_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "mobrix/platform/internal/private_folder.hpp"
#include "mobrix/platform/internal/system_log.hpp"
#include "mobrix/tbit/command.hpp"
#include "mobrix/tbit/internal/log_probes.hpp"

namespace mobrix::tbit {

namespace {

using platform::internal::errnoText;
using platform::internal::makeDirectories;
using platform::internal::openPrivateFolder;
using platform::internal::OthersAccess;
using platform::internal::UniqueFd;
using platform::internal::writeAll;

constexpr const char* kFileName = "TbitLog.txt";
constexpr const char* kDefaultSubfolder = "mobrix/tmp";
constexpr const char* kNoDefaultFolder =
    "TbitLog: no log file: neither XDG_STATE_HOME nor HOME names a folder; set one with TbitLog::setLogDirectory";

std::string joinPath(const std::string& directory, const char* component) {
  if (directory.empty()) return {};
  if (directory.back() == '/') return directory + component;
  return directory + "/" + component;
}

// The user's state folder ($XDG_STATE_HOME, else ~/.local/state), or "" when there is none.
// Relative values are ignored, as the XDG base directory rules ask; there is no fallback to a
// shared folder.
std::string stateHome() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') return state;
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return joinPath(home, ".local/state");
  return {};
}

// The default folder: "mobrix/tmp" in the state folder, or "" when there is none.
std::string defaultDirectory() {
  const std::string state = stateHome();
  return state.empty() ? std::string() : joinPath(state, kDefaultSubfolder);
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The folder the file goes in, made when missing and `create`. Each folder the log uses or makes
// ("mobrix" and "mobrix/tmp" in the state folder, or the host's) must be the current user's and
// not writable by others, and a link is followed only to such a folder; otherwise `why` says
// which and no folder is returned. The file is then reached through the descriptor only, so
// nothing swapped in after the check is touched.
UniqueFd openLogFolder(const std::string& directory, bool hostFolder, bool create, std::string& why) {
  const std::string folder = withoutTrailingSlashes(directory);
  if (hostFolder) {
    const std::string parent = std::filesystem::path(folder).parent_path().string();
    if (create && !makeDirectories(parent)) {
      why = "Cannot create " + parent + ": " + errnoText(errno);
      return {};
    }
    auto checked = openPrivateFolder(AT_FDCWD, folder, folder, create, OthersAccess::refuseWritable);
    why = std::move(checked.problem);
    return std::move(checked.fd);
  }
  // The state folder itself is the user's business; only what the log keeps in it is checked.
  const std::string state = folder.substr(0, folder.size() - std::string_view(kDefaultSubfolder).size());
  if (create && !makeDirectories(state)) {
    why = "Cannot create " + state + ": " + errnoText(errno);
    return {};
  }
  const UniqueFd stateFd(::open(state.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!stateFd) {
    why = "Cannot open " + state + ": " + errnoText(errno);
    return {};
  }
  auto mobrix = openPrivateFolder(stateFd.get(), "mobrix", joinPath(state, "mobrix"), create, OthersAccess::refuseWritable);
  if (!mobrix.fd) {
    why = std::move(mobrix.problem);
    return {};
  }
  auto tmp = openPrivateFolder(mobrix.fd.get(), "tmp", folder, create, OthersAccess::refuseWritable);
  why = std::move(tmp.problem);
  return std::move(tmp.fd);
}

void defaultSystemLog(std::string_view line) { platform::internal::writeSystemLog(line); }

// A regular file of the current user's that has lost its last name: another process of the
// user's removed it (switching its own log off) between this one's open and its check.
bool removedMeanwhile(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 0;
}

// Why the entry `st` (not followed when a link) cannot be the log file, or "" when it can: the
// file must be a regular file of the current user's that no other name reaches. One of another
// user's, planted while the folder was open to others, would hand them every later line; a second
// name of another file of the user's would get the log appended to that file.
std::string notALogFile(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (st.st_uid != ::geteuid()) return "is not owned by the current user";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  if (removedMeanwhile(st)) return "was removed each time it was opened";
  if (st.st_nlink != 1) return "has " + std::to_string(st.st_nlink) + " hard links";
  return {};
}

// How often the file is opened again when it was removed between the open and the check.
constexpr int kOpenAttempts = 3;

// Opens the log file in the checked folder: made 0600 when missing, an existing one of the
// user's appended to and made 0600. No descriptor, and `why`, when what has the file's name is
// not the user's own file (it is then neither written nor changed) or cannot be opened.
UniqueFd openLogFile(int folder, const std::string& shownAs, std::string& why) {
  // No link is followed, and a FIFO never blocks the open.
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  UniqueFd file;
  struct stat st {};
  for (int attempt = 1;; ++attempt) {
    file = UniqueFd(::openat(folder, kFileName, kFlags, 0600));
    if (!file) {
      const int err = errno;
      const std::string problem =
          ::fstatat(folder, kFileName, &st, AT_SYMLINK_NOFOLLOW) == 0 ? notALogFile(st) : std::string();
      why = problem.empty() ? "Cannot open " + shownAs + ": " + errnoText(err) : shownAs + " " + problem;
      return {};
    }
    if (const auto& probe = internal::tbitLogProbes().afterOpen) probe();
    if (::fstat(file.get(), &st) != 0) {
      why = "Cannot read " + shownAs + ": " + errnoText(errno);
      return {};
    }
    // A file with no name left was planted by nobody: the name is opened again, and only what is
    // still not the user's own file is refused.
    if (!removedMeanwhile(st) || attempt == kOpenAttempts) break;
  }
  if (auto problem = notALogFile(st); !problem.empty()) {
    why = shownAs + " " + problem;
    return {};
  }
  if ((st.st_mode & 07777) != 0600 && ::fchmod(file.get(), 0600) != 0) {
    why = "Cannot make " + shownAs + " private: " + errnoText(errno);
    return {};
  }
  return file;
}

// The byte range of a frame that holds the connect key, or an empty range.
std::pair<std::size_t, std::size_t> secretRange(std::span<const std::uint8_t> frame) {
  constexpr std::size_t kHeader = 8;
  if (frame.size() < kHeader + 4 || frame[0] != 0xAA || frame[kHeader] != COM_CONNECT) return {0, 0};
  const std::size_t begin = kHeader + 4;
  std::size_t end = begin + frame[kHeader + 3];
  if (end > frame.size()) end = frame.size();
  return {begin, end};
}

}  // namespace

internal::TbitLogProbes& internal::tbitLogProbes() {
  static auto* probes = new TbitLogProbes;
  return *probes;
}

TbitLog& TbitLog::shareManger() {
  static TbitLog* const instance = new TbitLog();
  return *instance;
}

TbitLog::TbitLog() : sink_(defaultSystemLog) {}

TbitLog::~TbitLog() {
  std::lock_guard lock(mutex_);
  closeLocked();
}

void TbitLog::setLogDirectory(std::string directory) {
  std::lock_guard lock(mutex_);
  closeLocked();
  directory_ = std::move(directory);
  hostDirectory_ = true;
  if (isSave_) openLocked();
}

void TbitLog::setIsSave(bool isSave) {
  std::lock_guard lock(mutex_);
  isSave_ = isSave;
  // The default folder is read at each switch (and kept until the switch off that deletes the
  // file in it), so a change of the environment between two logging periods is followed.
  if (!hostDirectory_ && directory_.empty()) {
    directory_ = defaultDirectory();
    if (isSave && directory_.empty()) systemLogLocked(kNoDefaultFolder);
  }
  if (isSave) {
    openLocked();
  } else {
    removeFileLocked();
    if (!hostDirectory_) directory_.clear();
  }
}

bool TbitLog::isSave() const {
  std::lock_guard lock(mutex_);
  return isSave_;
}

void TbitLog::openLocked() {
  if (fileHandle_ >= 0 || directory_.empty()) return;
  std::string why;
  auto folder = openLogFolder(directory_, hostDirectory_, /*create=*/true, why);
  if (!folder) {
    systemLogLocked("TbitLog: no log file: " + why);
    return;
  }
  auto file = openLogFile(folder.get(), joinPath(directory_, kFileName), why);
  if (!file) {
    systemLogLocked("TbitLog: no log file: " + why);
    return;
  }
  fileHandle_ = file.release();
  folderHandle_ = folder.release();
}

void TbitLog::closeLocked() {
  if (fileHandle_ >= 0) ::close(fileHandle_);
  if (folderHandle_ >= 0) ::close(folderHandle_);
  fileHandle_ = folderHandle_ = -1;
}

void TbitLog::removeFile() {
  std::lock_guard lock(mutex_);
  removeFileLocked();
}

void TbitLog::removeFileLocked() {
  // In the folder the file was opened in, else in the folder as it checks now: one that fails the
  // check is someone else's, and so is what is in it.
  UniqueFd checked;
  int folder = folderHandle_;
  if (folder < 0 && !directoryLocked().empty()) {
    std::string why;
    checked = openLogFolder(directoryLocked(), hostDirectory_, /*create=*/false, why);
    folder = checked.get();
  }
  // Only a file the log could have written goes: what another user, or another name, put in
  // its place stays. That holds against other users, who cannot change this folder; a process
  // of the user's own can still swap the entry between this check and the unlinkat (the folder
  // is the user's), and then what it put there goes.
  struct stat st {};
  if (folder >= 0 && ::fstatat(folder, kFileName, &st, AT_SYMLINK_NOFOLLOW) == 0 && notALogFile(st).empty())
    ::unlinkat(folder, kFileName, 0);
  closeLocked();
}

void TbitLog::writeLogToFile(std::string_view message) {
  std::lock_guard lock(mutex_);
  systemLogLocked(message);
  if (!isSave_ || fileHandle_ < 0) return;
  std::string line = getLocalTime();
  line += "--";
  line.append(message);
  line += '\n';
  (void)writeAll(fileHandle_, line);  // a line the disk refuses is still in the system log
}

void TbitLog::writeSystemLog(std::string_view message) {
  std::lock_guard lock(mutex_);
  systemLogLocked(message);
}

void TbitLog::systemLogLocked(std::string_view message) {
  if (sink_) sink_(message);
}

void TbitLog::setSystemLogSink(SystemLogSink sink) {
  std::lock_guard lock(mutex_);
  sink_ = sink ? std::move(sink) : SystemLogSink(defaultSystemLog);
}

std::string TbitLog::filePath() const {
  std::lock_guard lock(mutex_);
  return filePathLocked();
}

std::string TbitLog::filePathLocked() const { return joinPath(directoryLocked(), kFileName); }

std::string TbitLog::fileDirectoriesPath() const {
  std::lock_guard lock(mutex_);
  return directoryLocked();
}

std::string TbitLog::directoryLocked() const {
  if (hostDirectory_ || !directory_.empty()) return directory_;
  return defaultDirectory();
}

std::string TbitLog::getLocalTime() const {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return formatLocalTime(local, static_cast<int>(millis < 0 ? millis + 1000 : millis));
}

std::string TbitLog::formatLocalTime(const std::tm& local, int milliseconds) {
  // The calendar year (tm_year), not the week-based one: a stamp of 31 December must not show
  // the next year.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d:%03d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, milliseconds);
  return buffer;
}

std::string redactedFrameText(std::span<const std::uint8_t> frame) {
  return redactedPieceText(frame, 0, frame.size());
}

std::string redactedPieceText(std::span<const std::uint8_t> frame, std::size_t offset, std::size_t length) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (offset > frame.size()) return {};
  if (length > frame.size() - offset) length = frame.size() - offset;
  const auto [secretBegin, secretEnd] = secretRange(frame);
  std::string out;
  out.reserve(length * 2);
  for (std::size_t i = offset; i < offset + length; ++i) {
    if (i >= secretBegin && i < secretEnd) {
      out += "**";
    } else {
      out.push_back(kHex[frame[i] >> 4]);
      out.push_back(kHex[frame[i] & 0xFU]);
    }
  }
  return out;
}

}  // namespace mobrix::tbit
