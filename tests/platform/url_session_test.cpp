#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "mobrix/platform/internal/url_session_testing.hpp"
#include "mobrix/platform/url_session.hpp"
#include "tests/support/loopback_backend.hpp"
#include "tests/support/main_queue_support.hpp"

using namespace std::chrono_literals;
using mobrix::platform::HeaderList;
using mobrix::platform::kUrlErrorDomain;
using mobrix::platform::UrlRequest;
using mobrix::platform::UrlResult;
using mobrix::platform::UrlSession;
using mobrix::testsupport::LoopbackBackend;
using mobrix::testsupport::ScopedMainQueue;
using mobrix::testsupport::ScriptedAnswer;
namespace seam = mobrix::platform::testing;

namespace {

constexpr const char* kHost = "api.loopback.example";
constexpr const char* kOtherHost = "elsewhere.loopback.example";

class UrlSessionTest : public ::testing::Test {
 protected:
  LoopbackBackend::Options options() {
    LoopbackBackend::Options o;
    o.hosts = {kHost, kOtherHost};
    return o;
  }

  // Sends one request and runs the main queue until its completion ran; counts the calls.
  UrlResult load(UrlRequest request) {
    std::vector<UrlResult> results;
    bool onMain = false;
    UrlSession::shared().dataTask(std::move(request), [&](UrlResult r) {
      onMain = mobrix::testsupport::onMainQueue();
      results.push_back(std::move(r));
    });
    EXPECT_TRUE(queue.runUntil([&] { return !results.empty(); }));
    queue.drain();
    EXPECT_EQ(results.size(), 1u);
    EXPECT_TRUE(onMain);
    return results.empty() ? UrlResult{} : results.front();
  }

  static UrlRequest get(std::string path) {
    UrlRequest r;
    r.url = std::string("https://") + kHost + path;
    return r;
  }

  ScopedMainQueue queue;
};

TEST_F(UrlSessionTest, SendsHeadersExactlyAsGivenAndDeliversTheAnswer) {
  LoopbackBackend backend(options());
  auto answer = ScriptedAnswer::json(200, {{"ok", true}});
  answer.headers = {{"X-Reply", "one"}, {"X-Reply", "two"}};
  backend.on("GET", "/things", answer);

  UrlRequest request = get("/things?first=10&skip=20");
  request.headers = {{"Content-Type", "application/JSON"}, {"X-Multi", "a"}, {"Content-Type", "text/plain"},
                     {"X-Multi", "b"}};
  UrlResult result = load(request);

  ASSERT_TRUE(result.response) << result.error->localizedDescription();
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.response->status, 200);
  EXPECT_EQ(result.response->body, std::optional<std::string>("{\"ok\":true}"));
  std::vector<std::string> replies;
  for (const auto& [name, value] : result.response->headers)
    if (name == "X-Reply") replies.push_back(value);
  EXPECT_EQ(replies, (std::vector<std::string>{"one", "two"}));

  auto sent = backend.lastRequest();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->method, "GET");
  EXPECT_EQ(sent->path, "/things");
  EXPECT_EQ(sent->query, "first=10&skip=20");
  EXPECT_EQ(sent->headerValues("Content-Type"), (std::vector<std::string>{"application/JSON", "text/plain"}));
  EXPECT_EQ(sent->headerValues("X-Multi"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(sent->headerValues("Accept").empty());
  EXPECT_TRUE(sent->headerValues("Expect").empty());
  EXPECT_TRUE(sent->body.empty());
}

TEST_F(UrlSessionTest, RequestHeadIsExactlyTheGivenHeadersPlusHostAndLength) {
  mobrix::testsupport::RawTlsCapture capture(kHost);
  UrlRequest request = get("/raw?x=1");
  request.method = "POST";
  request.body = "{}";
  request.headers = {{"Content-Type", "application/JSON"}, {"token", ""}, {"Blank", "  "},
                     {"Content-Type", "application/JSON"}, {"Authorization", "Bearer "}};
  UrlResult result = load(request);
  ASSERT_TRUE(result.response);
  ASSERT_EQ(capture.heads().size(), 1u);
  const std::string expected =
      "POST /raw?x=1 HTTP/1.1\r\n"
      "Host: api.loopback.example\r\n"
      "Content-Type: application/JSON\r\n"
      "token:\r\n"
      "Blank:\r\n"
      "Content-Type: application/JSON\r\n"
      "Authorization: Bearer \r\n"
      "Content-Length: 2";
  EXPECT_EQ(capture.heads().front(), expected);
}

TEST_F(UrlSessionTest, PostsLargeBodiesWithoutExpectOrFormContentType) {
  LoopbackBackend backend(options());
  backend.on("POST", "/upload", ScriptedAnswer::json(200, {{"status", 200}}));
  UrlRequest request = get("/upload");
  request.method = "POST";
  request.body = std::string(1536 * 1024, 'x');
  UrlResult result = load(request);
  ASSERT_TRUE(result.response);
  auto sent = backend.lastRequest();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->method, "POST");
  EXPECT_EQ(sent->body.size(), 1536u * 1024u);
  EXPECT_TRUE(sent->headerValues("Expect").empty());
  EXPECT_TRUE(sent->headerValues("Content-Type").empty());
}

TEST_F(UrlSessionTest, NoContentGivesAnEmptyBody) {
  LoopbackBackend backend(options());
  backend.on("GET", "/nothing", ScriptedAnswer::empty(204));
  UrlResult result = load(get("/nothing"));
  ASSERT_TRUE(result.response);
  EXPECT_EQ(result.response->status, 204);
  EXPECT_EQ(result.response->body, std::optional<std::string>(""));
}

TEST_F(UrlSessionTest, RefusesUnsafeRequestsWithoutSendingAndCompletesOnTheMainQueue) {
  LoopbackBackend backend(options());
  struct Case {
    const char* what;
    UrlRequest request;
    long long code;
  };
  auto withHeader = [](std::string name, std::string value) {
    UrlRequest r = get("/x");
    r.headers = {{std::move(name), std::move(value)}};
    return r;
  };
  UrlRequest plainHttp = get("/x");
  plainHttp.url = std::string("http://") + kHost + "/x";
  UrlRequest badMethod = get("/x");
  badMethod.method = "GET /y HTTP/1.1\r\n";
  const std::vector<Case> cases = {
      {"http scheme", plainHttp, mobrix::platform::kUrlErrorUnsupportedScheme},
      {"value with CR LF", withHeader("token", "a\r\nInjected: yes"), mobrix::platform::kUrlErrorBadHeader},
      {"value with LF", withHeader("token", "a\nb"), mobrix::platform::kUrlErrorBadHeader},
      {"value with NUL", withHeader("token", std::string("a\0b", 3)), mobrix::platform::kUrlErrorBadHeader},
      {"name with colon", withHeader("token: x", "y"), mobrix::platform::kUrlErrorBadHeader},
      {"empty name", withHeader("", "y"), mobrix::platform::kUrlErrorBadHeader},
      {"bad method", badMethod, mobrix::platform::kUrlErrorBadHeader},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool called = false;
    UrlSession::shared().dataTask(c.request, [&](UrlResult) { called = true; });
    EXPECT_FALSE(called);  // never before dataTask returns
    UrlResult result = load(c.request);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->domain, kUrlErrorDomain);
    EXPECT_EQ(result.error->code, c.code);
    EXPECT_TRUE(queue.runUntil([&] { return called; }));
  }
  EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(UrlSessionTest, TransportFailuresArriveAsErrors) {
  LoopbackBackend backend(options());
  backend.on("GET", "/drop", ScriptedAnswer::drop());
  auto truncated = ScriptedAnswer::text(200, std::string(4000, 'y'));
  truncated.truncateBody = true;
  backend.on("GET", "/truncated", truncated);

  UrlResult dropped = load(get("/drop"));
  ASSERT_TRUE(dropped.error);
  EXPECT_FALSE(dropped.response);
  EXPECT_EQ(dropped.error->domain, kUrlErrorDomain);
  EXPECT_TRUE(dropped.error->code == 52 || dropped.error->code == 56) << dropped.error->code;

  UrlResult partial = load(get("/truncated"));
  ASSERT_TRUE(partial.error);
  EXPECT_FALSE(partial.response);
  EXPECT_EQ(partial.error->code, 18);  // CURLE_PARTIAL_FILE

  seam::mapHostToLoopback(kHost, LoopbackBackend::unusedPort());
  UrlResult refused = load(get("/anything"));
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->domain, kUrlErrorDomain);
  EXPECT_EQ(refused.error->code, 7);  // CURLE_COULDNT_CONNECT
  EXPECT_TRUE(refused.error->description && !refused.error->description->empty());
}

TEST_F(UrlSessionTest, ShortTimeoutThroughTheSeam) {
  LoopbackBackend backend(options());
  auto slow = ScriptedAnswer::json(200, {{"late", true}});
  slow.delay = 60s;  // cut short when the backend is torn down
  backend.on("GET", "/slow", slow);
  seam::setTimeoutOverride(200ms);
  UrlResult result = load(get("/slow"));
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->domain, kUrlErrorDomain);
  EXPECT_EQ(result.error->code, 28);  // CURLE_OPERATION_TIMEDOUT
}

TEST_F(UrlSessionTest, RefusesACertificateFromAnUntrustedAuthority) {
  LoopbackBackend::Options o;
  o.hosts = {kHost};
  o.foreignCaHosts = {kOtherHost};
  LoopbackBackend backend(o);
  backend.on("GET", "/x", ScriptedAnswer::json(200, {{"ok", true}}));

  UrlRequest request = get("/x");
  request.url = std::string("https://") + kOtherHost + "/x";
  UrlResult foreign = load(request);
  ASSERT_TRUE(foreign.error);
  EXPECT_EQ(foreign.error->code, 60);  // CURLE_PEER_FAILED_VERIFICATION
  EXPECT_EQ(backend.requestCount(), 0u);

  UrlResult trusted = load(get("/x"));  // the same session still reaches the trusted host
  ASSERT_TRUE(trusted.response);
  EXPECT_EQ(trusted.response->status, 200);
}

TEST_F(UrlSessionTest, DoesNotFollowRedirects) {
  LoopbackBackend backend(options());
  backend.on(kHost, "GET", "/moved", ScriptedAnswer::redirect(std::string("https://") + kOtherHost + "/target"));
  backend.on(kOtherHost, "GET", "/target", ScriptedAnswer::json(200, {{"followed", true}}));
  UrlRequest request = get("/moved");
  request.headers = {{"Authorization", "Bearer secret"}};
  UrlResult result = load(request);
  ASSERT_TRUE(result.response);
  EXPECT_EQ(result.response->status, 302);
  EXPECT_EQ(backend.requestsTo("/target").size(), 0u);
  EXPECT_EQ(backend.requestCount(), 1u);
}

TEST_F(UrlSessionTest, BodyCapFailsLargerAnswers) {
  LoopbackBackend backend(options());
  backend.on("GET", "/at-cap", ScriptedAnswer::text(200, std::string(1000, 'a')));
  backend.on("GET", "/over-cap", ScriptedAnswer::text(200, std::string(1001, 'a')));
  backend.onRequest("GET", "/streamed", [](const auto&) { return ScriptedAnswer::text(200, std::string(50000, 'b')); });
  seam::setBodyCap(1000);

  UrlResult atCap = load(get("/at-cap"));
  ASSERT_TRUE(atCap.response);
  EXPECT_EQ(atCap.response->body->size(), 1000u);

  for (const char* path : {"/over-cap", "/streamed"}) {
    SCOPED_TRACE(path);
    UrlResult over = load(get(path));
    ASSERT_TRUE(over.error);
    EXPECT_FALSE(over.response);
    EXPECT_EQ(over.error->code, mobrix::platform::kUrlErrorBodyTooLarge);
  }
}

TEST_F(UrlSessionTest, ConcurrentSubmissionsEachCompleteOnce) {
  LoopbackBackend backend(options());
  backend.onRequest("GET", "/echo", [](const mobrix::testsupport::RecordedRequest& r) {
    return ScriptedAnswer::text(200, r.query);
  });
  constexpr int kThreads = 4, kPerThread = 8;
  std::vector<int> calls(kThreads * kPerThread, 0);
  std::atomic<int> wrongBody{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const int n = t * kPerThread + i;
        UrlSession::shared().dataTask(get("/echo?n=" + std::to_string(n)), [&, n](UrlResult r) {
          EXPECT_TRUE(mobrix::testsupport::onMainQueue());
          ++calls[static_cast<size_t>(n)];
          if (!r.response || r.response->body != "n=" + std::to_string(n)) ++wrongBody;
        });
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(queue.runUntil([&] { return std::all_of(calls.begin(), calls.end(), [](int c) { return c > 0; }); }));
  queue.drain();
  EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](int c) { return c == 1; }));
  EXPECT_EQ(wrongBody.load(), 0);
}

}  // namespace
