/*
 * Helpers for reaching a folder of the current user's: an owner that closes a file descriptor,
 * errno text, the home directory, a full write, a chain of mkdir calls, and openPrivateFolder.
 * openPrivateFolder opens a named entry under a parent descriptor without following a symbolic
 * link, and follows it only when the entry is a link. The folder must belong to the effective
 * user. A folder reached through a link that group or others may write is refused. A folder opened
 * directly has its mode narrowed to 0700 instead. The result holds either the owned descriptor or
 * a problem text.
 */
#include "mobrix/platform/internal/private_folder.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace mobrix::platform::internal {

void UniqueFd::reset() {
  // Only a non-negative descriptor is closed, and -1 is stored after it, so a second reset closes
  // nothing.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string errnoText(int err) {
  char buf[128];
  // GNU strerror_r returns a pointer that may or may not be buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return text ? std::string(text) : std::string("error ") + std::to_string(err);
}

std::optional<std::filesystem::path> homeDirectory() {
  // HOME is taken only when it is an absolute path; otherwise the password entry of the effective
  // user is used.
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::filesystem::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit, so 16384 bytes are used then.
  std::vector<char> buf(size > 0 ? std::size_t(size) : 16384);
  struct passwd pwd;
  struct passwd* result = nullptr;
  if (::getpwuid_r(::geteuid(), &pwd, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir &&
      result->pw_dir[0] == '/')
    return std::filesystem::path(result->pw_dir);
  return std::nullopt;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write moves past the bytes written: for 10 bytes with n = 4, the next round writes
    // the remaining 6.
    data.remove_prefix(std::size_t(n));
  }
  return true;
}

bool makeDirectories(const std::filesystem::path& dir) {
  std::filesystem::path current;
  for (const auto& part : dir) {
    current /= part;
    // Each prefix is made in turn, for /a/b: /, /a, /a/b; an existing one (EEXIST) is passed over.
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

PrivateFolder openPrivateFolder(int parentFd, const std::string& name, const std::filesystem::path& shownAs,
                                bool create, OthersAccess access) {
  PrivateFolder out;
  if (create && ::mkdirat(parentFd, name.c_str(), 0700) != 0 && errno != EEXIST) {
    const int err = errno;
    out.problem = "Cannot create " + shownAs.string() + ": " + errnoText(err);
    return out;
  }
  std::string shown = shownAs.string();
  bool throughLink = false;
  int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // Saved at once because the fstatat and readlinkat calls below may change errno.
  int err = errno;
  struct stat entry {};
  // Linux answers ENOTDIR (some systems ELOOP) for a link opened with O_NOFOLLOW.
  if (fd < 0 && (err == ENOTDIR || err == ELOOP) &&
      ::fstatat(parentFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode)) {
    throughLink = true;
    // One byte more than the link's length, so the text read always fits; 255 when st_size reports
    // 0.
    std::vector<char> target(std::size_t(entry.st_size > 0 ? entry.st_size : 255) + 1);
    const ssize_t length = ::readlinkat(parentFd, name.c_str(), target.data(), target.size() - 1);
    shown += " (a symbolic link to " + std::string(target.data(), length > 0 ? std::size_t(length) : 0) + ")";
    fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    err = errno;
  }
  if (fd < 0) {
    out.problem = "Cannot open " + shown + " as a folder: " + errnoText(err);
    return out;
  }
  UniqueFd folder(fd);
  struct stat st {};
  // A folder whose owner is not the effective user is refused, also when fstat fails.
  if (::fstat(folder.get(), &st) != 0 || st.st_uid != ::geteuid()) {
    out.problem = shown + " is not owned by the current user";
    return out;
  }
  const bool othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  // The mode is never changed on a folder reached through a link, since that folder may not be the
  // one the caller named.
  if (throughLink || access == OthersAccess::refuseWritable) {
    if (othersMayWrite) {
      out.problem = shown + " can be written by other users";
      return out;
    }
  } else if ((st.st_mode & 077) != 0) {
    // Opened without following a link, so this is the user's own folder that was asked for.
    ::fchmod(folder.get(), 0700);
  }
  out.fd = std::move(folder);
  return out;
}

}  // namespace mobrix::platform::internal
