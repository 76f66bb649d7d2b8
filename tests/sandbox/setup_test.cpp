// How a host reaches the sandbox: listeners named "localhost" on the ports given (a taken port
// fails clearly), its CA trusted through SSL_CERT_FILE alone, and the ports read back from the
// SDK's build settings; beside an SDK built for other hosts it refuses to start.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "mobrix/backend/internal/session_service.hpp"
#include "mobrix/sandbox/sandbox.hpp"
#include "tests/support/main_queue_support.hpp"
#include "tests/support/sandbox_support.hpp"
#include "tests/support/scoped_environment.hpp"

namespace mobrix {
namespace {

using sandbox::Backend;
using sandbox::LoopbackBackend;
using sandbox::Sandbox;

TEST(SandboxSetup, AHostReachesItByPortAndTrustsItThroughSslCertFile) {
  testsupport::ScopedMainQueue queue;
  Sandbox sandbox(testsupport::sandboxOnFreePorts());
  // No test hook: the URL names the listener's port, trust is the OpenSSL environment.
  testsupport::ScopedEnvironment trust("SSL_CERT_FILE", sandbox.caBundlePath());
  std::optional<Response<ResponseBytes>> answer;
  SessionService::shared().request(sandbox.origin(Backend::authentication) + "/user/login/open",
                                   nlohmann::json{{"UID", sandbox.fixture().user.uid}}, RequestMethod::post,
                                   RequestHeaders{{"token", "app"}}, [&](Response<ResponseBytes> r) { answer = r; });
  ASSERT_TRUE(queue.runUntil([&] { return answer.has_value(); }));
  ASSERT_TRUE(answer->isObject()) << answer->error()->localizedDescription();
  const auto body = nlohmann::json::parse(*answer->value());
  EXPECT_EQ(body["status"], 200);
  EXPECT_EQ(body["data"]["token"], sandbox.fixture().user.bearerToken);
  EXPECT_EQ(sandbox.backend().lastRequest()->host, "authentication");
}

TEST(SandboxSetup, ATakenPortFailsAndNamesIt) {
  Sandbox first(testsupport::sandboxOnFreePorts());
  const int taken = first.port(Backend::payments);
  try {
    Sandbox second(testsupport::sandboxOnFreePorts({{Backend::payments, taken}}));
    FAIL() << "a second sandbox listened on a taken port";
  } catch (const sandbox::SandboxError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("127.0.0.1:" + std::to_string(taken)), std::string::npos) << what;
    EXPECT_NE(what.find("payments"), std::string::npos) << what;
    EXPECT_NE(what.find("taken"), std::string::npos) << what;
  }
}

// This build keeps the placeholder hosts: a host's sandbox would never be reached, so it does not
// start, and says how to build the SDK for it. Given ports do not change that.
TEST(SandboxSetup, BesideAnSdkBuiltForOtherHostsItRefusesToStartAndSaysHowToBuildForIt) {
  Sandbox::Options withPorts;
  withPorts.ports = {{Backend::graphql, 0}};
  for (const Sandbox::Options& options : {Sandbox::Options{}, withPorts}) {
    try {
      Sandbox sandbox(options);
      FAIL() << "a sandbox started that the SDK never reaches";
    } catch (const sandbox::SandboxError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("not built for the sandbox"), std::string::npos) << what;
      EXPECT_NE(what.find("graphql requests to https://graphql.mobrix.example,"), std::string::npos) << what;
      EXPECT_NE(what.find("-DMOBRIX_SANDBOX_PORT_BASE=<port>"), std::string::npos) << what;
    }
  }
  EXPECT_THROW(Sandbox{}, sandbox::SandboxError);
}

TEST(SandboxSetup, PortsComeFromTheBuildSettingsOnlyWhenTheyNameLocalhost) {
  // This build keeps the placeholder hosts, so no backend is expected on this machine.
  EXPECT_TRUE(Sandbox::configuredPorts().empty());
  struct Case {
    const char* url;
    std::optional<int> port;
  };
  for (const Case& c : {Case{"https://localhost:28441", 28441}, Case{"https://auth.mobrix.example", 443},
                        Case{"https://u@localhost:8443/x?y=1", 8443}, Case{"https://localhost:0", std::nullopt},
                        Case{"https://localhost:65536", std::nullopt}, Case{"https://localhost:12ab", std::nullopt}}) {
    EXPECT_EQ(LoopbackBackend::portOf(c.url), c.port) << c.url;
  }
  EXPECT_EQ(LoopbackBackend::hostOf("https://LocalHost:28441/v2"), "localhost");
}

}  // namespace
}  // namespace mobrix
