// The proxy against a real server on 127.0.0.1: what goes onto the wire, what comes back, which
// redirects are followed, and which requests never open a connection.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "httpd/httpd.h"
#include "net/site_proxy.h"

namespace {

using namespace std::chrono_literals;
using pel::net::NetRequest;
using pel::net::NetResponse;
using pel::net::send_site_request;
using pel::net::SiteRequestConfig;
using pel::testing::Exchange;
using pel::testing::HttpRequest;
using pel::testing::TestHttpServer;

// Registered as a global test environment, so curl_global_init runs once before any test and
// curl_global_cleanup once after all of them, around every curl call the proxy makes.
class CurlEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { curl_global_init(CURL_GLOBAL_DEFAULT); }
  void TearDown() override { curl_global_cleanup(); }
};
// Called at namespace scope so the environment is registered during static initialisation, before
// RUN_ALL_TESTS; the pointer itself is never read.
const auto* const curl_env = ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

// rfind starting at position 0 can only match at index 0, so this is true exactly when s begins
// with prefix, and always true for an empty prefix.
bool starts_with(const std::string& s, const std::string& prefix) {
  return s.rfind(prefix, 0) == 0;
}

// Each test registers handlers by path with route() and then calls send(); the server's handler
// looks the path up on every request, so a test may replace a route between requests, as the loops
// below do.
class SiteProxyTest : public ::testing::Test {
 protected:
  using Route = std::function<void(const HttpRequest&, Exchange&)>;

  // Replaces any earlier handler for the same path; the lookup uses req.path(), so a request for
  // "/echo?q=1" reaches the "/echo" route.
  void route(const std::string& path, Route r) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(r);
  }

  // Sends to this test's server with that server's origin as the site, so requests made through
  // here always pass the origin check and fail only for the reason a test sets up.
  pel::Result<NetResponse> send(const std::string& method, const std::string& path,
                                std::vector<std::pair<std::string, std::string>> headers = {},
                                std::optional<std::string> body = std::nullopt,
                                std::chrono::milliseconds timeout = 10s) {
    NetRequest req{server_.url(path), method, std::move(headers), std::move(body)};
    return send_site_request(req, SiteRequestConfig{server_.origin(), timeout});
  }

  // Guards routes_, which the test writes through route() while the server's handler reads it.
  std::mutex mutex_;
  std::map<std::string, Route> routes_;
  // Declared after mutex_ and routes_, so those are built before the server starts and destroyed
  // only after it, because members are destroyed in reverse order.
  TestHttpServer server_{[this](const HttpRequest& req, Exchange& ex) {
    // The route is copied under the lock and run after the lock is released, so a handler that
    // stalls or waits does not block route() or other requests.
    Route r;
    {
      std::lock_guard lock(mutex_);
      auto it = routes_.find(req.path());
      if (it != routes_.end()) r = it->second;
    }
    if (r) {
      r(req, ex);
    } else {
      ex.respond(404, {{"Content-Type", "text/plain"}}, "no such page");
    }
  }};
};

// Two requests carry bodies and one carries none; the checks below read all three back from the
// server's record of what arrived.
TEST_F(SiteProxyTest, RequestShape) {
  route("/echo", [](const HttpRequest&, Exchange& ex) { ex.respond(200, {}, "ok"); });
  // 2 MiB is 2 * 1024 * 1024 = 2097152 bytes, the Content-Length expected below.
  const std::string big(2 * 1024 * 1024, 'b');  // large enough for curl to want 100-continue
  auto r =
      send("POST", "/echo?q=1",
           {{"content-type", "application/json"}, {"X-Empty", ""}, {"authorization", "t"}}, big);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().status, 200);
  EXPECT_EQ(r.value().body, "ok");

  // A caller's Accept header replaces the default one, and with no content-type given none is
  // added.
  auto no_type = send("PUT", "/echo", {{"accept", "application/json"}}, "x");
  ASSERT_TRUE(no_type.ok()) << no_type.error();
  auto head = send("HEAD", "/echo");
  ASSERT_TRUE(head.ok()) << head.error();  // curl must not wait for a body after HEAD
  EXPECT_EQ(head.value().body, "");

  // Requests are recorded in arrival order, one per send, so index 0 is the POST, 1 the PUT and 2
  // the HEAD.
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 3u);
  const HttpRequest& post = seen[0];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.target, "/echo?q=1");
  // The proxy sets its own User-Agent whatever the page sends.
  EXPECT_EQ(post.header("User-Agent"), "pelundra-desktop/0.1.0 (linux)");
  // With no Accept from the caller exactly one default value is sent, and the caller's
  // content-type is not doubled.
  EXPECT_EQ(post.header_values("Accept"), std::vector<std::string>{"*/*"});
  EXPECT_EQ(post.header_values("Content-Type"), std::vector<std::string>{"application/json"});
  // A header with an empty value is still sent, with an empty value.
  EXPECT_EQ(post.header("X-Empty"), "");
  EXPECT_EQ(post.header("authorization"), "t");
  // The large body goes out without an Expect header, so no 100-continue round trip is made.
  EXPECT_FALSE(post.header("Expect").has_value());
  EXPECT_EQ(post.header("Content-Length"), std::to_string(big.size()));
  EXPECT_EQ(post.body, big);

  EXPECT_EQ(seen[1].method, "PUT");
  EXPECT_FALSE(seen[1].header("Content-Type").has_value());  // no form type made up by curl
  EXPECT_EQ(seen[1].header_values("Accept"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(seen[1].body, "x");
  EXPECT_EQ(seen[2].method, "HEAD");
}

TEST_F(SiteProxyTest, StatusHeadersAndBodyOfTheAnswer) {
  route("/headers", [](const HttpRequest&, Exchange& ex) {
    // An interim 100 answer with its own header comes first; only the final 201 and its headers
    // must be reported.
    ex.send_raw(
        "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n"
        "HTTP/1.1 201 Created\r\n"
        "X-Mixed-Case: Yes\r\n"
        "X-Utf8: caf\xC3\xA9\r\n"
        "X-Tab: a\tb\r\n"
        "Set-Cookie: a=1\r\n"
        "Set-Cookie: b=2\r\n"
        "X-Later-Bad: good\r\n"
        "X-Later-Bad: bad\xFF\r\n"
        "Content-Length: 9\r\n"
        "Connection: close\r\n\r\n");
    // The length 9 is given explicitly so the NUL byte stays in the body.
    ex.send_raw(std::string("a\xFF\0b\xE2\x82\xAC!!", 9));
  });
  auto r = send("GET", "/headers");
  ASSERT_TRUE(r.ok()) << r.error();
  const NetResponse& resp = r.value();
  EXPECT_EQ(resp.status, 201);
  // Names come back lowercased and each name keeps one value: the last Set-Cookie wins, while a
  // value holding a non-ASCII byte is dropped, so x-utf8 is absent and x-later-bad keeps the
  // earlier "good"; the tab survives and the interim header does not appear.
  const std::map<std::string, std::string> expected = {
      {"x-mixed-case", "Yes"}, {"x-tab", "a\tb"},       {"set-cookie", "b=2"},
      {"x-later-bad", "good"}, {"content-length", "9"}, {"connection", "close"}};
  EXPECT_EQ(resp.headers, expected);
  // The one invalid byte becomes a three-byte replacement, so the 9 bytes read are handed over as
  // 11, with the NUL and the valid multibyte sequence unchanged.
  EXPECT_EQ(resp.body, std::string("a\xEF\xBF\xBD\0b\xE2\x82\xAC!!", 11));

  // A 404 is an ok result with that status, not an error.
  auto missing = send("GET", "/nowhere");
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_EQ(missing.value().status, 404);
  EXPECT_EQ(missing.value().body, "no such page");
}

TEST_F(SiteProxyTest, RedirectsStayOnTheSite) {
  // A second server on another port of the same address; its connection count proves it was never
  // contacted.
  TestHttpServer other_port([](const HttpRequest&, Exchange& ex) { ex.respond(200, {}, "other"); });
  route("/final", [](const HttpRequest&, Exchange& ex) { ex.respond(200, {}, "final"); });
  struct Case {
    std::string location;
    bool followed;
  };
  // Followed: an absolute path, a relative path and the site's own absolute URL. Not followed:
  // another port, the name localhost for the same machine, a protocol-relative URL to another
  // host, and the https scheme on the site's port.
  const Case cases[] = {
      {"/final", true},
      {"final", true},
      {server_.url("/final"), true},
      {other_port.url("/final"), false},
      {"http://localhost:" + std::to_string(server_.port()) + "/final", false},
      {"//evil.test/final", false},
      {"https://127.0.0.1:" + std::to_string(server_.port()) + "/final", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    // Each iteration replaces the /go handler, so it answers with the current case's Location.
    route("/go", [&](const HttpRequest&, Exchange& ex) {
      ex.respond(302, {{"Location", c.location}}, "moved");
    });
    auto r = send("GET", "/go");
    ASSERT_TRUE(r.ok()) << r.error();
    if (c.followed) {
      EXPECT_EQ(r.value().status, 200);
      EXPECT_EQ(r.value().body, "final");
    } else {
      // An unfollowed redirect is returned as the answer itself, with its Location under the
      // lowercased key.
      EXPECT_EQ(r.value().status, 302);
      EXPECT_EQ(r.value().body, "moved");
      EXPECT_EQ(r.value().headers.at("location"), c.location);
    }
  }
  EXPECT_EQ(other_port.connections(), 0);
}

TEST_F(SiteProxyTest, RedirectHopLimit) {
  // /hop/N redirects to /hop/N-1; /hop/0 answers.
  for (int n = 0; n <= 11; ++n) {
    // n is captured by value, so each of the twelve handlers keeps its own hop number.
    route("/hop/" + std::to_string(n), [n](const HttpRequest&, Exchange& ex) {
      if (n == 0) {
        ex.respond(200, {}, "landed");
      } else {
        ex.respond(302, {{"Location", "/hop/" + std::to_string(n - 1)}});
      }
    });
  }
  // Ten redirects mean eleven requests in all, /hop/10 down to /hop/0.
  auto ten = send("GET", "/hop/10");
  ASSERT_TRUE(ten.ok()) << ten.error();
  EXPECT_EQ(ten.value().body, "landed");
  // One connection per request, so the count reaches 11 for the eleven requests.
  EXPECT_EQ(server_.connections(), 11);

  // The first request and ten followed redirects are made before the eleventh redirect is refused,
  // adding another 11 connections.
  auto eleven = send("GET", "/hop/11");
  ASSERT_FALSE(eleven.ok());
  EXPECT_EQ(eleven.error(), "network: too many redirects");
  EXPECT_EQ(server_.connections(), 11 + 11);  // the 11th redirect is not followed
}

TEST_F(SiteProxyTest, MethodAfterRedirect) {
  route("/final", [](const HttpRequest&, Exchange& ex) { ex.respond(200, {}, "final"); });
  struct Case {
    int status;
    std::string method;
    std::string expected_method;
    bool keeps_body;
  };
  // 303 always turns the method into GET; 301 and 302 turn POST into GET but 302 keeps PUT; 307
  // and 308 keep both the method and the body.
  const Case cases[] = {
      {303, "POST", "GET", false}, {303, "PUT", "GET", false}, {302, "POST", "GET", false},
      {301, "POST", "GET", false}, {302, "PUT", "PUT", true},  {307, "POST", "POST", true},
      {308, "PUT", "PUT", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " after " + c.method);
    route("/go", [&](const HttpRequest&, Exchange& ex) {
      ex.respond(c.status, {{"Location", "/final"}});
    });
    // Earlier cases' requests stay in the record, so the count before this case marks where its
    // two requests begin.
    const auto before = server_.requests().size();
    auto r = send(c.method, "/go", {{"content-type", "text/plain"}, {"x-keep", "1"}}, "payload");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().body, "final");
    auto seen = server_.requests();
    // Exactly two: the request to /go and the followed hop to /final.
    ASSERT_EQ(seen.size(), before + 2);
    const HttpRequest& hop = seen.back();
    EXPECT_EQ(hop.method, c.expected_method);
    // When the method changes the body is dropped and its Content-Type with it, while the caller's
    // other headers, such as x-keep, go on to the next hop.
    EXPECT_EQ(hop.body, c.keeps_body ? "payload" : "");
    EXPECT_EQ(hop.header("Content-Type").has_value(), c.keeps_body);
    EXPECT_EQ(hop.header("x-keep"), "1");
  }
}

// The error prefix tells where a failure happened: "network: " before any answer arrived, "read: "
// once headers were in and the body was being read.
TEST_F(SiteProxyTest, FailuresBeforeAndAfterTheHeaders) {
  route("/stall", [](const HttpRequest&, Exchange& ex) { ex.stall(); });
  route("/stall-body", [](const HttpRequest&, Exchange& ex) {
    // Ten bytes are declared but only two are sent before the handler stalls, so the time-out
    // falls inside the body.
    ex.send_head(200, {{"Content-Length", "10"}});
    ex.send_raw("ab");
    ex.stall();
  });
  route("/short", [](const HttpRequest&, Exchange& ex) {
    // The handler returns after 10 of the 100 declared bytes.
    ex.send_head(200, {{"Content-Length", "100"}});
    ex.send_raw("0123456789");
  });
  struct Case {
    std::string path;
    std::string prefix;
  };
  const Case cases[] = {
      {"/stall", "network: "},    // time-out before any answer
      {"/stall-body", "read: "},  // time-out inside the body
      {"/short", "read: "},       // connection closed inside the body
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A time-out that did not hold would leave the stalled request waiting until ctest ends it.
    auto r = send("GET", c.path, {}, std::nullopt, 300ms);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(starts_with(r.error(), c.prefix)) << r.error();
  }

  // Nobody listens on a stopped server's port.
  std::string closed_origin;
  {
    // The server is destroyed at the end of this block, but its origin string is kept for the
    // request below.
    TestHttpServer gone([](const HttpRequest&, Exchange&) {});
    closed_origin = gone.origin();
  }
  // The stopped server's origin is also passed as the site, so the origin check passes and the
  // only failure left is the refused connection.
  auto refused = send_site_request(NetRequest{closed_origin + "/x", "GET", {}, std::nullopt},
                                   SiteRequestConfig{closed_origin, 5s});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(starts_with(refused.error(), "network: ")) << refused.error();
}

// A site that answers far more than any account or sync answer: reading stops at the cap and
// the request fails in words, however the answer is framed.
TEST_F(SiteProxyTest, StopsReadingAnAnswerPastTheCap) {
  // The error text below names 64 MiB as this cap.
  constexpr std::size_t kCap = pel::net::kMaxResponseBytes;
  // 400 << 20 is 400 MiB, far past the cap.
  constexpr std::size_t kHuge = 400u << 20;  // the site would send this much
  const std::string chunk(1 << 20, 'a');
  std::atomic<std::size_t> sent{0};  // body bytes of the final answer the server got out
  std::atomic<bool> ended{false};    // the final answer's handler has returned
  // Writes `total` bytes of body, or fewer once the client has gone.
  auto stream = [&](Exchange& ex, std::size_t total) {
    // Sends 1 MiB slices, the last one shorter when total is not a multiple of 1 MiB; it stops at
    // the first failed write, so sent counts only bytes written.
    for (std::size_t n = 0; n < total; n += chunk.size()) {
      const std::size_t size = std::min(chunk.size(), total - n);
      if (!ex.send_raw(std::string_view(chunk).substr(0, size))) return;
      sent += size;
    }
  };
  route("/until-close", [&](const HttpRequest&, Exchange& ex) {
    // No length and no chunking: the body ends only when the connection closes.
    ex.send_head(200, {{"Content-Type", "application/json"}, {"Connection", "close"}});
    stream(ex, kHuge);
    ended = true;
  });
  route("/declared", [&](const HttpRequest&, Exchange& ex) {
    ex.send_head(200, {{"Content-Length", std::to_string(kHuge)}});
    stream(ex, kHuge);
    ended = true;
  });
  route("/chunked", [&](const HttpRequest&, Exchange& ex) {
    // Each chunk header is the hexadecimal size 100000, which is 1048576, the size of chunk; the
    // zero-size chunk after the loop ends the body.
    ex.send_head(200, {{"Transfer-Encoding", "chunked"}});
    for (std::size_t n = 0; n < kHuge; n += chunk.size()) {
      if (!ex.send_raw("100000\r\n" + chunk + "\r\n")) break;
      sent += chunk.size();
    }
    ex.send_raw("0\r\n\r\n");
    ended = true;
  });
  // Each hop is under the cap; together they are not.
  route("/hop", [&](const HttpRequest&, Exchange& ex) {
    // This handler never sets ended, so the loop below waits on the /until-close handler that the
    // redirect reaches.
    ex.send_head(302, {{"Location", "/until-close"}, {"Content-Length", std::to_string(kCap / 2)}});
    stream(ex, kCap / 2);
  });
  route("/at-cap", [&](const HttpRequest&, Exchange& ex) {
    // An answer of exactly kCap bytes must succeed, which shows that the cap itself is allowed and
    // only more is refused.
    ex.send_head(200, {{"Content-Length", std::to_string(kCap)}});
    stream(ex, kCap);
  });

  const std::string too_large =
      "read: the site's answer is larger than 64 MiB, the most one request reads, so reading "
      "stopped there";
  for (const char* path : {"/until-close", "/declared", "/chunked", "/hop"}) {
    SCOPED_TRACE(path);
    // The counters are shared by every handler, so they are reset before each path.
    sent = 0;
    ended = false;
    auto r = send("GET", path, {}, std::nullopt, 120s);
    // The streamed message is only evaluated when the request unexpectedly succeeded, so r.value()
    // is read only then.
    ASSERT_FALSE(r.ok()) << "read whole: " << r.value().body.size() << " bytes";
    EXPECT_EQ(r.error(), too_large);
    // The client went away at the cap, so the server could not send the rest.
    while (!ended) std::this_thread::sleep_for(10ms);
    // Fewer than kHuge bytes sent means the client closed the connection instead of draining the
    // rest.
    EXPECT_LT(sent.load(), kHuge) << "the whole answer was sent, so it was read";
  }

  auto whole = send("GET", "/at-cap", {}, std::nullopt, 120s);
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(whole.value().body.size(), kCap);
}

// The cap holds for what the page is handed, not only for what is read: a byte the reply must
// write as "\u0001" (six) or as U+FFFD (three) counts as much.
TEST_F(SiteProxyTest, RefusesAnAnswerWhoseReplyWouldPassTheCap) {
  constexpr std::size_t kCap = pel::net::kMaxResponseBytes;
  constexpr std::size_t kMiB = 1u << 20;
  // Plain text whose line ends (two characters each in the reply) keep it just under the cap.
  std::string line = "Bank;bank, financial institution\n";
  // Appends whole lines while the text stays within 1 MiB: with this 33-character line that is
  // 31775 lines, 1048575 bytes.
  std::string text;
  while (text.size() + line.size() <= kMiB) text += line;
  // Each line end counts twice in the reply, so a chunk weighs its size plus its line count,
  // 1048575 + 31775 = 1080350; with a 64 MiB cap that allows 62 chunks, about 66.98 million reply
  // bytes, just under 67108864.
  const std::size_t text_chunks = kCap / (text.size() + text.size() / line.size());
  struct Case {
    const char* path;
    std::string chunk;
    std::size_t chunks;
    bool handed_over;
  };
  // The control and invalid bodies are exactly kCap raw bytes, a size that /at-cap shows is read
  // in full, so their refusal can only come from the size of the reply.
  const Case cases[] = {
      {"/control", std::string(kMiB, '\x01'), kCap / kMiB, false},
      {"/invalid", std::string(kMiB, '\xff'), kCap / kMiB, false},
      {"/text", text, text_chunks, true},
  };
  for (const Case& c : cases) {
    // c refers to an element of cases, which lives until the end of the test.
    route(c.path, [&c](const HttpRequest&, Exchange& ex) {
      ex.send_head(200, {{"Content-Length", std::to_string(c.chunk.size() * c.chunks)}});
      // The loop ends early once a write fails, that is, once the client has gone away.
      for (std::size_t i = 0; i < c.chunks && ex.send_raw(c.chunk); ++i) {
      }
    });
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = send("GET", c.path, {}, std::nullopt, 120s);
    if (c.handed_over) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r.value().body.size(), c.chunk.size() * c.chunks);
      // The text arrives unchanged, starting with its first line.
      EXPECT_EQ(r.value().body.substr(0, line.size()), line);
    } else {
      ASSERT_FALSE(r.ok()) << "handed over " << r.value().body.size() << " bytes";
      EXPECT_EQ(r.error(),
                "read: the site's answer is larger than 64 MiB, the most one request reads, so "
                "reading stopped there");
    }
  }
}

// Requests past the gate's limit wait until one in progress ends, then run.
TEST_F(SiteProxyTest, GateLetsOnlyItsLimitRunAtOnce) {
  // m guards in_flight, most and released, which the handlers and the test thread share; cv wakes
  // handlers when a release is granted.
  std::mutex m;
  std::condition_variable cv;
  int in_flight = 0, most = 0, released = 0;
  route("/held", [&](const HttpRequest&, Exchange& ex) {
    std::unique_lock lock(m);
    // most records the highest number of requests that were inside the site at once.
    most = std::max(most, ++in_flight);
    cv.notify_all();
    // Each handler waits for a release token and takes one, so released = 1 lets exactly one
    // handler finish.
    cv.wait(lock, [&] { return released > 0; });
    --released;
    --in_flight;
    lock.unlock();
    ex.respond(200, {}, "done");
  });
  // A gate with room for two, shared by all three clients through config.gate.
  pel::net::RequestGate gate(2);
  SiteRequestConfig config{server_.origin(), 10s};
  config.gate = &gate;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 3; ++i) {
    clients.emplace_back([&] {
      auto r = send_site_request(NetRequest{server_.url("/held"), "GET", {}, std::nullopt}, config);
      if (r.ok() && r.value().body == "done") ++answered;
    });
  }
  // Polls the condition under m every 5ms with no time-out, so a condition that never holds leaves
  // the test waiting until the runner stops it.
  const auto await = [&](auto condition) {
    while (true) {
      {
        std::lock_guard lock(m);
        if (condition()) return;
      }
      std::this_thread::sleep_for(5ms);
    }
  };
  // Two reach the site; the third waits at the gate, not at the site.
  await([&] { return in_flight == 2 && gate.waiting() == 1; });
  // Only two connections exist, so the third request is held before connecting.
  EXPECT_EQ(server_.connections(), 2);
  {
    std::lock_guard lock(m);
    // One token ends one held request, which frees a gate slot for the waiting one.
    released = 1;
  }
  cv.notify_all();
  // The third request has now reached the site and no one is left at the gate.
  await([&] { return server_.connections() == 3 && gate.waiting() == 0; });
  {
    std::lock_guard lock(m);
    // Two tokens release the remaining two handlers so every thread can be joined.
    released = 2;
  }
  cv.notify_all();
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(answered.load(), 3);
  // A peak of 2 shows that the site never saw more requests at once than the gate's limit.
  EXPECT_EQ(most, 2);
}

TEST_F(SiteProxyTest, RefusedOrInvalidRequestsOpenNoConnection) {
  const std::string o = server_.origin();
  const std::string port = std::to_string(server_.port());
  struct Case {
    std::string origin;
    NetRequest req;
    std::string error;  // exact, or a prefix when it ends in ": "
  };
  // Refused: a URL on localhost instead of the origin's host, and the origin followed by "x/",
  // which shares the origin's characters but not its host and port. Rejected: methods with a line
  // break or a space, header values with a line break or a NUL, header names with a space or a
  // colon, a URL with a space, and headers that the HTTP layer sets itself.
  const Case cases[] = {
      {o,
       {"http://localhost:" + port + "/x", "GET", {}, {}},
       "refused: http://localhost:" + port + "/x is not the Pelundra site"},
      {o, {o + "x/", "GET", {}, {}}, "refused: " + o + "x/ is not the Pelundra site"},
      // "http:" followed by "/" is a prefix of every http URL; the parsed host must match too.
      {"http:", {o + "/x", "GET", {}, {}}, "refused: " + o + "/x is not the Pelundra site"},
      {o, {o + "/x", "GET\r\nX-Evil: 1", {}, {}}, "method: invalid HTTP method"},
      {o, {o + "/x", "GE T", {}, {}}, "method: invalid HTTP method"},
      {o, {o + "/x", "GET", {{"x-a", "1\r\nX-Evil: 1"}}, {}}, "network: invalid header value"},
      {o, {o + "/x", "GET", {{"x-a", std::string("1\0", 2)}}, {}}, "network: invalid header value"},
      {o, {o + "/x", "GET", {{"x a", "1"}}, {}}, "network: invalid header name"},
      {o, {o + "/x", "GET", {{"x-a:", "1"}}, {}}, "network: invalid header name"},
      {o, {o + "/a b", "GET", {}, {}}, "network: "},
      // Another virtual host on the site's address, and a second request smuggled in after a
      // body shorter than the stated length.
      {o,
       {o + "/x", "GET", {{"Host", "admin.internal"}}, {}},
       "network: the Host header is set by the HTTP layer, not by the page"},
      {o,
       {o + "/x", "POST", {{"content-length", "0"}}, "GET /admin HTTP/1.1\r\nHost: x\r\n\r\n"},
       "network: the content-length header is set by the HTTP layer, not by the page"},
      {o,
       {o + "/x", "POST", {{"Transfer-Encoding", "chunked"}}, "0\r\n\r\n"},
       "network: the Transfer-Encoding header is set by the HTTP layer, not by the page"},
      {o,
       {o + "/x", "GET", {{"Proxy-Authorization", "Basic eA=="}}, {}},
       "network: the Proxy-Authorization header is set by the HTTP layer, not by the page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.req.url + " " + c.req.method);
    auto r = send_site_request(c.req, SiteRequestConfig{c.origin, 5s});
    ASSERT_FALSE(r.ok());
    // An expected error ending in ": " is compared as a prefix, since the text after it is not
    // fixed.
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(starts_with(r.error(), c.error)) << r.error();
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
  }
  // Not one case reached the server.
  EXPECT_EQ(server_.connections(), 0);
}

}  // namespace
