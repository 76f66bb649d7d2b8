// The Tbit log: file switch, the default folder (the user's state folder) and the host's own,
// modes, symlink refusal, line format with the calendar year, and redaction of the connect key.
// Tests that use the default folder point XDG_STATE_HOME and HOME at a temporary directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "mobrix/tbit/command.hpp"
#include "mobrix/tbit/frame_codec.hpp"
#include "mobrix/tbit/internal/log_testing.hpp"
#include "mobrix/tbit/tbit_log.hpp"
#include "tests/support/scoped_environment.hpp"
#include "tests/support/temporary_directory.hpp"

namespace mobrix::tbit {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

unsigned modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class TbitLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log.setSystemLogSink([this](std::string_view line) { systemLines.emplace_back(line); });
  }

  testsupport::TemporaryDirectory tmp{"tbitlog-test"};
  const fs::path root = tmp.path();
  // No test here may reach the real home folder.
  testsupport::ScopedEnvironment state{"XDG_STATE_HOME", (root / "state").string()};
  testsupport::ScopedEnvironment home{"HOME", (root / "home").string()};
  TbitLog log;
  std::vector<std::string> systemLines;
};

TEST_F(TbitLogTest, OffWritesOnlyToTheSystemLog) {
  log.setLogDirectory((root / "logs").string());
  log.writeLogToFile("crc pass");
  EXPECT_EQ(systemLines, std::vector<std::string>{"crc pass"});
  EXPECT_FALSE(log.isSave());
  EXPECT_FALSE(fs::exists(root / "logs"));
}

// Before, switching on without setLogDirectory wrote no file at all.
TEST_F(TbitLogTest, SwitchingOnAloneWritesToTheUserStateFolder) {
  const struct {
    const char* name;
    std::optional<std::string> stateHome;  // nullopt: unset
    fs::path folder;                       // the folder the file lands in
    fs::path made;                         // the first folder the log had to make
  } cases[] = {
      {"XDG_STATE_HOME", (root / "state").string(), root / "state/mobrix/tmp", root / "state"},
      {"HOME only", std::nullopt, root / "home/.local/state/mobrix/tmp", root / "home"},
      {"relative XDG_STATE_HOME is ignored", "relative/state", root / "home/.local/state/mobrix/tmp", root / "home"},
      {"empty XDG_STATE_HOME is ignored", "", root / "home/.local/state/mobrix/tmp", root / "home"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedEnvironment stateHome{"XDG_STATE_HOME", c.stateHome};
    TbitLog fresh;
    fresh.setSystemLogSink([](std::string_view) {});
    EXPECT_EQ(fresh.filePath(), (c.folder / "TbitLog.txt").string());
    fresh.setIsSave(true);
    fresh.writeLogToFile("crc pass");
    const fs::path file = c.folder / "TbitLog.txt";
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_NE(readFile(file).find("--crc pass\n"), std::string::npos);
    EXPECT_EQ(modeOf(file), 0600u);
    for (fs::path dir = c.folder; dir != c.made.parent_path(); dir = dir.parent_path()) EXPECT_EQ(modeOf(dir), 0700u) << dir;

    fresh.setIsSave(false);
    EXPECT_FALSE(fs::exists(file));
    fs::remove_all(c.made);
  }
}

TEST_F(TbitLogTest, WithoutAStateOrHomeFolderOneLineSaysSoAndNoFileIsWritten) {
  testsupport::ScopedEnvironment noState{"XDG_STATE_HOME", std::nullopt};
  testsupport::ScopedEnvironment noHome{"HOME", std::nullopt};
  log.setIsSave(true);
  EXPECT_TRUE(log.isSave());
  ASSERT_EQ(systemLines.size(), 1u);
  EXPECT_NE(systemLines[0].find("XDG_STATE_HOME"), std::string::npos) << systemLines[0];
  EXPECT_NE(systemLines[0].find("setLogDirectory"), std::string::npos) << systemLines[0];
  log.writeLogToFile("line");
  EXPECT_EQ(systemLines.size(), 2u);
  EXPECT_EQ(log.filePath(), "");
  log.setIsSave(false);
  EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(TbitLogTest, TheHostFolderOverridesTheDefault) {
  log.setLogDirectory((root / "host").string());
  log.setIsSave(true);
  log.writeLogToFile("line");
  EXPECT_TRUE(fs::is_regular_file(root / "host" / "TbitLog.txt"));
  EXPECT_FALSE(fs::exists(root / "state"));
  EXPECT_FALSE(fs::exists(root / "home"));
  // An empty folder keeps the file off, also with a state folder at hand.
  log.setLogDirectory("");
  log.writeLogToFile("dropped");
  EXPECT_EQ(log.filePath(), "");
  EXPECT_FALSE(fs::exists(root / "state"));
}

TEST_F(TbitLogTest, FileUnderTheHostDirectoryWithPrivateModes) {
  const fs::path dir = root / "app" / "logs";
  log.setLogDirectory(dir.string());
  EXPECT_EQ(log.fileDirectoriesPath(), dir.string());
  EXPECT_EQ(log.filePath(), (dir / "TbitLog.txt").string());
  log.setIsSave(true);
  ASSERT_TRUE(fs::is_regular_file(dir / "TbitLog.txt"));
  EXPECT_EQ(modeOf(root / "app"), 0700u);
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(modeOf(dir / "TbitLog.txt"), 0600u);
  EXPECT_EQ(readFile(dir / "TbitLog.txt"), "");

  log.writeLogToFile("返回ACK");
  const std::string text = readFile(dir / "TbitLog.txt");
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}--\xE8\xBF\x94\xE5\x9B\x9E\x41\x43\x4B\n)")))
      << text;

  // On again: nothing new is opened and the lines stay.
  log.setIsSave(true);
  log.writeLogToFile("second");
  const std::string both = readFile(dir / "TbitLog.txt");
  EXPECT_EQ(std::count(both.begin(), both.end(), '\n'), 2);

  // Off deletes the file; on again starts an empty one.
  log.setIsSave(false);
  EXPECT_FALSE(fs::exists(dir / "TbitLog.txt"));
  log.setIsSave(true);
  EXPECT_EQ(readFile(dir / "TbitLog.txt"), "");
}

TEST_F(TbitLogTest, ExistingFileKeepsItsLinesAndBecomesPrivate) {
  const fs::path file = root / "TbitLog.txt";
  std::ofstream(file) << "old line\n";
  fs::permissions(file, fs::perms(0644));
  log.setLogDirectory(root.string());
  log.setIsSave(true);
  log.writeLogToFile("new");
  EXPECT_EQ(readFile(file).rfind("old line\n", 0), 0u);
  EXPECT_EQ(modeOf(file), 0600u);
}

// What has the file's name must be a regular file of the current user's with no other name;
// anything else is neither written nor changed nor removed, and switching on says why in one
// system-log line. Before, the file was not checked: a file another user planted while the folder
// was open got every later line (its fchmod failing without a word), a second hard link to a
// file of the user's got the log appended to that file, and a link or a FIFO left the log silent
// (and switching off removed the link).
TEST_F(TbitLogTest, OnlyAFileOfTheUsersOwnWithOneNameIsTheLogFile) {
  const fs::path folder = root / "state/mobrix/tmp";
  const fs::path file = folder / "TbitLog.txt";
  const fs::path mine = root / "notes.txt";
  const bool rootUser = ::geteuid() == 0;
  // What a path is, not following a link: kind and mode, owner, names, contents.
  const auto snapshot = [](const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::string("missing");
    std::ostringstream out;
    out << std::oct << st.st_mode << std::dec << " uid " << st.st_uid << " links " << st.st_nlink;
    if (S_ISREG(st.st_mode)) out << " [" << readFile(path) << "]";
    return out.str();
  };
  int reader = -1;
  const struct {
    const char* name;
    bool needsRoot;
    std::function<void()> plant;
    std::string reason;
  } cases[] = {
      {"another user's file, planted while the folder was open, then the folder closed", true,
       [&] {
         ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
         std::ofstream(file) << "their line\n";
         ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
         ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
         ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
       },
       "is not owned by the current user"},
      {"a second hard link to another file of the user's", false, [&] { fs::create_hard_link(mine, file); },
       "has 2 hard links"},
      {"a symbolic link", false, [&] { fs::create_symlink(mine, file); }, "is a symbolic link"},
      {"a FIFO", false, [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "is not a regular file"},
      {"a FIFO another process reads", false,
       [&] {
         ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
         ASSERT_GE(reader, 0);
       },
       "is not a regular file"},
      {"a folder", false, [&] { fs::create_directory(file); }, "is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !rootUser) continue;  // only root can give a file to another user
    fs::remove_all(root / "state");
    fs::create_directories(folder);
    fs::permissions(root / "state/mobrix", fs::perms(0700));
    fs::permissions(folder, fs::perms(0700));
    std::ofstream(mine, std::ios::trunc) << "my notes\n";
    fs::permissions(mine, fs::perms(0600));
    c.plant();
    const std::string fileBefore = snapshot(file), mineBefore = snapshot(mine);
    TbitLog fresh;
    std::vector<std::string> lines;
    fresh.setSystemLogSink([&lines](std::string_view line) { lines.emplace_back(line); });

    fresh.setIsSave(true);
    fresh.writeLogToFile("secret line");
    EXPECT_EQ(lines,
              (std::vector<std::string>{"TbitLog: no log file: " + file.string() + " " + c.reason, "secret line"}));
    EXPECT_EQ(snapshot(file), fileBefore);
    fresh.setIsSave(false);
    EXPECT_EQ(snapshot(file), fileBefore);
    EXPECT_EQ(snapshot(mine), mineBefore);
    if (reader >= 0) {
      char byte;
      EXPECT_LE(::read(reader, &byte, 1), 0);  // nothing came through the FIFO
      ::close(reader);
      reader = -1;
    }
  }
}

// Another process of the user's may remove the file (switching its log off) between this one's
// open and its check. Such a file has no name left and was planted by nobody: the log opens the
// name again, and refuses only when that keeps happening. Before, the switch on was refused with
// "has 0 hard links" and the process ran without a log.
TEST_F(TbitLogTest, AFileRemovedWhileItIsOpenedIsOpenedAgain) {
  const fs::path folder = root / "logs";
  const fs::path file = folder / "TbitLog.txt";
  const struct {
    const char* name;
    int removals;  // how many opens find the file removed before their check
    std::vector<std::string> lines;
    bool written;
  } cases[] = {
      {"removed once", 1, {"line"}, true},
      {"removed at every open", 99,
       {"TbitLog: no log file: " + file.string() + " was removed each time it was opened", "line"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    int opens = 0;
    mobrix::testing::setTbitLogProbes({[&] {
      if (opens++ < c.removals) fs::remove(file);
    }});
    TbitLog fresh;
    std::vector<std::string> lines;
    fresh.setSystemLogSink([&lines](std::string_view line) { lines.emplace_back(line); });
    fresh.setLogDirectory(folder.string());
    fresh.setIsSave(true);
    fresh.writeLogToFile("line");
    mobrix::testing::setTbitLogProbes({});
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(opens, std::min(c.removals + 1, 3));
    if (c.written) {
      EXPECT_NE(readFile(file).find("--line\n"), std::string::npos);
      EXPECT_EQ(modeOf(file), 0600u);
    }
    fresh.setIsSave(false);
  }
}

// Each folder the log uses or makes must be the current user's and not writable by others, and a
// link is followed only to such a folder. Before, existing folders were taken as they were and
// links followed: the log's lines went into another user's file, which was chmod'ed, and
// switching off deleted it.
TEST_F(TbitLogTest, AFolderOfAnotherUserOrOneOthersCanWriteGetsNoFile) {
  const fs::path stateHome = root / "state";
  const fs::path theirs = root / "theirs";
  const bool rootUser = ::geteuid() == 0;
  const struct {
    const char* name;
    bool needsRoot;
    std::function<void()> arrange;
    std::optional<fs::path> hostFolder;  // else the default folder
    std::string reason;
  } cases[] = {
      {"mobrix/tmp links to another user's folder", true,
       [&] {
         fs::create_directories(stateHome / "mobrix");
         ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
         fs::create_symlink(theirs, stateHome / "mobrix/tmp");
       },
       std::nullopt,
       (stateHome / "mobrix/tmp").string() + " (a symbolic link to " + theirs.string() + ") is not owned by the current user"},
      {"mobrix made by another user with mode 0777", true,
       [&] {
         fs::create_directories(stateHome / "mobrix");
         ASSERT_EQ(::chmod((stateHome / "mobrix").c_str(), 0777), 0);
         ASSERT_EQ(::chown((stateHome / "mobrix").c_str(), 65534, 65534), 0);
       },
       std::nullopt, (stateHome / "mobrix").string() + " is not owned by the current user"},
      {"mobrix/tmp links to a folder others can write", false,
       [&] {
         fs::create_directories(stateHome / "mobrix");
         fs::create_symlink(theirs, stateHome / "mobrix/tmp");
       },
       std::nullopt,
       (stateHome / "mobrix/tmp").string() + " (a symbolic link to " + theirs.string() + ") can be written by other users"},
      {"the host's folder can be written by others", false, [] {}, theirs,
       theirs.string() + " can be written by other users"},
      {"the host's folder links to another user's folder", true,
       [&] {
         ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
         fs::create_symlink(theirs, root / "host");
       },
       root / "host", (root / "host").string() + " (a symbolic link to " + theirs.string() + ") is not owned by the current user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !rootUser) continue;  // only root can give a folder to another user
    fs::remove_all(stateHome);
    fs::remove_all(theirs);
    fs::remove_all(root / "host");
    fs::create_directories(theirs);
    ASSERT_EQ(::chmod(theirs.c_str(), 0777), 0);
    std::ofstream(theirs / "TbitLog.txt") << "their line\n";
    fs::permissions(theirs / "TbitLog.txt", fs::perms(0644));
    c.arrange();
    TbitLog fresh;
    std::vector<std::string> lines;
    fresh.setSystemLogSink([&lines](std::string_view line) { lines.emplace_back(line); });
    if (c.hostFolder) fresh.setLogDirectory(c.hostFolder->string());

    fresh.setIsSave(true);
    fresh.writeLogToFile("secret line");
    EXPECT_EQ(lines, (std::vector<std::string>{"TbitLog: no log file: " + c.reason, "secret line"}));
    fresh.setIsSave(false);
    EXPECT_EQ(readFile(theirs / "TbitLog.txt"), "their line\n");
    EXPECT_EQ(modeOf(theirs / "TbitLog.txt"), 0644u);
    EXPECT_EQ(modeOf(theirs), 0777u);
  }
}

// A link to a folder of the user's own that nobody else can write is followed, and that folder
// is left as it is.
TEST_F(TbitLogTest, ALinkToAPrivateFolderOfTheUsersIsFollowed) {
  const fs::path real = root / "real";
  fs::create_directories(real);
  fs::permissions(real, fs::perms(0755));
  fs::create_symlink(real, root / "host");
  log.setLogDirectory((root / "host").string());
  log.setIsSave(true);
  log.writeLogToFile("line");
  EXPECT_NE(readFile(real / "TbitLog.txt").find("--line\n"), std::string::npos);
  EXPECT_EQ(modeOf(real), 0755u);
  EXPECT_EQ(systemLines, std::vector<std::string>{"line"});
  log.setIsSave(false);
  EXPECT_FALSE(fs::exists(real / "TbitLog.txt"));
}

TEST_F(TbitLogTest, DirectoryChangeMovesTheFile) {
  log.setLogDirectory((root / "a").string());
  log.setIsSave(true);
  log.writeLogToFile("in a");
  log.setLogDirectory((root / "b").string());
  log.writeLogToFile("in b");
  EXPECT_NE(readFile(root / "a" / "TbitLog.txt").find("in a"), std::string::npos);
  EXPECT_EQ(readFile(root / "a" / "TbitLog.txt").find("in b"), std::string::npos);
  EXPECT_NE(readFile(root / "b" / "TbitLog.txt").find("in b"), std::string::npos);
}

TEST(TbitLogTimeTest, StampUsesTheCalendarYearAndAColonBeforeMilliseconds) {
  struct Case {
    int year, month, day, hour, minute, second, millis;
    const char* expected;
  };
  // 30 Dec 2024 and 31 Dec 2024 belong to week 1 of 2025; 1 Jan 2027 to week 53 of 2026.
  for (const Case& c : {Case{2024, 12, 30, 9, 5, 7, 42, "2024-12-30 09:05:07:042"},
                        Case{2024, 12, 31, 23, 59, 59, 999, "2024-12-31 23:59:59:999"},
                        Case{2027, 1, 1, 0, 0, 0, 0, "2027-01-01 00:00:00:000"}}) {
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    EXPECT_EQ(TbitLog::formatLocalTime(tm, c.millis), c.expected);
  }
  EXPECT_TRUE(std::regex_match(TbitLog().getLocalTime(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3})")));
}

TEST_F(TbitLogTest, ConnectKeyNeverReachesTheFile) {
  log.setLogDirectory(root.string());
  log.setIsSave(true);
  Command connect(COM_CONNECT, 1, 0, std::nullopt, Connect_sequenceId, "连接", nullptr);
  const auto frame = DeviceData::connectCommandData(connect, "deadbeefdeadbeefdeadbeefdeadbeef");
  ASSERT_TRUE(frame);
  log.writeLogToFile("send(连接):" + redactedFrameText(*frame));
  const std::string text = readFile(root / "TbitLog.txt");
  EXPECT_EQ(text.find("deadbeef"), std::string::npos) << text;
  EXPECT_NE(text.find("aa02000a0014"), std::string::npos) << text;  // the header stays readable
}

}  // namespace
}  // namespace mobrix::tbit
