// The preference store's file in its folder: read whole, replaced whole (a temporary file of its
// own renamed over it, so that a crash leaves the old file or the new one, never a torn one), and
// moved aside when it cannot be used. Reporting is the store's; this only says what happened.
// Not installed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "mobrix/platform/internal/folder_lock.hpp"
#include "mobrix/platform/internal/private_folder.hpp"

namespace mobrix::platform::internal {

inline constexpr const char* kPreferencesFileName = "preferences.json";
// A write goes through ".preferences.json.tmp-<pid>-<random>" in the same folder.
inline constexpr std::string_view kTemporaryPrefix = ".preferences.json.tmp-";
// The store holds tokens, a few records and numbers; anything this large is not ours. The writer
// keeps below both bounds, so the loader never refuses a file the writer produced.
inline constexpr off_t kMaxPreferencesFileSize = 8 * 1024 * 1024;
inline constexpr int kMaxPreferencesNesting = 64;

// What identifies one version of the file: a replacement is a new inode, an edit in place changes
// the size or the modification time.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modifiedSeconds = 0;
  long modifiedNanoseconds = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

class PreferencesFile {
 public:
  PreferencesFile() = default;
  PreferencesFile(UniqueFd folder, std::filesystem::path folderPath)
      : folder_(std::move(folder)), folderPath_(std::move(folderPath)) {}

  bool isOpen() const { return static_cast<bool>(folder_); }
  void close() { folder_.reset(); }
  int folderFd() const { return folder_.get(); }
  std::filesystem::path path() const { return folderPath_ / kPreferencesFileName; }

  // The version on disk now (`exists` false when there is none, or no folder).
  FileIdentity identity() const;

  struct Read {
    enum class Outcome {
      read,      // values holds the file's object (empty when there is no file)
      unusable,  // the file cannot be used as it is: code and why say how
      foreign,   // the file belongs to another user: never read, never touched
    };
    Outcome outcome = Outcome::read;
    nlohmann::json values = nlohmann::json::object();
    FileIdentity identity;
    int code = 0;     // unusable: UserDefaults::unreadable or UserDefaults::corrupt
    std::string why;  // what is wrong, to follow the file's path: "is not a JSON object"
  };
  // Reads the file as it is now. A file someone made readable by others is tightened to 0600.
  Read read() const;

  // Renames the file to "preferences.json.corrupt-<UTC stamp>[-n]" in its folder, never over
  // another file. The new name, or nullopt (errno set) when it could not be moved.
  std::optional<std::string> moveAside();

  // Makes `text` the file: a temporary file of a name no other writer can have, fsync, rename
  // over the file, fsync of the folder. 0 with `written` set, else the errno of the failed step
  // (the temporary file is gone again).
  int replace(const std::string& text, FileIdentity& written);

  // Removes the temporary files that writers left when they died mid-write (each may be as large
  // as the file). While the folder lock is held every one is left over, whatever process its name
  // carries, since live writers create and rename theirs under the lock; without working locks
  // only those whose process is gone. Only regular files; a name is never followed.
  void removeLeftovers(FolderLock::State lock);

 private:
  UniqueFd folder_;
  std::filesystem::path folderPath_;
};

// Test probes into the store's file work: set through the test build's hooks only, with no other
// thread using the store. Empty members change nothing.
struct UserDefaultsProbes {
  // The random part of the next temporary file names.
  std::function<std::string()> temporarySuffix;
  // Runs once the folder lock is held.
  std::function<void()> whileLocked;
  // Run around the rename that puts a new version in place.
  std::function<void()> beforeRename;
  std::function<void()> afterRename;
  std::chrono::milliseconds lockWait = kFolderLockWait;
};
UserDefaultsProbes& userDefaultsProbes();

}  // namespace mobrix::platform::internal
