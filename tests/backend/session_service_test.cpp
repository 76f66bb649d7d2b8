/*
 * Sends requests through SessionService against a loopback backend and checks both what reaches
 * the wire and what the completion receives. Requests that reach the backend complete later on the
 * main queue with the raw body bytes, whatever the HTTP status. Transport errors arrive unchanged,
 * matching a bare UrlSession request. Invalid URLs, bodies that JSON cannot encode and headers
 * that cannot be sent fail before request returns, on the calling thread, and nothing reaches the
 * backend. The fixture's ScopedMainQueue is pumped with runUntil and drain, so completions can run
 * and a duplicate would be counted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "mobrix/backend/internal/session_service.hpp"
#include "mobrix/config.hpp"
#include "mobrix/platform/internal/url_session_testing.hpp"
#include "mobrix/platform/url_session.hpp"
#include "tests/support/loopback_backend.hpp"
#include "tests/support/main_queue_support.hpp"

using namespace std::chrono_literals;
using mobrix::Error;
using mobrix::RequestHeaders;
using mobrix::RequestMethod;
using mobrix::Response;
using mobrix::SessionService;
using mobrix::testsupport::LoopbackBackend;
using mobrix::testsupport::ScopedMainQueue;
using mobrix::testsupport::ScriptedAnswer;
using nlohmann::json;
namespace seam = mobrix::platform::testing;

namespace {

// Builds URLs on the development auth host; the backend sees only the path and the query, for
// example /vehicles and first=10&skip=0.
std::string authURL(const std::string& path) { return std::string(mobrix::config::kAuthHostDevelopment) + path; }

// Records every completion call, whether it ran before request returned, and whether it ran on the
// main queue.
struct Outcome {
  std::vector<Response<std::string>> responses;
  bool completedBeforeReturn = false;
  bool onMainQueue = false;
};

class SessionServiceTest : public ::testing::Test {
 protected:
  // Sends one request; returns after its completion ran (or at once for an immediate failure),
  // with the main queue drained so a second call would show.
  Outcome send(const std::string& url, std::optional<json> body, RequestMethod method,
               const RequestHeaders& headers = {}) {
    Outcome out;
    bool returned = false;
    // returned is still false if the completion runs inside request, which marks an immediate
    // failure.
    SessionService::shared().request(url, body, method, headers, [&](Response<std::string> r) {
      out.completedBeforeReturn = !returned;
      out.onMainQueue = mobrix::testsupport::onMainQueue();
      out.responses.push_back(std::move(r));
    });
    returned = true;
    // runUntil pumps the main queue until the first response arrives, and drain then runs whatever
    // is left, so a second completion would be counted.
    EXPECT_TRUE(queue.runUntil([&] { return !out.responses.empty(); }));
    queue.drain();
    EXPECT_EQ(out.responses.size(), 1u) << "completion must run exactly once";
    return out;
  }

  // A request that completed later, on the main queue, with the answer's bytes.
  std::string bytesOf(const Outcome& o) {
    EXPECT_FALSE(o.completedBeforeReturn);
    EXPECT_TRUE(o.onMainQueue);
    if (o.responses.empty()) return {};
    const auto& r = o.responses.front();
    if (r.isError()) ADD_FAILURE() << r.error()->localizedDescription();
    return r.value() ? *r.value() : std::string();
  }

  Error errorOf(const Outcome& o) {
    // On a missing error it records a failure and returns a default Error, so the caller's
    // comparisons still run.
    if (o.responses.empty() || !o.responses.front().error()) {
      ADD_FAILURE() << "expected an error";
      return {};
    }
    return *o.responses.front().error();
  }

  ScopedMainQueue queue;
  LoopbackBackend backend;
};

TEST_F(SessionServiceTest, GetCarriesJsonContentTypeAndCallerHeadersAndNoBody) {
  backend.on("GET", "/vehicles", ScriptedAnswer::json(200, {{"status", 200}, {"data", json::array()}}));
  auto out = send(authURL("/vehicles?first=10&skip=0"), std::nullopt, RequestMethod::get,
                  {{"token", "app-token"}, {"Authorization", "Bearer abc"}});
  // The completion receives the backend's body as bytes, not as a parsed object.
  EXPECT_EQ(bytesOf(out), R"({"data":[],"status":200})");

  auto sent = backend.lastRequest();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->method, "GET");
  EXPECT_EQ(sent->path, "/vehicles");
  EXPECT_EQ(sent->query, "first=10&skip=0");
  // Content-Type is application/JSON with that exact casing even on a GET, while the GET itself
  // carries no body and no Content-Length.
  EXPECT_EQ(sent->headerValues("Content-Type"), std::vector<std::string>{"application/JSON"});
  EXPECT_EQ(sent->headerValues("token"), std::vector<std::string>{"app-token"});
  EXPECT_EQ(sent->headerValues("Authorization"), std::vector<std::string>{"Bearer abc"});
  EXPECT_TRUE(sent->body.empty());
  EXPECT_FALSE(sent->header("Content-Length").has_value());
}

TEST_F(SessionServiceTest, PostSendsThePrettyPrintedJsonBody) {
  backend.on("POST", "/user/login/open", ScriptedAnswer::json(200, {{"status", 200}}));
  // Mixes null, nested arrays, fractions, booleans and non-ASCII text, so the received body is
  // compared as JSON with the original.
  const json body = {{"UID", "user-1"}, {"count", 3}, {"ratio", 0.5}, {"flag", true}, {"none", nullptr},
                     {"nested", {{"list", {1, "two", 3.25}}}}, {"text", "gr\xC3\xBC\xC3\x9F dich \xF0\x9F\x9A\xB2"}};
  auto out = send(authURL("/user/login/open"), body, RequestMethod::post, {{"token", "app"}});
  bytesOf(out);
  auto sent = backend.lastRequest();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->method, "POST");
  EXPECT_EQ(sent->headerValues("Content-Type"), std::vector<std::string>{"application/JSON"});
  EXPECT_EQ(sent->jsonBody(), std::optional<json>(body));
  // The body is pretty-printed with a two-space indent, one member per line, not the compact form.
  EXPECT_NE(sent->body.find("\n"), std::string::npos) << "one member per line";
  EXPECT_NE(sent->body.find("\n  \"UID\": \"user-1\""), std::string::npos);
}

TEST_F(SessionServiceTest, EmptyBodyMapIsSentAsAnEmptyObject) {
  backend.on("POST", "/user/update", ScriptedAnswer::json(200, {{"status", 200}}));
  bytesOf(send(authURL("/user/update"), json::object(), RequestMethod::post));
  ASSERT_TRUE(backend.lastRequest());
  // An empty object is sent as exactly {}, with no spaces or newlines.
  EXPECT_EQ(backend.lastRequest()->body, "{}");
}

TEST_F(SessionServiceTest, CallerContentTypeIsASecondValueAfterTheJsonOne) {
  backend.on("POST", "/x", ScriptedAnswer::json(200, {{"status", 200}}));
  bytesOf(send(authURL("/x"), json::object(), RequestMethod::post, {{"Content-Type", "text/plain"}}));
  ASSERT_TRUE(backend.lastRequest());
  // A caller's Content-Type is added as a second value after the fixed JSON one instead of
  // replacing it.
  EXPECT_EQ(backend.lastRequest()->headerValues("Content-Type"),
            (std::vector<std::string>{"application/JSON", "text/plain"}));
}

TEST_F(SessionServiceTest, MethodsAreSentAsTheirTexts) {
  backend.on("DELETE", "/m", ScriptedAnswer::json(200, {{"status", 200}}));
  backend.on("PUT", "/m", ScriptedAnswer::json(200, {{"status", 200}}));
  bytesOf(send(authURL("/m"), std::nullopt, RequestMethod::delete_));
  EXPECT_EQ(backend.lastRequest()->method, "DELETE");
  bytesOf(send(authURL("/m"), json{{"a", 1}}, RequestMethod::put));
  EXPECT_EQ(backend.lastRequest()->method, "PUT");
  EXPECT_EQ(backend.lastRequest()->jsonBody(), std::optional<json>(json{{"a", 1}}));
}

TEST_F(SessionServiceTest, AnyHttpStatusWithABodyReachesTheCallerAsBytes) {
  backend.on("GET", "/fail", ScriptedAnswer::json(500, {{"status", 500}, {"message", "boom"}}));
  backend.on("GET", "/missing", ScriptedAnswer::malformedJson(404));
  backend.on("GET", "/nothing", ScriptedAnswer::empty(204));
  // A 500 or a 404 with a malformed body still reaches the caller as a success holding the bytes,
  // because status checks happen in the answer handlers.
  EXPECT_EQ(bytesOf(send(authURL("/fail"), std::nullopt, RequestMethod::get)), R"({"message":"boom","status":500})");
  EXPECT_EQ(bytesOf(send(authURL("/missing"), std::nullopt, RequestMethod::get)),
            ScriptedAnswer::malformedJson().body);
  auto none = send(authURL("/nothing"), std::nullopt, RequestMethod::get);
  // A 204 with no body is a success with empty bytes, not an error.
  ASSERT_TRUE(none.responses.front().isObject());
  EXPECT_EQ(bytesOf(none), "");
}

// The transport's own policy (timeouts, trust, body cap, redirects) is tested with the URL
// loading in tests/platform. Here: whatever the transport reports reaches the caller unchanged,
// the very error value the bare URL loading gives for the same request.
TEST(SessionServiceTransport, TransportErrorsPassThroughUnchanged) {
  const std::string authHost = LoopbackBackend::hostOf(mobrix::config::kAuthHostDevelopment);
  struct Case {
    const char* what;
    std::vector<long long> codes;  // the transport may see a dropped connection either way
    std::function<void(LoopbackBackend::Options&)> options;
    std::function<void(LoopbackBackend&)> arrange;
  };
  // options runs before the backend is built and arrange runs after, so a case can change how the
  // backend starts or what it answers.
  const std::vector<Case> cases = {
      {"dropped connection", {52, 56}, nullptr,
       [](LoopbackBackend& b) { b.on("GET", "/x", ScriptedAnswer::drop()); }},
      {"truncated body", {18}, nullptr,
       [](LoopbackBackend& b) {
         auto half = ScriptedAnswer::json(200, {{"status", 200}, {"data", std::string(3000, 'z')}});
         half.truncateBody = true;
         b.on("GET", "/x", half);
       }},
      {"connection refused", {7}, nullptr,
       [&](LoopbackBackend&) { seam::mapHostToLoopback(authHost, LoopbackBackend::unusedPort()); }},
      {"timeout", {28}, nullptr,
       [](LoopbackBackend& b) {
         auto slow = ScriptedAnswer::json(200, {{"status", 200}});
         slow.delay = 60s;  // cut short when the backend is torn down
         b.on("GET", "/x", slow);
         seam::setTimeoutOverride(150ms);  // stands in for the 150 seconds
       }},
      {"untrusted certificate", {60}, [&](LoopbackBackend::Options& o) { o.foreignCaHosts = {authHost}; }, nullptr},
      {"body over the cap", {mobrix::platform::kUrlErrorBodyTooLarge}, nullptr,
       [](LoopbackBackend& b) {
         b.on("GET", "/x", ScriptedAnswer::text(200, std::string(4096, 'q')));
         // The cap is lowered to 1024, so the 4096-byte answer exceeds it.
         seam::setBodyCap(1024);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedMainQueue queue;
    LoopbackBackend::Options options;
    if (c.options) c.options(options);
    LoopbackBackend backend(options);
    if (c.arrange) c.arrange(backend);

    std::optional<Response<std::string>> viaRest;
    // The same URL is fetched through SessionService and directly through UrlSession, and both
    // must fail, so any difference would come from SessionService.
    SessionService::shared().request(authURL("/x"), std::nullopt, RequestMethod::get, {},
                                     [&](Response<std::string> r) { viaRest = std::move(r); });
    std::optional<mobrix::Response<mobrix::platform::UrlResponse>> direct;
    mobrix::platform::UrlRequest request;
    request.url = authURL("/x");
    mobrix::platform::UrlSession::shared().dataTask(request, [&](auto r) { direct = std::move(r); });
    ASSERT_TRUE(queue.runUntil([&] { return viaRest.has_value() && direct.has_value(); }));
    ASSERT_TRUE(viaRest->error());
    ASSERT_TRUE(direct->error());
    const Error& error = *viaRest->error();
    EXPECT_EQ(error.domain, "NSURLErrorDomain");
    EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), error.code), c.codes.end()) << error.code;
    // The texts are the transport's own and may name elapsed times; domain and code must match.
    if (c.codes.size() == 1) {
      EXPECT_EQ(error.domain, direct->error()->domain);
      EXPECT_EQ(error.code, direct->error()->code);
    }
    // Whatever the wording, the transport's description must be present and not empty.
    EXPECT_TRUE(error.description && !error.description->empty());
  }
}

TEST_F(SessionServiceTest, UnparsableUrlsFailAtOnceWithTheInvalidUrlError) {
  const std::string host = mobrix::config::kAuthHostDevelopment;
  for (const std::string& url : std::vector<std::string>{std::string(), host + "/user/login open", host + "/a<b", host + "/a\"b",
                                host + "/%zz", host + "/%4", host + "/a\\b", host + "/{{vin}}", host + "/\xC3\xA4",
                                std::string("not a url"), std::string("ftp://auth.example/x"),
                                std::string("http://auth.example/x"), std::string("https:///path"),
                                std::string("https://host:80x/"), host + "/a\r\nb"}) {
    SCOPED_TRACE(url);
    auto out = send(url, json{{"UID", "u"}}, RequestMethod::post);
    EXPECT_TRUE(out.completedBeforeReturn);
    ASSERT_EQ(out.responses.size(), 1u);
    // The invalid-URL error has domain Invalid URL., code -1 and no description, and it arrives
    // before request returns.
    EXPECT_EQ(errorOf(out), Error("Invalid URL.", -1));
    EXPECT_FALSE(errorOf(out).description.has_value());
  }
  // These forms pass isValidRequestURL: a query, a percent escape, path parameters, an IPv6
  // literal with a port, and an upper-case scheme and host with a fragment.
  for (const std::string& url : std::vector<std::string>{host + "/users/bookings?first=10&skip=20", host + "/a%20b", host + "/v2/x;y=1,z",
                                std::string("https://[::1]:8443/x"), std::string("HTTPS://Auth.Example/x#frag")})
    EXPECT_TRUE(mobrix::isValidRequestURL(url)) << url;
  // Nothing reached the backend, so URL validation happens before any connection.
  EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(SessionServiceTest, BodiesJsonCannotRepresentFailAtOnce) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  json badKey = json::object();
  badKey["\xFF"] = 1;
  // NaN, infinities, invalid, overlong or surrogate UTF-8 in a value or a key, and a top-level
  // array each fail encoding before anything is sent.
  const std::vector<std::pair<const char*, json>> cases = {
      {"NaN", {{"amount", nan}}},
      {"infinity", {{"amount", inf}}},
      {"minus infinity", {{"amount", -inf}}},
      {"nested NaN", {{"a", {{"b", json::array({1, nan})}}}}},
      {"invalid UTF-8 value", {{"name", "ab\xC3"}}},
      {"overlong UTF-8", {{"name", "\xC0\xAF"}}},
      {"UTF-8 surrogate", {{"name", "\xED\xA0\x80"}}},
      {"invalid UTF-8 key", badKey},
      {"not an object", json::array({1, 2})},
  };
  for (const auto& [what, body] : cases) {
    SCOPED_TRACE(what);
    auto out = send(authURL("/user/register/open"), body, RequestMethod::post);
    EXPECT_TRUE(out.completedBeforeReturn);
    Error e = errorOf(out);
    // Encoding failures carry their own domain and code constants, not a transport error.
    EXPECT_EQ(e.domain, mobrix::kJSONEncodingErrorDomain);
    EXPECT_EQ(e.code, mobrix::kJSONEncodingErrorCode);
  }
  EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(SessionServiceTest, HeadersThatCannotBeSentFailAtOnce) {
  const std::vector<RequestHeaders> cases = {
      {{"token", "abc\r\nX-Evil: 1"}},
      {{"Authorization", "Bearer a\nb"}},
      {{"token", std::string("a\0b", 3)}},
      {{"X-Bad\r\nName", "v"}},
      {{"token: x", "v"}},
  };
  for (const auto& headers : cases) {
    auto out = send(authURL("/user/login/open"), json::object(), RequestMethod::post, headers);
    EXPECT_TRUE(out.completedBeforeReturn);
    Error e = errorOf(out);
    EXPECT_EQ(e.domain, "NSURLErrorDomain");
    // These fail in NSURLErrorDomain with the bad-header code, again before any request is sent.
    EXPECT_EQ(e.code, mobrix::platform::kUrlErrorBadHeader);
  }
  EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(SessionServiceTest, ImmediateFailureRunsOnTheCallingThread) {
  std::thread::id caller, ranOn;
  bool beforeReturn = false;
  // The request has an empty URL and runs on a worker thread; its completion must run on that same
  // thread before request returns, not on the main queue.
  std::thread worker([&] {
    caller = std::this_thread::get_id();
    bool returned = false;
    SessionService::shared().request("", std::nullopt, RequestMethod::get, {}, [&](Response<std::string>) {
      ranOn = std::this_thread::get_id();
      beforeReturn = !returned;
    });
    returned = true;
  });
  worker.join();
  EXPECT_EQ(ranOn, caller);
  EXPECT_TRUE(beforeReturn);
}

TEST_F(SessionServiceTest, RequestsFromOtherThreadsCompleteOnTheMainQueue) {
  backend.on("GET", "/t", ScriptedAnswer::json(200, {{"status", 200}}));
  int done = 0;
  bool allOnMain = true;
  std::vector<std::thread> threads;
  // Three threads send at once, and every completion must still run on the main queue with a
  // success.
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&] {
      SessionService::shared().request(authURL("/t"), std::nullopt, RequestMethod::get, {}, [&](Response<std::string> r) {
        allOnMain = allOnMain && mobrix::testsupport::onMainQueue() && r.isObject();
        ++done;
      });
    });
  for (auto& t : threads) t.join();
  // The threads are joined before pumping, so completions run only when the test drives the main
  // queue.
  ASSERT_TRUE(queue.runUntil([&] { return done == 3; }));
  queue.drain();
  EXPECT_EQ(done, 3);
  EXPECT_TRUE(allOnMain);
}

}  // namespace
