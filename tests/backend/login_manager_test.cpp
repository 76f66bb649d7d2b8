// The login manager against the loopback HTTPS backend: requests, delegate calls (on the main
// queue) and what ends up in the preference store.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mobrix/backend/internal/preference_store_testing.hpp"
#include "mobrix/backend/internal/shared_preference_manager.hpp"
#include "mobrix/backend/login_manager.hpp"
#include "mobrix/config.hpp"
#include "tests/support/event_log.hpp"
#include "tests/support/loopback_backend.hpp"
#include "tests/support/main_queue_support.hpp"
#include "tests/support/preference_store_support.hpp"
#include "tests/support/system_log_support.hpp"

namespace mobrix {
namespace {

using Json = nlohmann::json;
using testsupport::LoopbackBackend;
using testsupport::ScriptedAnswer;

// The host derived from the development auth host by the loopback backend's hostOf; answers are
// scripted on it and every request's host is checked against it.
const std::string kAuth = LoopbackBackend::hostOf(config::kAuthHostDevelopment);

// Records each delegate report as one string, with a failure's message after a colon, so a case
// can compare a single text; EventLog supplies events and allOnMainQueue for waitFor.
class RecordingDelegate : public ZentuLoginManagerDelegate, public testsupport::EventLog {
 public:
  void onLoginSuccessful() override { add("onLoginSuccessful"); }
  void onRegistrationSuccessful() override { add("onRegistrationSuccessful"); }
  void onLoginFailed(const std::string& m) override { add("onLoginFailed:" + m); }
  void onRegistrationFailed(const std::string& m) override { add("onRegistrationFailed:" + m); }
  void onUserUpdateSuccessful() override { add("onUserUpdateSuccessful"); }
  void onUserUpdateFailed(const std::string& m) override { add("onUserUpdateFailed:" + m); }
};

// The user object placed in the data of every answer built by loginAnswer.
const Json kUser = {{"id", "u1"},        {"lastName", "L"},  {"firstName", "F"}, {"permissions", Json::array()},
                    {"address", "Addr"}, {"openId", "o1"}, {"status", "ACTIVE"}};

// The HTTP status is always 200; the status under test is the body's "status" member, e.g.
// loginAnswer(401) gives {"status":401,"data":{...}} with no message, and withData false leaves
// out data.
ScriptedAnswer loginAnswer(int status, std::optional<std::string> message = std::nullopt, bool withData = true) {
  Json body = {{"status", status}};
  if (message) body["message"] = *message;
  if (withData) body["data"] = {{"token", "bearer-from-server"}, {"user", kUser}};
  return ScriptedAnswer::json(200, body);
}

// The failure text expected when a required member such as data or token is absent.
constexpr const char* kMissing = "The data couldn\xE2\x80\x99t be read because it is missing.";

// One answer to login or registration: the callback it gives and whether the tokens are stored.
struct TokenCase {
  const char* name;
  ScriptedAnswer answer;
  // Empty means any failure report is accepted, for the transport error whose message is not
  // fixed.
  std::string event;
  bool stores;
};

// The login manager is a shared instance, so SetUp installs a fresh delegate and TearDown removes
// it so no other test reports into this one.
class LoginManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    delegate_ = std::make_shared<RecordingDelegate>();
    ZentuLoginManager::shared().setDelegate(delegate_);
  }
  void TearDown() override { ZentuLoginManager::shared().setDelegate(nullptr); }

  // Runs the main queue until the count is reached, then drains what is left so a late extra
  // report still fails the exact count; each report must have run on the main queue.
  void waitFor(std::size_t events) {
    ASSERT_TRUE(queue_.runUntil([&] { return delegate_->events.size() >= events; }))
        << ::testing::PrintToString(delegate_->events);
    queue_.drain();
    EXPECT_EQ(delegate_->events.size(), events);
    EXPECT_TRUE(delegate_->allOnMainQueue);
  }

  static std::optional<std::string> stored(PreferenceKey key) {
    return SharedPreferenceManager::shared().getStringForKey(key);
  }

  // A case of a login or registration table: a store of its own, no earlier requests or
  // callbacks, and `answer` scripted on `path`.
  void startTokenCase(const TokenCase& c, const std::string& path) {
    // Each case gets its own store directory named after it, so tokens stored by an earlier case
    // cannot make the next one pass.
    testing::resetPreferenceStore(store_.dir() / c.name);
    backend_.clearRequests();
    delegate_->events.clear();
    backend_.on(kAuth, "POST", path, c.answer);
  }

  // After a successful answer the store holds the server's bearer token and the given app token;
  // after any other, neither.
  static void expectStoredTokens(bool stores, const std::string& appToken) {
    // With stores false both tokens must be absent, not merely different.
    const auto expected = [stores](std::string value) { return stores ? std::optional(value) : std::nullopt; };
    // EXPECT_TRUE instead of EXPECT_EQ keeps token values out of failure output.
    EXPECT_TRUE(stored(PreferenceKey::authToken) == expected("bearer-from-server"))
        << "stored token differs (values not printed)";
    EXPECT_TRUE(stored(PreferenceKey::appToken) == expected(appToken)) << "stored token differs (values not printed)";
  }

  testsupport::ScopedMainQueue queue_;
  LoopbackBackend backend_{LoopbackBackend::Options{{kAuth}, {}, false}};
  std::shared_ptr<RecordingDelegate> delegate_;
  testsupport::ScopedPreferenceStore store_{"mobrix-login"};
};

// A body status of 200 or 206 succeeds and stores both tokens; any other fails with the body's
// message, or an empty one, and stores nothing.
TEST_F(LoginManagerTest, Login) {
  const TokenCase cases[] = {
      {"200", loginAnswer(200, "ok"), "onLoginSuccessful", true},
      {"206 without message", loginAnswer(206), "onLoginSuccessful", true},
      {"401 with message", loginAnswer(401, "wrong uid"), "onLoginFailed:wrong uid", false},
      {"401 without message", loginAnswer(401), "onLoginFailed:", false},
      {"400 without data", loginAnswer(400, "bad", false), std::string("onLoginFailed:") + kMissing, false},
      {"undecodable", ScriptedAnswer::malformedJson(),
       "onLoginFailed:The data couldn\xE2\x80\x99t be read because it isn\xE2\x80\x99t in the correct format.", false},
      {"transport error", ScriptedAnswer::drop(), "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startTokenCase(c, "/user/login/open");
    ZentuLoginManager::shared().login("uid-42", "app-1");
    waitFor(1);
    // rfind with position 0 is a starts-with test.
    if (c.event.empty()) EXPECT_EQ(delegate_->events[0].rfind("onLoginFailed:", 0), 0u) << delegate_->events[0];
    else EXPECT_EQ(delegate_->events[0], c.event);

    // Login sends only the UID in the body and the app token in the "token" header, with no
    // Authorization header and the content type spelled "application/JSON".
    ASSERT_EQ(backend_.requestCount(), 1u);
    const auto req = *backend_.lastRequest();
    EXPECT_EQ(req.host, kAuth);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/user/login/open");
    EXPECT_EQ(req.jsonBody(), Json::parse(R"({"UID":"uid-42"})"));
    EXPECT_TRUE(req.headerValues("token") == std::vector<std::string>{"app-1"}) << "token header differs (values not printed)";
    EXPECT_TRUE(req.headerValues("Authorization").empty());
    EXPECT_EQ(req.headerValues("Content-Type"), std::vector<std::string>{"application/JSON"});

    expectStoredTokens(c.stores, "app-1");
    EXPECT_EQ(stored(PreferenceKey::userModel), std::nullopt) << "login never stores the user";
  }
}

// Tokens fed earlier survive a failed login; then a successful login without any delegate must
// still store, which is awaited by polling the store since no report arrives.
TEST_F(LoginManagerTest, FailedLoginKeepsEarlierTokensAndSuccessWithoutDelegateStores) {
  ZentuLoginManager::feedAuthToken("old-app", "old-bearer");
  backend_.on(kAuth, "POST", "/user/login/open", loginAnswer(500, "down"));
  ZentuLoginManager::shared().login("uid", "new-app");
  waitFor(1);
  EXPECT_TRUE(stored(PreferenceKey::authToken) == "old-bearer") << "stored token differs (values not printed)";
  EXPECT_TRUE(stored(PreferenceKey::appToken) == "old-app") << "stored token differs (values not printed)";

  ZentuLoginManager::shared().setDelegate(nullptr);
  backend_.on(kAuth, "POST", "/user/login/open", loginAnswer(200, "ok"));
  backend_.clearRequests();
  ZentuLoginManager::shared().login("uid", "new-app");
  ASSERT_TRUE(queue_.runUntil([&] { return stored(PreferenceKey::appToken) == "new-app"; }));
  EXPECT_TRUE(stored(PreferenceKey::authToken) == "bearer-from-server") << "stored token differs (values not printed)";
}

// A host that hands over a delegate it keeps no reference to: the login still succeeds and
// stores its tokens, its reports are lost, and the system log says so once, naming the manager
// and the report.
TEST_F(LoginManagerTest, ADelegateNobodyKeepsIsNamedOnceInTheSystemLog) {
  testsupport::CapturedSystemLog systemLog;
  // The shared_ptr is a temporary, so after this line the manager holds the only, weak, reference
  // and the delegate is gone.
  ZentuLoginManager::shared().setDelegate(std::make_shared<RecordingDelegate>());
  backend_.on(kAuth, "POST", "/user/login/open", loginAnswer(200, "ok"));
  // Two successful logins, yet the check below expects one log line, so the lost report is logged
  // only once.
  for (const std::string appToken : {"app-1", "app-2"}) {
    ZentuLoginManager::shared().login("uid", appToken);
    ASSERT_TRUE(queue_.runUntil([&] { return stored(PreferenceKey::appToken) == appToken; }));
    queue_.drain();
  }
  const auto lines = systemLog.linesWith("ZentuLoginManager");
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(systemLog.lines());
  EXPECT_EQ(lines[0].rfind("Mobrix ZentuLoginManager: the report onLoginSuccessful found no delegate and is lost: "
                           "ZentuLoginManager holds its delegate weakly",
                           0),
            0u)
      << lines[0];
}

// A token the preference store refuses (a hostile server's 9 MiB token, an app token that is not
// UTF-8) fails the login or registration, and the tokens stored before stay in effect.
TEST_F(LoginManagerTest, TokenTheStoreRefusesFailsAndKeepsTheEarlierTokens) {
  const std::string refusedBearer =
      "The bearer token of the answer was not stored: the preference store refuses a text that is not valid UTF-8 "
      "or too large for its file.";
  const std::string refusedApp =
      "The app token was not stored: the preference store refuses a text that is not valid UTF-8 or too large for "
      "its file.";
  // A successful answer whose 9 MiB token the preference store is expected to refuse.
  Json huge = {{"status", 200}, {"data", {{"token", std::string(9 * 1024 * 1024, 't')}, {"user", kUser}}}};
  struct Case {
    const char* name;
    bool registration;
    ScriptedAnswer answer;
    std::string appToken;
    std::string event;
  };
  const Case cases[] = {
      {"login, 9 MiB token", false, ScriptedAnswer::json(200, huge), "new-app", "onLoginFailed:" + refusedBearer},
      {"registration, 9 MiB token", true, ScriptedAnswer::json(200, huge), "new-app",
       "onRegistrationFailed:" + refusedBearer},
      {"login, app token not UTF-8", false, loginAnswer(200, "ok"), "app-\xFF", "onLoginFailed:" + refusedApp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    delegate_->events.clear();
    // Tokens are fed before each case so the checks below show they survived the refused one.
    ZentuLoginManager::feedAuthToken("old-app", "old-bearer");
    const std::string path = c.registration ? "/user/register/open" : "/user/login/open";
    backend_.on(kAuth, "POST", path, c.answer);
    if (c.registration) {
      ZentuLoginManager::shared().register_(RegisterUserModel("Ada", "Lovelace", "Addr", "uid"), c.appToken);
    } else {
      ZentuLoginManager::shared().login("uid", c.appToken);
    }
    waitFor(1);
    EXPECT_EQ(delegate_->events[0], c.event);
    EXPECT_TRUE(stored(PreferenceKey::authToken) == "old-bearer") << "stored token differs (values not printed)";
    EXPECT_TRUE(stored(PreferenceKey::appToken) == "old-app") << "stored token differs (values not printed)";
  }
}

// Unlike login, registration succeeds only on body status 200: 206 fails with its message, and a
// 200 answer without a token fails with the missing-data text.
TEST_F(LoginManagerTest, Registration) {
  const TokenCase cases[] = {
      {"200", loginAnswer(200, "ok"), "onRegistrationSuccessful", true},
      {"206 fails", loginAnswer(206, "partial"), "onRegistrationFailed:partial", false},
      {"206 without message", loginAnswer(206), "onRegistrationFailed:", false},
      {"no token", ScriptedAnswer::json(200, {{"status", 200}, {"data", {{"user", kUser}}}}),
       std::string("onRegistrationFailed:") + kMissing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startTokenCase(c, "/user/register/open");
    ZentuLoginManager::shared().register_(RegisterUserModel("Ada", "Lovelace", "12 Engine St", "uid-7"), "app-2");
    waitFor(1);
    EXPECT_EQ(delegate_->events[0], c.event);
    const auto req = *backend_.lastRequest();
    EXPECT_EQ(req.path, "/user/register/open");
    // Registration sends all four given fields plus UID in the body, the app token in the header
    // and no Authorization header.
    EXPECT_EQ(req.jsonBody(),
              Json::parse(R"({"firstName":"Ada","lastName":"Lovelace","address":"12 Engine St","UID":"uid-7"})"));
    EXPECT_TRUE(req.headerValues("token") == std::vector<std::string>{"app-2"}) << "token header differs (values not printed)";
    EXPECT_TRUE(req.headerValues("Authorization").empty());
    expectStoredTokens(c.stores, "app-2");
  }
}

// The update sends the tokens passed in, not those stored, writes absent members as explicit null
// rather than leaving them out, and leaves the stored tokens untouched whatever the answer.
TEST_F(LoginManagerTest, UserUpdateSendsGivenTokensAndNulls) {
  ZentuLoginManager::feedAuthToken("stored-app", "stored-bearer");
  struct Case {
    const char* name;
    UpdateUserModel user;
    Json body;
    ScriptedAnswer answer;
    std::string event;
  };
  const Case cases[] = {
      {"all absent", UpdateUserModel(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
       Json::parse(R"({"firstName":null,"lastName":null,"address":null,"phone":null,"email":null})"),
       loginAnswer(200, "ok"), "onUserUpdateSuccessful"},
      {"some given", UpdateUserModel("Ada", std::nullopt, "Addr", "a@b.c", "+1"),
       Json::parse(R"({"firstName":"Ada","lastName":null,"address":"Addr","phone":"+1","email":"a@b.c"})"),
       loginAnswer(206, "partial"), "onUserUpdateFailed:partial"},
      {"transport error", UpdateUserModel(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
       Json::parse(R"({"firstName":null,"lastName":null,"address":null,"phone":null,"email":null})"),
       ScriptedAnswer::drop(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend_.clearRequests();
    delegate_->events.clear();
    backend_.on(kAuth, "POST", "/user/update", c.answer);
    ZentuLoginManager::shared().updateUser(c.user, "given-app", "given-bearer");
    // The report is not given during the call; it comes later, on the main queue.
    EXPECT_TRUE(delegate_->events.empty()) << "reports come later, on the main queue";
    waitFor(1);
    if (c.event.empty()) EXPECT_EQ(delegate_->events[0].rfind("onUserUpdateFailed:", 0), 0u);
    else EXPECT_EQ(delegate_->events[0], c.event);
    const auto req = *backend_.lastRequest();
    EXPECT_EQ(req.host, kAuth);
    EXPECT_EQ(req.path, "/user/update");
    EXPECT_EQ(req.jsonBody(), c.body);
    EXPECT_TRUE(req.headerValues("token") == std::vector<std::string>{"given-app"}) << "token header differs (values not printed)";
    // The given bearer token is sent with the "Bearer " prefix.
    EXPECT_TRUE(req.headerValues("Authorization") == std::vector<std::string>{"Bearer given-bearer"}) << "Authorization header differs (values not printed)";
    EXPECT_EQ(req.headerValues("Content-Type"), std::vector<std::string>{"application/JSON"});
    EXPECT_TRUE(stored(PreferenceKey::authToken) == "stored-bearer") << "stored token differs (values not printed)";
    EXPECT_TRUE(stored(PreferenceKey::appToken) == "stored-app") << "stored token differs (values not printed)";
  }
}

// A body that cannot be encoded fails the login before any request is sent, and the report still
// arrives later on the main queue, not during the call.
TEST_F(LoginManagerTest, RefusedBodyReportsOnTheMainQueueAndSendsNothing) {
  // A UID that is not valid UTF-8 cannot be written as JSON.
  ZentuLoginManager::shared().login(std::string("\xff\xfe"), "app");
  EXPECT_TRUE(delegate_->events.empty());
  waitFor(1);
  EXPECT_EQ(delegate_->events[0].rfind("onLoginFailed:", 0), 0u);
  EXPECT_EQ(backend_.requestCount(), 0u);
}

TEST_F(LoginManagerTest, FeedTokensAndUser) {
  // Empty tokens are stored as empty texts, present rather than absent.
  ZentuLoginManager::feedAuthToken("", "");
  EXPECT_TRUE(stored(PreferenceKey::authToken) == "") << "stored token differs (values not printed)";
  EXPECT_TRUE(stored(PreferenceKey::appToken) == "") << "stored token differs (values not printed)";
  ZentuLoginManager::feedAuthToken("app-9", "bearer-9");
  EXPECT_TRUE(SharedPreferenceManager::shared().getAuthToken() == "bearer-9") << "stored token differs (values not printed)";
  EXPECT_TRUE(SharedPreferenceManager::shared().getAppToken() == "app-9") << "stored token differs (values not printed)";

  // The user decoded here lacks lastName, so the stored copy must come back with lastName still
  // absent; feeding needs no request.
  const auto user = ZentuUser::fromJson(Json::parse(R"({"id":"u1","firstName":"Ada","statusType":"ACTIVE"})"));
  ZentuLoginManager::feedUserData(user);
  auto loaded = SharedPreferenceManager::shared().getObject<ZentuUser>(keyString(PreferenceKey::userModel));
  ASSERT_TRUE(loaded.isObject());
  EXPECT_EQ(loaded.value()->id(), "u1");
  EXPECT_EQ(loaded.value()->firstName(), "Ada");
  EXPECT_EQ(loaded.value()->statusType(), "ACTIVE");
  EXPECT_FALSE(loaded.value()->lastName().has_value());
  EXPECT_EQ(backend_.requestCount(), 0u);
}

}  // namespace
}  // namespace mobrix
