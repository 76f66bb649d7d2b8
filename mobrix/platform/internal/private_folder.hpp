// Folders for the user's private files (the preference store's folder, the Tbit log's folders):
// found and checked so that no other user of the machine can plant, swap or read what goes in
// them, and so that no folder of someone else's is ever changed. Not installed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mobrix::platform::internal {

// An open file descriptor, closed when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();
  // Hands the descriptor over: the caller closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// The text of an errno value (thread-safe).
std::string errnoText(int err);

// The user's home folder: $HOME when it is absolute, else the one of the password database.
std::optional<std::filesystem::path> homeDirectory();

// Writes all of data to fd, through short writes and interruptions. False (errno set) on a failure.
bool writeAll(int fd, std::string_view data);

// mkdir -p: every missing folder of `dir` is made with mode 0700. False (errno set) when one
// cannot be made.
bool makeDirectories(const std::filesystem::path& dir);

// What becomes of a real folder of the user's own that other users can reach.
enum class OthersAccess {
  // Made private (0700): the folder is ours by name, nobody else keeps files in it.
  makePrivate,
  // Refused when others can write it, else left as it is: the host may keep other files there.
  refuseWritable,
};

// A folder opened by openPrivateFolder, or why it cannot be used.
struct PrivateFolder {
  UniqueFd fd;
  std::string problem;  // set when fd is not, e.g. "<folder> is not owned by the current user"
};

// Opens the folder `name` of `parentFd` (AT_FDCWD for a path of the process), making it first
// (mode 0700) when `create` and it is missing. It must belong to the current user. A symbolic
// link in its place is followed only to a folder of the current user's that no other user can
// write, and that folder is never changed (a link may lead to a shared folder, and its mode is
// its owner's business); a real folder is treated as `access` says. Everything the caller does
// in it afterwards goes through the returned descriptor, so nothing swapped in after this check
// is touched. `shownAs` names the folder in the problem text.
PrivateFolder openPrivateFolder(int parentFd, const std::string& name, const std::filesystem::path& shownAs,
                                bool create, OthersAccess access);

}  // namespace mobrix::platform::internal
