// The token pair of the REST requests: its headers and its place in the preference store.
#include "mobrix/backend/internal/tokens.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace mobrix
