/*
 * Takes an exclusive flock on a folder given as an open descriptor, retrying until a deadline. The
 * destructor unlocks only a held lock, so a lock that timed out or was refused leaves nothing to
 * undo.
 */
#include "mobrix/platform/internal/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace mobrix::platform::internal {

FolderLock::FolderLock(int folderFd, std::chrono::milliseconds wait)
    : fd_(folderFd >= 0 ? ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1) {
  if (!fd_) return;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
      state_ = State::held;
      return;
    }
    if (errno == EINTR) continue;
    // Any error other than EWOULDBLOCK ends the attempt and leaves state_ unchanged.
    if (errno != EWOULDBLOCK) return;  // no locking on this file system
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      state_ = State::timedOut;
      return;
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    // The pause doubles (1, 2, 4 ms ...) up to 50 ms, and the sleep above is cut short at the
    // deadline.
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

FolderLock::~FolderLock() {
  if (state_ == State::held) ::flock(fd_.get(), LOCK_UN);
}

}  // namespace mobrix::platform::internal
