// The token pair of the REST requests: its headers and its place in the preference store.
#include "mobrix/backend/internal/tokens.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "mobrix/platform/internal/user_defaults_testing.hpp"
#include "mobrix/platform/user_defaults.hpp"
#include "tests/support/user_defaults_support.hpp"

namespace mobrix {
namespace {

TEST(RequestHeaders, TokenAndBearer) {
  struct Case {
    std::string app, bearer, token, authorization;
  };
  for (const Case& c : std::vector<Case>{{"1234", "eyJ.abc", "1234", "Bearer eyJ.abc"},
                                         {"1234", "", "1234", "Bearer "},
                                         {"", "tok", "", "Bearer tok"},
                                         {"", "", "", "Bearer "}}) {
    const RequestHeaders expected{{"token", c.token}, {"Authorization", c.authorization}};
    EXPECT_EQ(makeRequestHeaders(c.app, c.bearer), expected);
    EXPECT_EQ((Tokens{c.app, c.bearer}.headers()), expected);
  }
}

TEST(Tokens, StoredUnderTheAppAndAuthTokenKeys) {
  testsupport::ScopedUserDefaults config;
  auto& defaults = platform::UserDefaults::standard();
  EXPECT_EQ(Tokens::stored(), (Tokens{"", ""}));

  Tokens{"app-1", "jwt-1"}.store();
  EXPECT_EQ(defaults.stringForKey("zentuAppToken"), "app-1");
  EXPECT_EQ(defaults.stringForKey("zentuAuthToken"), "jwt-1");
  config.reopen();
  EXPECT_EQ(Tokens::stored(), (Tokens{"app-1", "jwt-1"}));

  defaults.setString("jwt-2", "zentuAuthToken");
  EXPECT_EQ(Tokens::stored(), (Tokens{"app-1", "jwt-2"}));
}

// Refused by the store (here: an app token that is not UTF-8), the pair stays as it was, also when
// nothing was stored before.
TEST(Tokens, RefusedPairLeavesTheStoreAsItWas) {
  const auto refusal = [](const Tokens& pair) {
    const Status status = pair.store();
    return status.error() ? status.error()->code : 0;
  };
  testsupport::ScopedUserDefaults config;
  auto& defaults = platform::UserDefaults::standard();
  const Status refused = Tokens{"app-\xFF", "jwt-1"}.store();
  ASSERT_TRUE(refused.isError());
  EXPECT_EQ(refused.error()->domain, Tokens::errorDomain);
  EXPECT_EQ(refused.error()->code, 2);
  EXPECT_EQ(defaults.valueForKey("zentuAuthToken"), std::nullopt);
  EXPECT_EQ(defaults.valueForKey("zentuAppToken"), std::nullopt);

  ASSERT_EQ(refusal({"app-1", "jwt-1"}), 0);
  EXPECT_EQ(refusal({"app-\xFF", "jwt-2"}), 2);
  EXPECT_EQ(refusal({"app-2", "jwt-\xC3"}), 1);
  EXPECT_EQ(Tokens::stored(), (Tokens{"app-1", "jwt-1"}));
}

// A crash while a new pair is stored (the process killed just before or just after the rename that
// puts the new file in place) leaves the earlier pair or the new one on disk. Before, the two
// tokens were two changes of the file, and a crash between them left the new bearer token beside
// the old app token.
TEST(Tokens, ACrashWhileThePairIsStoredLeavesOneWholePair) {
  testsupport::ScopedUserDefaults config;
  const Tokens earlier{"app-1", "jwt-1"}, next{"app-2", "jwt-2"};
  const struct {
    const char* name;
    bool afterRename;
    Tokens onDisk;
  } cases[] = {{"killed before the rename", false, earlier}, {"killed after the rename", true, next}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(earlier.store().isSuccess());
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::alarm(10);  // a child that got stuck ends all the same
      platform::internal::UserDefaultsProbes probes;
      (c.afterRename ? probes.afterRename : probes.beforeRename) = [] { ::raise(SIGKILL); };
      platform::testing::setUserDefaultsProbes(probes);
      (void)next.store();
      std::_Exit(3);  // never reached the kill
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    config.reopen();
    EXPECT_EQ(Tokens::stored(), c.onDisk);
  }
}

// A pair stored while the pair is read (a login on another thread, another process of the
// application) is read whole: never the new bearer token beside the earlier app token. Before,
// the two tokens were two reads of the store, and a pair stored between them was read half.
TEST(Tokens, APairStoredMeanwhileIsReadWhole) {
  constexpr int kPairs = 300;
  const auto pair = [](int i) { return Tokens{"app-" + std::to_string(i), "jwt-" + std::to_string(i)}; };
  // Reads until `done`; answers how many reads were not one stored pair.
  const auto mixedReads = [](const std::function<bool()>& done) {
    int mixed = 0;
    do {
      const Tokens read = Tokens::stored();
      if (read.app.rfind("app-", 0) != 0 || read.bearer != "jwt-" + read.app.substr(4)) ++mixed;
    } while (!done());
    return mixed;
  };
  const struct {
    const char* name;
    std::function<int()> storeWhileReading;  // the mixed reads seen
  } cases[] = {
      {"another thread",
       [&] {
         std::atomic<bool> stored{false};
         std::thread writer([&] {
           for (int i = 1; i <= kPairs; ++i) (void)pair(i).store();
           stored = true;
         });
         const int mixed = mixedReads([&] { return stored.load(); });
         writer.join();
         return mixed;
       }},
      {"another process",
       [&] {
         const pid_t pid = ::fork();
         if (pid == 0) {
           ::alarm(60);  // a child that got stuck ends all the same
           platform::testing::resetUserDefaults();  // its own store, as another process has
           for (int i = 1; i <= kPairs; ++i) (void)pair(i).store();
           std::_Exit(0);
         }
         EXPECT_GT(pid, 0);
         int status = 0;
         const int mixed = mixedReads([&] { return pid <= 0 || ::waitpid(pid, &status, WNOHANG) == pid; });
         EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
         return mixed;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedUserDefaults config;
    ASSERT_TRUE(pair(0).store().isSuccess());
    EXPECT_EQ(c.storeWhileReading(), 0);
    EXPECT_EQ(Tokens::stored(), pair(kPairs));
  }
}

}  // namespace
}  // namespace mobrix
