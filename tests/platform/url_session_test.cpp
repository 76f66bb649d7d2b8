/*
 * Tests for UrlSession::shared().dataTask against a LoopbackBackend, which serves scripted answers
 * for test host names over TLS and records each request that arrives. Seams in the testing
 * namespace remap a host to a port, shorten the timeout and cap the body size. Each test sends
 * requests through the fixture's load(), which runs the main queue until the completion comes. It
 * then checks that the completion ran exactly once and on the main queue. The checks cover headers
 * sent exactly as given, refusal of unsafe requests before anything is sent, transport and
 * certificate failures, same-origin-only redirects, the body cap and concurrent submission.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "mobrix/config.hpp"
#include "mobrix/platform/internal/url_session_testing.hpp"
#include "mobrix/platform/url_session.hpp"
#include "tests/support/loopback_backend.hpp"
#include "tests/support/main_queue_support.hpp"
#include "tests/support/scoped_environment.hpp"

using namespace std::chrono_literals;
using mobrix::platform::HeaderList;
using mobrix::platform::kUrlErrorDomain;
using mobrix::platform::UrlRequest;
using mobrix::platform::UrlResponse;
using mobrix::platform::UrlSession;
using mobrix::testsupport::LoopbackBackend;
using mobrix::testsupport::ScopedMainQueue;
using mobrix::testsupport::ScriptedAnswer;
namespace seam = mobrix::platform::testing;

namespace {

using Outcome = mobrix::Response<UrlResponse>;

constexpr const char* kHost = "api.loopback.example";
constexpr const char* kOtherHost = "elsewhere.loopback.example";

class UrlSessionTest : public ::testing::Test {
 protected:
  // Serves both test hosts; tests that need other certificate or hook setups build their own
  // Options.
  LoopbackBackend::Options options() {
    LoopbackBackend::Options o;
    o.hosts = {kHost, kOtherHost};
    return o;
  }

  // Sends one request and runs the main queue until its completion ran; counts the calls.
  Outcome load(UrlRequest request) {
    std::vector<Outcome> results;
    bool onMain = false;
    UrlSession::shared().dataTask(std::move(request), [&](Outcome r) {
      onMain = mobrix::testsupport::onMainQueue();
      results.push_back(std::move(r));
    });
    // runUntil waits for the first completion, then drain runs anything queued after it, so a
    // second call of the completion would show in results.size().
    EXPECT_TRUE(queue.runUntil([&] { return !results.empty(); }));
    queue.drain();
    EXPECT_EQ(results.size(), 1u);
    EXPECT_TRUE(onMain);
    // If no completion came, the expectations above have already failed the test. An error Outcome
    // is returned so callers never read an empty vector.
    return results.empty() ? Outcome::error(mobrix::Error("no completion", 0)) : results.front();
  }

  // Sets only the URL; every other field keeps its UrlRequest default, which these tests use as a
  // GET with no headers or body.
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
  // Both answer headers with the same name must reach the caller, in order.
  answer.headers = {{"X-Reply", "one"}, {"X-Reply", "two"}};
  backend.on("GET", "/things", answer);

  UrlRequest request = get("/things?first=10&skip=20");
  // Repeated names, mixed-case values and interleaved order must all be sent exactly as given,
  // with nothing merged or reordered.
  request.headers = {{"Content-Type", "application/JSON"}, {"X-Multi", "a"}, {"Content-Type", "text/plain"},
                     {"X-Multi", "b"}};
  Outcome result = load(request);

  ASSERT_TRUE(result.value()) << result.error()->localizedDescription();
  EXPECT_FALSE(result.error());
  EXPECT_EQ(result.value()->status, 200);
  EXPECT_EQ(result.value()->body, std::optional<std::string>("{\"ok\":true}"));
  std::vector<std::string> replies;
  for (const auto& [name, value] : result.value()->headers)
    if (name == "X-Reply") replies.push_back(value);
  EXPECT_EQ(replies, (std::vector<std::string>{"one", "two"}));

  // The backend records path and query separately, so the URL's query string is checked on its
  // own.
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

TEST_F(UrlSessionTest, RequestHeadIsExactlyTheGivenHeadersPlusHostAgentAndLength) {
  // Captures the raw request head sent to kHost, so the test can compare it as exact text.
  mobrix::testsupport::RawTlsCapture capture(kHost);
  UrlRequest request = get("/raw?x=1");
  request.method = "POST";
  request.body = "{}";
  // As the expected head shows, an empty or all-blank value is sent as the name and colon with
  // nothing after. The value "Bearer " keeps its trailing space.
  request.headers = {{"Content-Type", "application/JSON"}, {"token", ""}, {"Blank", "  "},
                     {"Content-Type", "application/JSON"}, {"Authorization", "Bearer "}};
  Outcome result = load(request);
  ASSERT_TRUE(result.value());
  ASSERT_EQ(capture.heads().size(), 1u);
  // The request line comes first, then Host and User-Agent, then the caller's headers in order
  // with the duplicate kept, then Content-Length for the 2-byte body "{}". The captured head
  // carries no final CRLF.
  const std::string expected =
      "POST /raw?x=1 HTTP/1.1\r\n"
      "Host: api.loopback.example\r\n"
      "User-Agent: Mobrix/" + std::string(mobrix::config::kVersionString) + "\r\n"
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
  // 1536 × 1024 = 1572864 bytes. The POST must go out without an Expect header and without any
  // Content-Type the caller did not give.
  request.body = std::string(1536 * 1024, 'x');
  Outcome result = load(request);
  ASSERT_TRUE(result.value());
  auto sent = backend.lastRequest();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->method, "POST");
  EXPECT_EQ(sent->body.size(), 1536u * 1024u);
  EXPECT_TRUE(sent->headerValues("Expect").empty());
  EXPECT_TRUE(sent->headerValues("Content-Type").empty());
}

TEST_F(UrlSessionTest, NoContentGivesAnEmptyBody) {
  LoopbackBackend backend(options());
  // A 204 answer gives an empty string as body, not std::nullopt.
  backend.on("GET", "/nothing", ScriptedAnswer::empty(204));
  Outcome result = load(get("/nothing"));
  ASSERT_TRUE(result.value());
  EXPECT_EQ(result.value()->status, 204);
  EXPECT_EQ(result.value()->body, std::optional<std::string>(""));
}

TEST_F(UrlSessionTest, RefusesUnsafeRequestsWithoutSendingAndCompletesOnTheMainQueue) {
  LoopbackBackend backend(options());
  struct Case {
    const char* what;
    UrlRequest request;
    long long code;
  };
  // Builds a GET to /x that carries just the one given header.
  auto withHeader = [](std::string name, std::string value) {
    UrlRequest r = get("/x");
    r.headers = {{std::move(name), std::move(value)}};
    return r;
  };
  UrlRequest plainHttp = get("/x");
  plainHttp.url = std::string("http://") + kHost + "/x";
  UrlRequest badMethod = get("/x");
  // A method holding a space and CRLF would write its own request line; it is refused as a bad
  // header.
  badMethod.method = "GET /y HTTP/1.1\r\n";
  const std::vector<Case> cases = {
      {"http scheme", plainHttp, mobrix::platform::kUrlErrorUnsupportedScheme},
      {"value with CR LF", withHeader("token", "a\r\nInjected: yes"), mobrix::platform::kUrlErrorBadHeader},
      {"value with LF", withHeader("token", "a\nb"), mobrix::platform::kUrlErrorBadHeader},
      {"value with NUL", withHeader("token", std::string("a\0b", 3)), mobrix::platform::kUrlErrorBadHeader},
      {"name with colon", withHeader("token: x", "y"), mobrix::platform::kUrlErrorBadHeader},
      {"empty name", withHeader("", "y"), mobrix::platform::kUrlErrorBadHeader},
      {"bad method", badMethod, mobrix::platform::kUrlErrorBadHeader},
      {"value with SOH", withHeader("token", "a\x01b"), mobrix::platform::kUrlErrorBadHeader},
      {"value with ESC", withHeader("token", "a\x1b[2Jb"), mobrix::platform::kUrlErrorBadHeader},
      {"value with unit separator", withHeader("token", "a\x1f"), mobrix::platform::kUrlErrorBadHeader},
      {"value with DEL", withHeader("token", "a\x7f"), mobrix::platform::kUrlErrorBadHeader},
      {"head too large", withHeader("token", std::string(300 * 1024, 'a')), mobrix::platform::kUrlErrorBadHeader},
  };
  // Each unsafe request is sent twice. The first time, the flag shows the completion does not run
  // inside dataTask; the second time, load() checks the error. The last runUntil then waits for
  // the flagged completion.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool called = false;
    UrlSession::shared().dataTask(c.request, [&](Outcome) { called = true; });
    EXPECT_FALSE(called);  // never before dataTask returns
    Outcome result = load(c.request);
    ASSERT_TRUE(result.error());
    EXPECT_EQ(result.error()->domain, kUrlErrorDomain);
    EXPECT_EQ(result.error()->code, c.code);
    EXPECT_TRUE(queue.runUntil([&] { return called; }));
  }
  // None of the refused requests reached the backend.
  EXPECT_EQ(backend.requestCount(), 0u);
  // A header too large says so, instead of the transport's "Out of memory".
  Outcome large = load(withHeader("token", std::string(300 * 1024, 'a')));
  ASSERT_TRUE(large.error());
  EXPECT_NE(large.error()->localizedDescription().find("headers are larger than"), std::string::npos)
      << large.error()->localizedDescription();
  // Tab is the one control character a field value may hold.
  backend.on("GET", "/x", ScriptedAnswer::json(200, {{"ok", true}}));
  Outcome tab = load(withHeader("X-Tabbed", "a\tb"));
  ASSERT_TRUE(tab.value());
  // The tab reaches the server unchanged inside the value.
  EXPECT_EQ(backend.lastRequest()->headerValues("X-Tabbed"), std::vector<std::string>{"a\tb"});
}

TEST_F(UrlSessionTest, TransportFailuresArriveAsErrors) {
  LoopbackBackend backend(options());
  backend.on("GET", "/drop", ScriptedAnswer::drop());
  auto truncated = ScriptedAnswer::text(200, std::string(4000, 'y'));
  // With truncateBody the body is cut short, and the transport reports an incomplete transfer.
  truncated.truncateBody = true;
  backend.on("GET", "/truncated", truncated);

  Outcome dropped = load(get("/drop"));
  ASSERT_TRUE(dropped.error());
  EXPECT_FALSE(dropped.value());
  EXPECT_EQ(dropped.error()->domain, kUrlErrorDomain);
  // Either of these two codes is accepted.
  EXPECT_TRUE(dropped.error()->code == 52 || dropped.error()->code == 56) << dropped.error()->code;

  Outcome partial = load(get("/truncated"));
  ASSERT_TRUE(partial.error());
  EXPECT_FALSE(partial.value());
  EXPECT_EQ(partial.error()->code, 18);  // CURLE_PARTIAL_FILE

  // Points kHost at a loopback port where nothing listens, so the connection is refused. The error
  // must also carry a non-empty description.
  seam::mapHostToLoopback(kHost, LoopbackBackend::unusedPort());
  Outcome refused = load(get("/anything"));
  ASSERT_TRUE(refused.error());
  EXPECT_EQ(refused.error()->domain, kUrlErrorDomain);
  EXPECT_EQ(refused.error()->code, 7);  // CURLE_COULDNT_CONNECT
  EXPECT_TRUE(refused.error()->description && !refused.error()->description->empty());
}

TEST_F(UrlSessionTest, ShortTimeoutThroughTheSeam) {
  LoopbackBackend backend(options());
  auto slow = ScriptedAnswer::json(200, {{"late", true}});
  slow.delay = 60s;  // cut short when the backend is torn down
  backend.on("GET", "/slow", slow);
  // 200 ms replaces the session's usual timeout, so the 60 s delay ends in a timeout long before
  // the answer.
  seam::setTimeoutOverride(200ms);
  Outcome result = load(get("/slow"));
  ASSERT_TRUE(result.error());
  EXPECT_EQ(result.error()->domain, kUrlErrorDomain);
  EXPECT_EQ(result.error()->code, 28);  // CURLE_OPERATION_TIMEDOUT
}

TEST_F(UrlSessionTest, RefusesACertificateFromAnUntrustedAuthority) {
  LoopbackBackend::Options o;
  o.hosts = {kHost};
  // kOtherHost presents a certificate from an authority the session does not trust. requestCount 0
  // shows the connection failed before any request was read.
  o.foreignCaHosts = {kOtherHost};
  LoopbackBackend backend(o);
  backend.on("GET", "/x", ScriptedAnswer::json(200, {{"ok", true}}));

  UrlRequest request = get("/x");
  request.url = std::string("https://") + kOtherHost + "/x";
  Outcome foreign = load(request);
  ASSERT_TRUE(foreign.error());
  EXPECT_EQ(foreign.error()->code, 60);  // CURLE_PEER_FAILED_VERIFICATION
  EXPECT_EQ(backend.requestCount(), 0u);

  Outcome trusted = load(get("/x"));  // the same session still reaches the trusted host
  ASSERT_TRUE(trusted.value());
  EXPECT_EQ(trusted.value()->status, 200);
}

// A redirect to the request's own origin is followed with every header of the request; one to
// any other origin (host, port or scheme) is handed over as the 3xx answer it is, so tokens in
// custom headers never travel elsewhere.
TEST_F(UrlSessionTest, FollowsSameOriginRedirectsWithTheirHeadersAndNoOthers) {
  LoopbackBackend backend(options());
  const std::string self = std::string("https://") + kHost;
  // This form of on() ties the route to one host, so only requests to kHost match these paths.
  backend.on(kHost, "GET", "/relative", ScriptedAnswer::redirect("/target?from=relative"));
  backend.on(kHost, "GET", "/absolute", ScriptedAnswer::redirect(self + "/target?from=absolute", 301));
  backend.on(kHost, "POST", "/keep-post", ScriptedAnswer::redirect("/target", 307));
  backend.on(kHost, "POST", "/see-other", ScriptedAnswer::redirect("/target", 303));
  backend.on(kHost, "GET", "/other-host", ScriptedAnswer::redirect(std::string("https://") + kOtherHost + "/target"));
  backend.on(kHost, "GET", "/other-port", ScriptedAnswer::redirect(self + ":8443/target"));
  backend.on(kHost, "GET", "/plain-http", ScriptedAnswer::redirect(std::string("http://") + kHost + "/target"));
  backend.on(kHost, "GET", "/loop", ScriptedAnswer::redirect("/loop"));
  // /target echoes the method, query and body it received, so each case can check what was
  // followed.
  for (const char* method : {"GET", "POST"})
    backend.onRequest(method, "/target", [](const mobrix::testsupport::RecordedRequest& r) {
      return ScriptedAnswer::json(200, {{"method", r.method}, {"query", r.query}, {"body", r.body}});
    });

  struct Case {
    const char* path;
    const char* method;
    long status;           // what the caller gets
    const char* followed;  // the method that reached /target, or nullptr when nothing did
    const char* body;      // the body /target received
  };
  // A 307 keeps POST and its body, while a 303 becomes a GET without a body. Another host, another
  // port or the http scheme give back the 302 itself, and requestCount 1 shows only the first
  // request was made.
  const std::vector<Case> cases = {
      {"/relative", "GET", 200, "GET", ""},
      {"/absolute", "GET", 200, "GET", ""},
      {"/keep-post", "POST", 200, "POST", "{\"a\":1}"},
      {"/see-other", "POST", 200, "GET", ""},
      {"/other-host", "GET", 302, nullptr, nullptr},
      {"/other-port", "GET", 302, nullptr, nullptr},
      {"/plain-http", "GET", 302, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    backend.clearRequests();
    UrlRequest request = get(c.path);
    request.method = c.method;
    if (request.method == "POST") request.body = "{\"a\":1}";
    // These headers, including the repeated X-Multi, must arrive unchanged wherever a redirect is
    // followed.
    request.headers = {{"Authorization", "Bearer secret"}, {"token", "app"}, {"X-Multi", "1"}, {"X-Multi", "2"}};
    Outcome result = load(request);
    ASSERT_TRUE(result.value()) << result.error()->localizedDescription();
    EXPECT_EQ(result.value()->status, c.status);
    auto reached = backend.requestsTo("/target");
    if (!c.followed) {
      EXPECT_TRUE(reached.empty());
      EXPECT_EQ(backend.requestCount(), 1u);
      continue;
    }
    ASSERT_EQ(reached.size(), 1u);
    EXPECT_EQ(reached[0].host, kHost);
    EXPECT_EQ(reached[0].method, c.followed);
    EXPECT_EQ(reached[0].body, c.body);
    EXPECT_TRUE(reached[0].headerValues("Authorization") == std::vector<std::string>{"Bearer secret"});
    EXPECT_EQ(reached[0].headerValues("token"), std::vector<std::string>{"app"});
    EXPECT_EQ(reached[0].headerValues("X-Multi"), (std::vector<std::string>{"1", "2"}));
  }

  // A redirect loop ends in an error rather than going on for ever.
  Outcome loop = load(get("/loop"));
  ASSERT_TRUE(loop.error());
  EXPECT_EQ(loop.error()->code, mobrix::platform::kUrlErrorTooManyRedirects);
  // The original request plus kMaxRedirects follows reach /loop before the error, so a limit of N
  // gives N + 1 requests.
  EXPECT_EQ(backend.requestsTo("/loop").size(), static_cast<std::size_t>(UrlSession::kMaxRedirects) + 1);
}

TEST_F(UrlSessionTest, RequestsNameTheSdkInTheirUserAgentUnlessTheCallerDoes) {
  LoopbackBackend backend(options());
  backend.on("GET", "/ua", ScriptedAnswer::json(200, {{"ok", true}}));
  // With no User-Agent in the request, the session sends one built from config::kVersionString.
  ASSERT_TRUE(load(get("/ua")).value());
  EXPECT_EQ(backend.lastRequest()->headerValues("User-Agent"),
            std::vector<std::string>{std::string("Mobrix/") + mobrix::config::kVersionString});
  UrlRequest own = get("/ua");
  own.headers = {{"User-Agent", "HostApp/2.1"}};
  // A caller's own User-Agent replaces the default rather than being added beside it.
  ASSERT_TRUE(load(own).value());
  EXPECT_EQ(backend.lastRequest()->headerValues("User-Agent"), std::vector<std::string>{"HostApp/2.1"});
}

// Trust comes from the system store, or from where SSL_CERT_FILE points, as for any OpenSSL
// program: no test hook is involved here. The listener is "localhost" on its own port, so the URL
// itself reaches it.
TEST_F(UrlSessionTest, TrustsTheCaNamedBySslCertFileWithoutAnyHook) {
  LoopbackBackend::Options o;
  o.hosts = {"localhost"};
  // With useHooks false, no test hook maps the host or adds trust. The URL reaches localhost on
  // the backend's own port.
  o.useHooks = false;
  LoopbackBackend backend(o);
  backend.on("GET", "/trusted", ScriptedAnswer::json(200, {{"ok", true}}));
  UrlRequest request;
  request.url = "https://localhost:" + std::to_string(backend.port("localhost")) + "/trusted";

  // std::nullopt unsets SSL_CERT_FILE for this scope, leaving only the system store, which the
  // test expects not to trust the backend's authority.
  mobrix::testsupport::ScopedEnvironment noFile("SSL_CERT_FILE", std::nullopt);
  Outcome untrusted = load(request);
  ASSERT_TRUE(untrusted.error());
  EXPECT_EQ(untrusted.error()->code, 60);  // CURLE_PEER_FAILED_VERIFICATION
  EXPECT_EQ(backend.requestCount(), 0u);

  // Nested inside the first scope, this sets SSL_CERT_FILE to the backend's bundle until the end
  // of the test.
  mobrix::testsupport::ScopedEnvironment file("SSL_CERT_FILE", backend.caBundlePath());
  Outcome trusted = load(request);
  ASSERT_TRUE(trusted.value()) << trusted.error()->localizedDescription();
  EXPECT_EQ(trusted.value()->status, 200);
  EXPECT_EQ(backend.requestCount(), 1u);
}

TEST_F(UrlSessionTest, BodyCapFailsLargerAnswers) {
  LoopbackBackend backend(options());
  backend.on("GET", "/at-cap", ScriptedAnswer::text(200, std::string(1000, 'a')));
  backend.on("GET", "/over-cap", ScriptedAnswer::text(200, std::string(1001, 'a')));
  backend.onRequest("GET", "/streamed", [](const auto&) { return ScriptedAnswer::text(200, std::string(50000, 'b')); });
  // With a cap of 1000 bytes, exactly 1000 passes and 1001 fails. The 50000-byte answer built per
  // request by onRequest must fail the same way.
  seam::setBodyCap(1000);

  Outcome atCap = load(get("/at-cap"));
  ASSERT_TRUE(atCap.value());
  EXPECT_EQ(atCap.value()->body->size(), 1000u);

  for (const char* path : {"/over-cap", "/streamed"}) {
    SCOPED_TRACE(path);
    Outcome over = load(get(path));
    ASSERT_TRUE(over.error());
    EXPECT_FALSE(over.value());
    EXPECT_EQ(over.error()->code, mobrix::platform::kUrlErrorBodyTooLarge);
  }
}

// 4 threads × 8 requests give 32 requests, each with its own n in the query, which the backend
// echoes as the body. calls[n] shows whether each completion ran exactly once, and wrongBody
// counts any request that got someone else's answer.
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
        UrlSession::shared().dataTask(get("/echo?n=" + std::to_string(n)), [&, n](Outcome r) {
          EXPECT_TRUE(mobrix::testsupport::onMainQueue());
          ++calls[static_cast<size_t>(n)];
          if (!r.value() || r.value()->body != "n=" + std::to_string(n)) ++wrongBody;
        });
      }
    });
  for (auto& t : threads) t.join();
  // Waits until each completion ran at least once; the drain then gives any duplicate completion a
  // chance to show up.
  EXPECT_TRUE(queue.runUntil([&] { return std::all_of(calls.begin(), calls.end(), [](int c) { return c > 0; }); }));
  queue.drain();
  EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](int c) { return c == 1; }));
  EXPECT_EQ(wrongBody.load(), 0);
}

}  // namespace
