// The advisory lock (flock) on the preference store's folder, which every process of the
// application takes before it reads the file for a write, replaces it, moves it aside or removes
// what a crashed writer left. Not installed.
#pragma once

#include <chrono>

#include "mobrix/platform/internal/private_folder.hpp"

namespace mobrix::platform::internal {

// How long a process waits for the lock. A holder that stopped (SIGSTOP, a debugger, a stalled
// network file system) must not block every other process of the application for ever; past
// this a write fails as a failed disk write does and a read goes on without the lock.
inline constexpr std::chrono::milliseconds kFolderLockWait{3000};

class FolderLock {
 public:
  enum class State {
    held,
    // The file system has no locks: go on as a single process would.
    unsupported,
    // Another process held it for the whole wait.
    timedOut,
  };

  // Locks through an open of its own of the folder, so that the caller may close its descriptor
  // of the folder while the lock is held.
  FolderLock(int folderFd, std::chrono::milliseconds wait);
  // Unlocks explicitly: a child forked without exec while the lock was held shares this open
  // of the folder, and closing only our descriptor would leave the lock with the child.
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  State state() const { return state_; }

 private:
  UniqueFd fd_;
  State state_ = State::unsupported;
};

}  // namespace mobrix::platform::internal
