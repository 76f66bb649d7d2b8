#include "mobrix/platform/user_defaults.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <fstream>
#include <memory>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mobrix/platform/internal/user_defaults_testing.hpp"
#include "tests/support/system_log_support.hpp"
#include "tests/support/user_defaults_support.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mobrix::platform::Bytes;
using mobrix::platform::UserDefaults;
using mobrix::platform::internal::UserDefaultsProbes;
using mobrix::testsupport::ScopedUserDefaults;

namespace {

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::vector<fs::path> filesIn(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  return out;
}

// A process id that no process has: a child that has exited and been reaped.
pid_t deadProcessId() {
  pid_t pid = ::fork();
  if (pid == 0) std::_Exit(0);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return pid;
}

// The random parts the store's next temporary names take: `names` first, then others.
std::function<std::string()> temporarySuffixes(std::vector<std::string> names) {
  auto queue = std::make_shared<std::deque<std::string>>(names.begin(), names.end());
  auto counter = std::make_shared<int>(0);
  return [queue, counter] {
    if (queue->empty()) return "f" + std::to_string(++*counter);
    std::string next = queue->front();
    queue->pop_front();
    return next;
  };
}

// An open of a folder that holds its lock, as another process of the application would (flock
// locks belong to an open of the file, so one of this process stands for another).
class HeldFolderLock {
 public:
  explicit HeldFolderLock(const fs::path& dir) : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << dir;
  }
  ~HeldFolderLock() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

bool lockIsFree(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

class UserDefaultsTest : public ::testing::Test {
 protected:
  UserDefaults& defaults() { return UserDefaults::standard(); }
  fs::path appDir() const { return config.configHome() / "mobrix"; }
  fs::path file() const { return appDir() / "preferences.json"; }
  ScopedUserDefaults config;
};

TEST_F(UserDefaultsTest, EveryKindOfValueSurvivesAReopen) {
  const Bytes binary = {0x00, 0xff, 0x10, 0x80};
  ASSERT_TRUE(defaults().setString("token-\xC3\xA9", "s"));
  ASSERT_TRUE(defaults().setString("", "empty"));
  ASSERT_TRUE(defaults().setInteger(std::numeric_limits<std::int64_t>::min(), "i"));
  ASSERT_TRUE(defaults().setDouble(12.5, "d"));
  ASSERT_TRUE(defaults().setDouble(3.0, "whole"));
  ASSERT_TRUE(defaults().setBool(false, "b"));
  ASSERT_TRUE(defaults().setData(binary, "bytes"));
  ASSERT_TRUE(defaults().setData({}, "noBytes"));

  config.reopen();
  EXPECT_EQ(defaults().stringForKey("s"), "token-\xC3\xA9");
  EXPECT_EQ(defaults().stringForKey("empty"), "");
  EXPECT_EQ(defaults().integerForKey("i"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(defaults().doubleForKey("d"), 12.5);
  // A whole double stays a double, not an integer.
  EXPECT_EQ(defaults().valueForKey("whole"), UserDefaults::Value(3.0));
  EXPECT_EQ(defaults().integerForKey("whole"), std::nullopt);
  EXPECT_EQ(defaults().boolForKey("b"), false);
  EXPECT_EQ(defaults().dataForKey("bytes"), binary);
  EXPECT_EQ(defaults().dataForKey("noBytes"), Bytes{});
  EXPECT_EQ(defaults().valueForKey("missing"), std::nullopt);
  EXPECT_FALSE(defaults().lastLoadError().has_value());
}

TEST_F(UserDefaultsTest, TypedReadsAnswerOnlyTheirOwnKind) {
  defaults().setInteger(7, "int");
  defaults().setString("7", "text");
  defaults().setBool(true, "flag");
  EXPECT_EQ(defaults().doubleForKey("int"), 7.0);  // an integer is a number
  EXPECT_EQ(defaults().stringForKey("int"), std::nullopt);
  EXPECT_EQ(defaults().integerForKey("text"), std::nullopt);
  EXPECT_EQ(defaults().doubleForKey("text"), std::nullopt);
  EXPECT_EQ(defaults().doubleForKey("flag"), std::nullopt);
  EXPECT_EQ(defaults().dataForKey("text"), std::nullopt);
}

TEST_F(UserDefaultsTest, FileIsPrivateJsonWithTaggedBytes) {
  ASSERT_TRUE(defaults().setString("abc", "name"));
  ASSERT_TRUE(defaults().setData({0x00, 0xff, 0x10}, "raw"));
  ASSERT_TRUE(defaults().setData({'h', 'e', 'l', 'l', 'o'}, "hello"));
  EXPECT_EQ(defaults().filePath(), file());
  EXPECT_EQ(modeOf(file()), 0600u);
  EXPECT_EQ(modeOf(appDir()), 0700u);
  auto json = nlohmann::json::parse(readFile(file()));
  EXPECT_EQ(json, nlohmann::json::parse(R"({"name":"abc","raw":{"$data":"AP8Q"},"hello":{"$data":"aGVsbG8="}})"));
  // No temporary file is left behind.
  EXPECT_EQ(filesIn(appDir()), std::vector<fs::path>{"preferences.json"});
}

TEST_F(UserDefaultsTest, ExistingDirectoryAndFileAreMadePrivate) {
  writeFile(file(), R"({"k":"v"})");
  fs::permissions(appDir(), fs::perms(0755));
  fs::permissions(file(), fs::perms(0644));
  config.reopen();
  EXPECT_EQ(defaults().stringForKey("k"), "v");
  EXPECT_EQ(modeOf(appDir()), 0700u);
  EXPECT_EQ(modeOf(file()), 0600u);
}

TEST_F(UserDefaultsTest, RemovedKeyStaysRemovedAfterAReopen) {
  defaults().setString("x", "a");
  defaults().setString("y", "b");
  defaults().removeObjectForKey("a");
  defaults().removeObjectForKey("never-there");
  config.reopen();
  EXPECT_EQ(defaults().stringForKey("a"), std::nullopt);
  EXPECT_EQ(defaults().stringForKey("b"), "y");
}

TEST_F(UserDefaultsTest, ValuesTheFileCannotHoldAreRefusedAndThePreviousValueStays) {
  ASSERT_TRUE(defaults().setDouble(1.5, "d"));
  ASSERT_TRUE(defaults().setString("ok", "s"));
  EXPECT_FALSE(defaults().setDouble(std::nan(""), "d"));
  EXPECT_FALSE(defaults().setDouble(std::numeric_limits<double>::infinity(), "d"));
  EXPECT_FALSE(defaults().setString("bad \xFF utf8", "s"));
  EXPECT_FALSE(defaults().setString("v", "bad key \xC3"));
  EXPECT_EQ(defaults().doubleForKey("d"), 1.5);
  EXPECT_EQ(defaults().stringForKey("s"), "ok");
  EXPECT_TRUE(defaults().synchronize());
  config.reopen();
  EXPECT_EQ(defaults().doubleForKey("d"), 1.5);
}

TEST_F(UserDefaultsTest, EntriesOfUnknownShapeAreKeptButNotRead) {
  writeFile(file(), R"({"list":[1,2],"obj":{"a":1},"null":null,"k":"v","huge":18446744073709551615})");
  config.reopen();
  EXPECT_EQ(defaults().valueForKey("list"), std::nullopt);
  EXPECT_EQ(defaults().valueForKey("obj"), std::nullopt);
  EXPECT_EQ(defaults().valueForKey("null"), std::nullopt);
  EXPECT_EQ(defaults().valueForKey("huge"), std::nullopt);
  EXPECT_EQ(defaults().stringForKey("k"), "v");
  defaults().setString("w", "k");
  auto json = nlohmann::json::parse(readFile(file()));
  EXPECT_EQ(json["list"], nlohmann::json::parse("[1,2]"));
  EXPECT_EQ(json["obj"], nlohmann::json::parse(R"({"a":1})"));
  EXPECT_EQ(json["k"], "w");
}

struct CorruptCase {
  const char* label;
  std::string content;
};

class UserDefaultsCorruptTest : public UserDefaultsTest, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(UserDefaultsCorruptTest, CorruptFileIsMovedAsideReportedAndNeverOverwritten) {
  const std::string bad = GetParam().content;
  writeFile(file(), bad);
  config.reopen();

  auto error = defaults().lastLoadError();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->domain, UserDefaults::errorDomain);
  EXPECT_EQ(error->code, UserDefaults::corrupt);
  EXPECT_EQ(defaults().valueForKey("k"), std::nullopt);  // starts empty

  // The old bytes sit untouched beside the new file.
  auto names = filesIn(appDir());
  ASSERT_EQ(names.size(), 1u);
  const std::string aside = names[0].string();
  EXPECT_EQ(aside.rfind("preferences.json.corrupt-", 0), 0u) << aside;
  EXPECT_NE(error->localizedDescription().find(aside), std::string::npos);
  EXPECT_EQ(readFile(appDir() / aside), bad);

  ASSERT_TRUE(defaults().setString("fresh", "k"));
  EXPECT_EQ(readFile(appDir() / aside), bad);
  config.reopen();
  EXPECT_EQ(defaults().stringForKey("k"), "fresh");
  EXPECT_FALSE(defaults().lastLoadError().has_value());
}

INSTANTIATE_TEST_SUITE_P(Cases, UserDefaultsCorruptTest,
                         ::testing::Values(CorruptCase{"NotJson", "{\"k\": \"secret"},
                                           CorruptCase{"TopLevelArray", "[\"k\", \"v\"]"},
                                           CorruptCase{"Empty", ""},
                                           CorruptCase{"InvalidUtf8", "{\"k\": \"\xFF\"}"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(UserDefaultsTest, SymbolicLinkInPlaceOfTheFileIsMovedAsideNotFollowed) {
  const fs::path target = config.configHome() / "elsewhere.json";
  writeFile(target, R"({"k":"from the link target"})");
  fs::create_directories(appDir());
  fs::create_symlink(target, file());
  config.reopen();
  ASSERT_TRUE(defaults().lastLoadError().has_value());
  EXPECT_EQ(defaults().stringForKey("k"), std::nullopt);
  ASSERT_TRUE(defaults().setString("mine", "k"));
  EXPECT_EQ(readFile(target), R"({"k":"from the link target"})");
  EXPECT_FALSE(fs::is_symlink(file()));
  EXPECT_EQ(modeOf(file()), 0600u);
}

// Dotfile managers put the application's folder elsewhere and link it into the configuration
// directory; the store follows the link to a folder of the user's own that nobody else can write,
// and never changes that folder (before, its target was made 0700).
TEST_F(UserDefaultsTest, ApplicationFolderThatIsALinkToTheUsersOwnFolderIsFollowedAndLeftAsItIs) {
  mobrix::testsupport::CapturedSystemLog log;
  const fs::path real = config.configHome() / "dotfiles" / "mobrix";
  fs::create_directories(real);
  fs::permissions(real, fs::perms(0755));
  fs::create_symlink(real, appDir());
  config.reopen();

  ASSERT_TRUE(defaults().setString("bearer", "token"));
  EXPECT_TRUE(defaults().synchronize());
  EXPECT_FALSE(defaults().lastLoadError().has_value());
  EXPECT_TRUE(fs::is_symlink(appDir()));
  EXPECT_EQ(modeOf(real), 0755u);
  EXPECT_EQ(modeOf(real / "preferences.json"), 0600u);
  config.reopen();
  EXPECT_EQ(defaults().stringForKey("token"), "bearer");
  EXPECT_TRUE(log.linesWith("preference store").empty());
}

// A link to a folder that other users can write (a root host's application folder linked to a
// shared sticky folder, say) is refused and left exactly as it was: before, the store took it
// from everybody else with a chmod to 0700.
TEST_F(UserDefaultsTest, ALinkToAFolderOthersCanWriteIsRefusedAndNeverChanged) {
  const fs::path shared = config.configHome() / "shared";
  for (const unsigned mode : {01777u, 0777u, 0775u}) {
    SCOPED_TRACE(mode);
    fs::remove_all(shared);
    fs::remove(appDir());
    fs::create_directories(shared);
    ASSERT_EQ(::chmod(shared.c_str(), mode), 0);
    fs::create_symlink(shared, appDir());
    mobrix::testsupport::CapturedSystemLog log;
    config.reopen();

    EXPECT_TRUE(defaults().setString("secret-token-value", "token"));
    EXPECT_EQ(defaults().stringForKey("token"), "secret-token-value");
    EXPECT_FALSE(defaults().synchronize());
    const std::string reason =
        appDir().string() + " (a symbolic link to " + shared.string() + ") can be written by other users";
    ASSERT_TRUE(defaults().lastLoadError().has_value());
    EXPECT_EQ(defaults().lastLoadError()->code, UserDefaults::directoryUnavailable);
    EXPECT_EQ(defaults().lastLoadError()->description, reason);
    EXPECT_EQ(log.linesWith("preference store"),
              std::vector<std::string>{"The preference store keeps its values in memory only; they are lost when the "
                                       "program ends. " + reason});
    EXPECT_EQ(modeOf(shared), mode);
    EXPECT_TRUE(fs::is_empty(shared));
  }
}

// Where the store cannot use its folder it keeps values in memory; the log says so once, with the
// reason, and never a value.
TEST_F(UserDefaultsTest, FallingBackToMemoryIsLoggedOnceWithTheReason) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string reason;
  };
  const fs::path elsewhere = config.configHome() / "elsewhere";
  const Case cases[] = {
      {"dangling link", [&] { fs::create_symlink(elsewhere, appDir()); },
       "Cannot open " + appDir().string() + " (a symbolic link to " + elsewhere.string() +
           ") as a folder: No such file or directory"},
      {"link to a file", [&] {
         writeFile(elsewhere, "{}");
         fs::create_symlink(elsewhere, appDir());
       },
       "Cannot open " + appDir().string() + " (a symbolic link to " + elsewhere.string() +
           ") as a folder: Not a directory"},
      {"file in place of the folder", [&] { writeFile(appDir(), "{}"); },
       "Cannot open " + appDir().string() + " as a folder: Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(appDir());
    fs::remove_all(elsewhere);
    c.arrange();
    mobrix::testsupport::CapturedSystemLog log;
    config.reopen();
    EXPECT_TRUE(defaults().setString("secret-token-value", "token"));
    EXPECT_TRUE(defaults().setString("secret-app-value", "app"));
    EXPECT_FALSE(defaults().synchronize());
    ASSERT_TRUE(defaults().lastLoadError().has_value());
    EXPECT_EQ(defaults().lastLoadError()->code, UserDefaults::directoryUnavailable);
    EXPECT_EQ(defaults().lastLoadError()->description, c.reason);
    ASSERT_EQ(log.linesWith("preference store").size(), 1u) << ::testing::PrintToString(log.linesWith("preference store"));
    EXPECT_EQ(log.linesWith("preference store")[0],
              "The preference store keeps its values in memory only; they are lost when the program ends. " + c.reason);
    EXPECT_EQ(log.linesWith("preference store")[0].find("secret"), std::string::npos);
  }
}

TEST_F(UserDefaultsTest, LinkToAFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  mobrix::testsupport::CapturedSystemLog log;
  const fs::path theirs = config.configHome() / "theirs";
  fs::create_directories(theirs);
  fs::permissions(theirs, fs::perms(0755));
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  fs::create_symlink(theirs, appDir());
  config.reopen();
  EXPECT_TRUE(defaults().setString("v", "k"));
  EXPECT_FALSE(defaults().synchronize());
  const std::string reason =
      appDir().string() + " (a symbolic link to " + theirs.string() + ") is not owned by the current user";
  ASSERT_TRUE(defaults().lastLoadError().has_value());
  EXPECT_EQ(defaults().lastLoadError()->description, reason);
  EXPECT_EQ(log.linesWith("preference store"), std::vector<std::string>{
                           "The preference store keeps its values in memory only; they are lost when the program "
                           "ends. " + reason});
  // Their folder is left exactly as it was.
  EXPECT_EQ(modeOf(theirs), 0755u);
  EXPECT_TRUE(fs::is_empty(theirs));
}

// A writer killed between creating its temporary file and renaming it leaves the file behind.
// Every live writer creates and renames its own under the folder's lock, so what the next open
// finds under that lock is left over, whatever process its name carries (in a container the host
// is process 1 at every start: before, a leftover of a live process id was kept for ever). Names
// that are not the store's, and links, stay.
TEST_F(UserDefaultsTest, TemporaryFilesLeftByDeadWritersAreRemovedAtTheNextOpen) {
  ASSERT_TRUE(defaults().setString("kept", "k"));
  const std::string dead = std::to_string(deadProcessId());
  const std::string live = std::to_string(::getpid());
  const fs::path outside = config.configHome() / "outside.json";
  writeFile(outside, "not ours");
  for (const auto& name : std::vector<std::string>{".preferences.json.tmp-" + dead + "-1",
                                                   ".preferences.json.tmp-" + dead + "-17",
                                                   ".preferences.json.tmp-" + live + "-3",
                                                   ".preferences.json.tmp-1-9c0ffee5d00dfa11"})
    writeFile(appDir() / name, std::string(4096, 'x'));
  const std::vector<std::string> stays = {
      ".preferences.json.tmp-" + dead + "-1.bak",   // not the exact pattern
      ".preferences.json.tmp-" + dead,              // no random part
      ".preferences.json.tmp-x" + dead + "-1",      // not a process id
      "preferences.json.tmp-" + dead + "-1",        // not a hidden temporary name
  };
  for (const auto& name : stays) writeFile(appDir() / name, "x");
  fs::create_symlink(outside, appDir() / (".preferences.json.tmp-" + dead + "-2"));

  config.reopen();
  EXPECT_EQ(defaults().stringForKey("k"), "kept");
  auto names = filesIn(appDir());
  std::sort(names.begin(), names.end());
  std::vector<fs::path> expected = {"preferences.json", ".preferences.json.tmp-" + dead + "-2"};
  for (const auto& name : stays) expected.emplace_back(name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(readFile(outside), "not ours");
}

// Before, temporary names were made of the process id and a counter, and the clean-up kept the
// files of live process ids: a host that is process 1 again after a crash kept the crashed run's
// file for ever, and its first write failed its exclusive create on that very name, leaving the
// value in memory only. Now the open removes such leftovers (under the lock), and a name carries a
// random part, another one being tried should it still meet a leftover.
TEST_F(UserDefaultsTest, LeftoversNeverMeetTheNextWrite) {
  const std::string pid = std::to_string(::getpid());
  UserDefaultsProbes probes;
  probes.temporarySuffix = temporarySuffixes({"00000000000000aa", "00000000000000bb", "00000000000000cc"});
  mobrix::platform::testing::setUserDefaultsProbes(probes);
  // Left before this run: exactly the name the first write takes, and one of a live process.
  writeFile(appDir() / (".preferences.json.tmp-" + pid + "-00000000000000aa"), "{\"token\":\"stale\"}");
  writeFile(appDir() / ".preferences.json.tmp-1-0", "x");
  config.reopen();
  ASSERT_TRUE(defaults().setString("first", "token"));
  EXPECT_TRUE(defaults().synchronize());
  EXPECT_EQ(filesIn(appDir()), std::vector<fs::path>{"preferences.json"});

  // Appearing after the open (a writer of a file system without locks that died meanwhile): the
  // write takes another name.
  writeFile(appDir() / (".preferences.json.tmp-" + pid + "-00000000000000bb"), "x");
  ASSERT_TRUE(defaults().setString("second", "token"));
  EXPECT_TRUE(defaults().synchronize());
  config.reopen();
  EXPECT_EQ(defaults().stringForKey("token"), "second");
  EXPECT_EQ(filesIn(appDir()), std::vector<fs::path>{"preferences.json"});
}

// A process that holds the folder lock and stops (SIGSTOP, a debugger, a stalled network file
// system) used to block every other process of the application for ever. Now a write waits a
// bounded time and then fails as a failed disk write does (the value kept in memory, one log line,
// synchronize() false); a read goes on without the lock.
TEST_F(UserDefaultsTest, ALockHeldTooLongFailsTheWriteAndNothingHangs) {
  ASSERT_TRUE(defaults().setString("before", "k"));
  UserDefaultsProbes probes;
  probes.lockWait = 50ms;
  mobrix::platform::testing::setUserDefaultsProbes(probes);
  mobrix::testsupport::CapturedSystemLog log;
  {
    HeldFolderLock stopped(appDir());
    EXPECT_TRUE(defaults().setString("during", "k"));
    EXPECT_EQ(defaults().stringForKey("k"), "during");
    EXPECT_FALSE(defaults().synchronize());
    const auto lines = log.linesWith("preference store");
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("held its folder's lock"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("during"), std::string::npos);

    // Another process replaces the file whole meanwhile: a read sees it without the lock.
    writeFile(appDir() / "other.tmp", R"({"k":"before","other":"theirs"})");
    fs::rename(appDir() / "other.tmp", file());
    EXPECT_EQ(defaults().stringForKey("other"), "theirs");
    EXPECT_EQ(defaults().stringForKey("k"), "during");
  }
  EXPECT_TRUE(defaults().synchronize());
  {
    HeldFolderLock stopped(appDir());
    config.reopen();  // a new process's first read
    EXPECT_EQ(defaults().stringForKey("k"), "during");
    EXPECT_EQ(defaults().stringForKey("other"), "theirs");
  }
}

// The lock is released explicitly: a child forked without exec while a write held it shares the
// lock's open of the folder, and closing only the store's descriptor left the lock with the child.
TEST_F(UserDefaultsTest, AChildForkedDuringAWriteDoesNotKeepTheLock) {
  ASSERT_TRUE(defaults().setString("before", "k"));
  pid_t child = -1;
  UserDefaultsProbes probes;
  probes.whileLocked = [&child] {
    child = ::fork();
    if (child == 0) {
      ::alarm(10);  // ends by itself should the test not get to kill it
      ::pause();
      std::_Exit(0);
    }
  };
  mobrix::platform::testing::setUserDefaultsProbes(probes);
  ASSERT_TRUE(defaults().setString("after", "k"));
  ASSERT_GT(child, 0);
  EXPECT_TRUE(lockIsFree(appDir()));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

// A preferences file that another user planted (while the folder was still open to others) is
// never read: its "token" would otherwise be used as the user's own from then on.
TEST_F(UserDefaultsTest, APreferencesFileOfAnotherUserIsNeverRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const std::string planted = R"({"zentuAuthToken":"planted-token"})";
  writeFile(file(), planted);
  ASSERT_EQ(::chown(file().c_str(), 65534, 65534), 0);
  fs::permissions(file(), fs::perms(0644));
  mobrix::testsupport::CapturedSystemLog log;
  config.reopen();

  EXPECT_EQ(defaults().stringForKey("zentuAuthToken"), std::nullopt);
  const std::string reason = file().string() + " is not owned by the current user";
  ASSERT_TRUE(defaults().lastLoadError().has_value());
  EXPECT_EQ(defaults().lastLoadError()->code, UserDefaults::unreadable);
  EXPECT_EQ(defaults().lastLoadError()->description, reason);
  EXPECT_EQ(log.linesWith("preference store"),
            std::vector<std::string>{"The preference store keeps its values in memory only; they are lost when the "
                                     "program ends. " + reason});
  EXPECT_TRUE(defaults().setString("mine", "zentuAuthToken"));
  EXPECT_EQ(defaults().stringForKey("zentuAuthToken"), "mine");
  EXPECT_FALSE(defaults().synchronize());
  // Left exactly as it was.
  EXPECT_EQ(readFile(file()), planted);
  EXPECT_EQ(modeOf(file()), 0644u);
}

// The same for one that only its owner may read: it is neither read nor moved aside as an
// unreadable file of the user's would be. Seen by a process of another user (root reads anything).
TEST_F(UserDefaultsTest, APreferencesFileOfAnotherUserThatCannotBeOpenedIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  constexpr uid_t kUser = 65534;
  fs::create_directories(appDir());
  ASSERT_EQ(::chown(appDir().c_str(), kUser, kUser), 0);
  ASSERT_EQ(::chmod(config.configHome().c_str(), 0755), 0);
  const std::string planted = R"({"zentuAuthToken":"planted-token"})";
  writeFile(file(), planted);
  fs::permissions(file(), fs::perms(0600));  // root's, unreadable for kUser

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(10);
    if (::setgid(kUser) != 0 || ::setuid(kUser) != 0) std::_Exit(99);
    config.reopen();
    int failures = 0;
    if (defaults().stringForKey("zentuAuthToken").has_value()) failures |= 1;
    const auto error = defaults().lastLoadError();
    if (!error || error->code != UserDefaults::unreadable ||
        error->description != file().string() + " is not owned by the current user")
      failures |= 2;
    if (!defaults().setString("mine", "zentuAuthToken") || defaults().synchronize()) failures |= 4;
    std::_Exit(failures);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: read, 2: another error, 4: written to disk, 99: could not become the user";
  EXPECT_EQ(filesIn(appDir()), std::vector<fs::path>{"preferences.json"});
  EXPECT_EQ(readFile(file()), planted);
}

// Several values in one change of the file: all of them, or (one refused) none.
TEST_F(UserDefaultsTest, SetValuesStoresAllOrNone) {
  ASSERT_TRUE(defaults().setString("old-a", "a"));
  ASSERT_TRUE(defaults().setString("old-b", "b"));
  const struct {
    const char* name;
    UserDefaults::Value a, b;
    std::optional<std::size_t> refused;
  } cases[] = {
      {"the second is not UTF-8", std::string("new-a"), std::string("bad \xFF"), 1},
      {"the first is NaN", std::nan(""), std::string("new-b"), 0},
      {"the first would make the file too large", std::string(9 * 1024 * 1024, 'x'), std::string("new-b"), 0},
      {"the second would make the file too large", std::string("new-a"), std::string(9 * 1024 * 1024, 'x'), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(defaults().setValues({{"a", c.a}, {"b", c.b}}), c.refused);
    EXPECT_EQ(defaults().stringForKey("a"), "old-a");
    EXPECT_EQ(defaults().stringForKey("b"), "old-b");
  }
  EXPECT_EQ(defaults().setValues({{"a", std::string("new-a")}, {"b", std::int64_t(2)}}), std::nullopt);
  config.reopen();
  EXPECT_EQ(defaults().stringForKey("a"), "new-a");
  EXPECT_EQ(defaults().integerForKey("b"), 2);
}

TEST_F(UserDefaultsTest, ConcurrentWritersAllLand) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string key = "k" + std::to_string(t) + "-" + std::to_string(i);
        EXPECT_TRUE(defaults().setInteger(t * 1000 + i, key));
        EXPECT_EQ(defaults().integerForKey(key), t * 1000 + i);
      }
    });
  for (auto& th : threads) th.join();
  config.reopen();
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kPerThread; ++i)
      EXPECT_EQ(defaults().integerForKey("k" + std::to_string(t) + "-" + std::to_string(i)), t * 1000 + i);
  EXPECT_EQ(filesIn(appDir()), std::vector<fs::path>{"preferences.json"});
}

// The loader refuses a file over 8 MiB (and moves it aside), so the writer must never produce one:
// a value that would make the file that large is refused, and everything stored before stays.
TEST_F(UserDefaultsTest, ValueThatWouldMakeTheFileTooLargeIsRefusedAndTheFileStaysLoadable) {
  ASSERT_TRUE(defaults().setString("secret-token", "token"));
  ASSERT_TRUE(defaults().setData(Bytes(1024, 0x5a), "record"));
  const std::string huge(9 * 1024 * 1024, 'x');
  EXPECT_FALSE(defaults().setString(huge, "big"));
  EXPECT_FALSE(defaults().setData(Bytes(7 * 1024 * 1024, 1), "bigBytes"));  // base64 makes it 9.3 MiB
  EXPECT_EQ(defaults().valueForKey("big"), std::nullopt);
  EXPECT_EQ(defaults().valueForKey("bigBytes"), std::nullopt);
  // Just under the bound is fine.
  ASSERT_TRUE(defaults().setString(std::string(7 * 1024 * 1024, 'y'), "large"));
  EXPECT_TRUE(defaults().synchronize());

  config.reopen();
  EXPECT_FALSE(defaults().lastLoadError().has_value());
  EXPECT_EQ(defaults().stringForKey("token"), "secret-token");
  EXPECT_EQ(defaults().dataForKey("record"), Bytes(1024, 0x5a));
  EXPECT_EQ(defaults().stringForKey("large")->size(), 7u * 1024 * 1024);
  EXPECT_EQ(filesIn(appDir()), std::vector<fs::path>{"preferences.json"});
}

// Another process of the same application replaced the file: reads see its values, and the next
// write of this process keeps them.
TEST_F(UserDefaultsTest, ChangesOfAnotherProcessAreSeenAndKept) {
  ASSERT_TRUE(defaults().setString("mine", "a"));
  ASSERT_EQ(defaults().stringForKey("b"), std::nullopt);
  // What another process's atomic write leaves behind.
  writeFile(appDir() / "other.tmp", R"({"a":"mine","b":"theirs","c":{"$data":"AQI="}})");
  fs::rename(appDir() / "other.tmp", file());

  EXPECT_EQ(defaults().stringForKey("b"), "theirs");
  EXPECT_EQ(defaults().dataForKey("c"), (Bytes{1, 2}));
  ASSERT_TRUE(defaults().setString("mine too", "d"));
  auto json = nlohmann::json::parse(readFile(file()));
  EXPECT_EQ(json, nlohmann::json::parse(R"({"a":"mine","b":"theirs","c":{"$data":"AQI="},"d":"mine too"})"));
}

// Two processes of one application write their own keys at the same time; every key lands.
TEST_F(UserDefaultsTest, TwoProcessesWritingAtOnceKeepEveryKey) {
  constexpr int kKeys = 60;
  ASSERT_TRUE(defaults().setString("before", "shared"));
  config.reopen();  // each child loads the file afresh, as a new process would
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (int writer = 0; writer < 2; ++writer) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(gate[1]);
      char go;
      (void)!::read(gate[0], &go, 1);  // returns once the parent closes its end: both start together
      bool ok = true;
      for (int i = 0; i < kKeys; ++i)
        ok = defaults().setInteger(writer * 1000 + i, "w" + std::to_string(writer) + "-" + std::to_string(i)) && ok;
      ok = ok && defaults().stringForKey("shared") == "before";
      std::_Exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  config.reopen();
  int missing = 0;
  for (int writer = 0; writer < 2; ++writer)
    for (int i = 0; i < kKeys; ++i)
      if (defaults().integerForKey("w" + std::to_string(writer) + "-" + std::to_string(i)) != writer * 1000 + i) ++missing;
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(defaults().stringForKey("shared"), "before");
  EXPECT_FALSE(defaults().lastLoadError().has_value());
}

TEST_F(UserDefaultsTest, ApplicationNameChoosesTheFolderAndIsFixedOnFirstUse) {
  for (const char* bad : {"", ".", "..", "a/b", "../x"}) EXPECT_FALSE(UserDefaults::setApplicationName(bad)) << bad;
  ASSERT_TRUE(UserDefaults::setApplicationName("host.app"));
  defaults().setString("v", "k");
  EXPECT_EQ(defaults().filePath(), config.configHome() / "host.app" / "preferences.json");
  EXPECT_TRUE(fs::exists(config.configHome() / "host.app" / "preferences.json"));
  EXPECT_FALSE(UserDefaults::setApplicationName("other"));
  EXPECT_EQ(UserDefaults::applicationName(), "host.app");
}

TEST_F(UserDefaultsTest, RelativeXdgConfigHomeIsIgnoredInFavourOfHome) {
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  ::setenv("HOME", config.configHome().c_str(), 1);
  config.reopen();
  defaults().setString("v", "k");
  EXPECT_EQ(defaults().filePath(), config.configHome() / ".config" / "mobrix" / "preferences.json");
  EXPECT_EQ(modeOf(config.configHome() / ".config"), 0700u);
  if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.configHome().c_str(), 1);
}

TEST_F(UserDefaultsTest, WithoutADirectoryValuesLiveInMemoryAndSynchronizeSaysSo) {
  mobrix::platform::testing::resetUserDefaults(fs::path());
  EXPECT_TRUE(defaults().setString("v", "k"));
  EXPECT_EQ(defaults().stringForKey("k"), "v");
  EXPECT_FALSE(defaults().synchronize());
  ASSERT_TRUE(defaults().lastLoadError().has_value());
  EXPECT_EQ(defaults().lastLoadError()->code, UserDefaults::directoryUnavailable);
}

}  // namespace
