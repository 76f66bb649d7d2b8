// The Tbit stack's logger. Every line goes to the system log; while the host has switched file
// logging on, it is also appended, time-stamped, to "TbitLog.txt".
//
// The file's folder is the one the host sets with setLogDirectory(), else the user's state
// folder: $XDG_STATE_HOME/mobrix/tmp, or ~/.local/state/mobrix/tmp ($HOME) when that variable is
// not set. With neither variable naming a folder, switching on writes one line to the system log
// saying so, and no file. The log never falls back to a shared folder such as /tmp. Folders are
// created with mode 0700 (missing parents too), the file with mode 0600. Each folder the log uses
// or makes ("mobrix" and "mobrix/tmp" in the state folder, or the host's folder) must be the
// current user's and not writable by other users, and a symbolic link is followed only to such a
// folder; otherwise switching on writes one line to the system log with the reason, and no file.
// An existing log file of the user's that others could read is tightened to 0600 and reused; a
// descriptor that another user opened while the file was open to them goes on reading the new
// lines. The log never makes such a file itself.
// The file is opened (never through a link planted in its place), tightened and removed through
// the checked folder's descriptor, so nothing swapped in after the check is touched. It must be a
// regular file of the current user's with no other name (no second hard link): anything else in
// its place (another user's file, a link, a FIFO, a folder) is neither written nor changed nor
// removed, and switching on writes one line to the system log with the reason, and no file. That
// holds against other users; a process of the user's own can still swap the entry between the
// check and the removal at switch off, since the folder is the user's. A file that another process
// of the user's removes (switching its log off) while this one opens it is opened again, up to
// three times.
//
// Frames are logged through redactedFrameText()/redactedPieceText(), which mask the connect key
// carried by a connect command: the key never reaches a log in clear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace mobrix::tbit {

class TbitLog {
 public:
  using SystemLogSink = std::function<void(std::string_view line)>;

  // The process-wide logger (never destroyed).
  static TbitLog& shareManger();

  TbitLog();
  ~TbitLog();
  TbitLog(const TbitLog&) = delete;
  TbitLog& operator=(const TbitLog&) = delete;

  // Where the log file goes instead of the default folder. Takes effect at once: an open file is
  // closed, and reopened in the new directory while logging is on. An empty path switches file
  // logging off for good.
  void setLogDirectory(std::string directory);

  // File logging switch. On: creates the directory and the file when missing and opens it for
  // appending (an existing file keeps its lines). Off: deletes the file.
  void setIsSave(bool isSave);
  bool isSave() const;

  // System log always; the file too while logging is on and the file is open.
  void writeLogToFile(std::string_view message);
  // System log only.
  void writeSystemLog(std::string_view message);

  // Deletes the file (errors ignored; only a file the log could have written) and closes it.
  void removeFile();

  // The file path ("<directory>/TbitLog.txt") and the directory: the host's, else the default
  // folder (the one in use while logging is on); empty when there is none.
  std::string filePath() const;
  std::string fileDirectoriesPath() const;

  // Time stamp of the current local time, "yyyy-MM-dd HH:mm:ss:SSS" (calendar year).
  std::string getLocalTime() const;
  // The same format for a given broken-down local time and milliseconds.
  static std::string formatLocalTime(const std::tm& local, int milliseconds);

  // Replaces the system-log writer (default: syslog). Mainly for hosts that collect logs
  // themselves, and for tests.
  void setSystemLogSink(SystemLogSink sink);

 private:
  void openLocked();
  void closeLocked();
  void removeFileLocked();
  std::string filePathLocked() const;
  std::string directoryLocked() const;
  void systemLogLocked(std::string_view message);

  mutable std::mutex mutex_;
  // The host's folder once setLogDirectory was called; else the default folder while a logging
  // period uses it, and empty between periods.
  std::string directory_;
  bool hostDirectory_ = false;
  int fileHandle_ = -1;
  int folderHandle_ = -1;  // the checked folder of the open file
  bool isSave_ = false;
  SystemLogSink sink_;
};

// Lower-case hex of a frame for log lines, with the item value of a connect command (the
// connect key) replaced by "**" per byte. Frames of other commands come out in full.
std::string redactedFrameText(std::span<const std::uint8_t> frame);
// The same for the piece [offset, offset + length) of a frame that is written in pieces: the
// bytes of the piece that belong to the connect key are masked.
std::string redactedPieceText(std::span<const std::uint8_t> frame, std::size_t offset, std::size_t length);

}  // namespace mobrix::tbit
