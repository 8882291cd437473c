// download_file against the loopback test server: resume, restarts, error texts, HTML refusal,
// progress spacing and cancel.

#include <gtest/gtest.h>

#include <thread>

#include "engine/download.h"
#include "fixture.h"
#include "httpd/httpd.h"

namespace pel::engine {
namespace {
using namespace std::chrono_literals;
using pel::testing::Exchange;
using pel::testing::HttpRequest;
using pel::testing::TestHttpServer;
using testing::byte_pattern;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// 1 << 20 = 1,048,576 bytes; the sizes below are built from it, so downloads span many reads and
// several progress steps.
constexpr std::size_t MiB = 1 << 20;

// Each test gets a fresh temporary directory, an event list shared with every config's emit, and a
// cancel flag passed to download_file.
struct DownloadWorld {
  TempDir dir;
  std::shared_ptr<testing::Events> events = std::make_shared<testing::Events>();
  std::atomic<bool> cancel{false};
  std::filesystem::path file = dir.path() / "file.bin";

  EngineConfig config() const {
    EngineConfig c;
    // Copying the shared_ptr into the lambda keeps the event list alive for as long as any
    // config's emit is held.
    auto ev = events;
    c.emit = [ev](std::string_view name, const ordered_json& payload) {
      std::lock_guard lock(ev->m);
      ev->list.emplace_back(std::string(name), payload);
    };
    return c;
  }
  Result<Downloaded> get(const std::string& url, std::uint64_t expected) {
    // Every call downloads into the same file under stage "model", so a second call in one test
    // resumes from whatever the first left.
    return download_file(config(), "model", url, file, expected, cancel);
  }
  // Checks that each recorded event is a model progress event without a message and returns the
  // payloads in emission order.
  std::vector<ordered_json> progress() {
    std::lock_guard lock(events->m);
    std::vector<ordered_json> out;
    for (auto& [name, p] : events->list) {
      EXPECT_EQ(name, "engine-install-progress");
      EXPECT_EQ(p["stage"], "model");
      EXPECT_FALSE(p.contains("message"));
      out.push_back(p);
    }
    return out;
  }
};

TEST(Download, ResumesWithARangeAndAppendsByteForByte) {
  // 3 MiB + 123 bytes with 1,234,567 already on disk: the single request must ask for
  // bytes=1234567- and the finished file must equal the whole content.
  const std::string content = byte_pattern(3 * MiB + 123);
  TestHttpServer server([&](const HttpRequest& r, Exchange& x) { x.respond_range(r, content); });
  DownloadWorld w;
  const std::size_t have = 1234567;
  write_file(w.file, content.substr(0, have));
  ASSERT_TRUE(w.get(server.url("/m.gguf"), content.size()).ok());
  EXPECT_TRUE(read_file(w.file) == content);
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("Range"), "bytes=1234567-");
  EXPECT_EQ(reqs[0].header("User-Agent"), "pelundra-desktop");
  const auto p = w.progress();
  // The first event reports the bytes already on disk, the last the full size.
  ASSERT_GE(p.size(), 2u);
  EXPECT_EQ(p.front()["received"], have);
  EXPECT_EQ(p.front()["total"], content.size());
  EXPECT_EQ(p.back()["received"], content.size());
}

TEST(Download, StartsAgainFromZeroWhenTheRangeIsNotHonoured) {
  const std::string content = byte_pattern(MiB);
  const struct {
    const char* name;
    std::function<void(const HttpRequest&, Exchange&)> handler;
    std::size_t requests;
  } cases[] = {
      {"200 to a range", [&](const HttpRequest&, Exchange& x) { x.respond(200, {}, content); }, 1},
      {"206 for another range",
       [&](const HttpRequest& r, Exchange& x) {
         if (r.header("Range")) {
           x.respond(206,
                     {{"Content-Range", "bytes 0-" + std::to_string(content.size() - 1) + "/" +
                                            std::to_string(content.size())}},
                     content);
         } else {
           x.respond(200, {}, content);
         }
       },
       2},
  };
  for (const auto& c : cases) {
    TestHttpServer server(c.handler);
    DownloadWorld w;
    write_file(w.file, "garbage that is not the start of the file");
    ASSERT_TRUE(w.get(server.url("/m"), content.size()).ok()) << c.name;
    EXPECT_TRUE(read_file(w.file) == content) << c.name;
    EXPECT_EQ(server.requests().size(), c.requests) << c.name;
    // Either way progress starts at 0, not at the discarded bytes.
    EXPECT_EQ(w.progress().front()["received"], 0) << c.name;
  }
}

// 1500 bytes on disk against an expected 1000: nothing is resumed, the request carries no Range,
// and the result is exactly the 1000-byte content.
TEST(Download, AFileAlreadyCompleteOrLongerIsFetchedAgain) {
  const std::string content = byte_pattern(1000);
  TestHttpServer server([&](const HttpRequest& r, Exchange& x) { x.respond_range(r, content); });
  DownloadWorld w;
  write_file(w.file, std::string(1500, 'x'));
  ASSERT_TRUE(w.get(server.url("/m"), 1000).ok());
  EXPECT_FALSE(server.requests()[0].header("Range"));
  EXPECT_TRUE(read_file(w.file) == content);
}

// Each refusal must fail with its own text, emit no progress and leave "partial" on disk for a
// later resume. The 416 comes from asking for bytes from 7 onward of a 4-byte body.
TEST(Download, RefusalsLeaveThePartialFileUntouched) {
  const struct {
    const char* name;
    std::function<void(const HttpRequest&, Exchange&)> handler;
    std::string error;
  } cases[] = {
      {"404", [](const HttpRequest&, Exchange& x) { x.respond(404, {}, "missing"); },
       "download failed (HTTP 404)"},
      {"503", [](const HttpRequest&, Exchange& x) { x.respond(503, {}, "busy"); },
       "download failed (HTTP 503)"},
      {"416", [](const HttpRequest& r, Exchange& x) { x.respond_range(r, "tiny"); },
       "download failed (HTTP 416)"},
      {"html",
       [](const HttpRequest&, Exchange& x) {
         // The media type is matched without regard to case, so upper-case HTML is still refused.
         x.respond(200, {{"Content-Type", "TEXT/HTML; CHARSET=UTF-8"}}, "<html>sign in</html>");
       },
       "URL returned an HTML page, not the asset \u2014 check the CDN"},
  };
  for (const auto& c : cases) {
    TestHttpServer server(c.handler);
    DownloadWorld w;
    write_file(w.file, "partial");
    auto r = w.get(server.url("/m"), 100);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    EXPECT_EQ(read_file(w.file), "partial") << c.name;
    EXPECT_TRUE(w.progress().empty()) << c.name;
  }
}

TEST(Download, ConnectionFailuresNameTheHttpClientError) {
  int port = 0;
  {
    // The port belongs to a server already shut down, so the connection fails.
    TestHttpServer gone([](const HttpRequest&, Exchange&) {});
    port = gone.port();
  }
  DownloadWorld w;
  auto r = w.get("http://127.0.0.1:" + std::to_string(port) + "/m", 100);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("download failed: ")) << r.error();
  // "onnect" matches both "Connect" and "connect" in the client's error text.
  EXPECT_NE(r.error().find("onnect"), std::string::npos) << r.error();
  // A failed connection creates no file.
  EXPECT_FALSE(std::filesystem::exists(w.file));
}

TEST(Download, DropMidBodyKeepsWhatWasWrittenForTheNextResume) {
  const std::string content = byte_pattern(2 * MiB);
  // Without Range the server promises 2 MiB, sends 1 MiB and closes; with Range it serves the
  // rest, so the second call resumes at 1 MiB.
  TestHttpServer server([&](const HttpRequest& r, Exchange& x) {
    if (r.header("Range")) return x.respond_range(r, content);
    x.send_head(200, {{"Content-Length", std::to_string(content.size())}});
    x.send_raw(std::string_view(content).substr(0, MiB));
  });
  DownloadWorld w;
  auto r = w.get(server.url("/m"), content.size());
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("download read failed: ")) << r.error();
  const std::string partial = read_file(w.file);
  EXPECT_EQ(partial.size(), MiB);
  EXPECT_TRUE(partial == content.substr(0, MiB));
  ASSERT_TRUE(w.get(server.url("/m"), content.size()).ok());
  EXPECT_TRUE(read_file(w.file) == content);
}

// Without a Content-Length the total is the expected size passed in, 5000 or even 10, both unlike
// the 3000 bytes sent, which are written in full regardless.
TEST(Download, TotalWithoutAStatedLength) {
  const struct {
    std::size_t on_disk;
    std::uint64_t expected;
    std::uint64_t total;
  } cases[] = {{0, 5000, 5000}, {0, 10, 10}};
  for (const auto& c : cases) {
    const std::string content = byte_pattern(3000);
    TestHttpServer server([&](const HttpRequest&, Exchange& x) {
      // With no length stated, Connection: close makes the body end at end of stream.
      x.send_head(200, {{"Connection", "close"}});
      x.send_raw(content);
    });
    DownloadWorld w;
    ASSERT_TRUE(w.get(server.url("/m"), c.expected).ok());
    const auto p = w.progress();
    EXPECT_EQ(p.front()["total"], c.total);
    EXPECT_EQ(p.back()["received"], 3000);
    EXPECT_TRUE(read_file(w.file) == content);
  }
}

TEST(Download, FollowsRedirects) {
  const std::string content = byte_pattern(5000);
  TestHttpServer server([&](const HttpRequest& r, Exchange& x) {
    // The relative Location is resolved against the same server, and the total comes from the
    // final response.
    if (r.path() == "/old") return x.respond(302, {{"Location", "/new"}}, "moved");
    x.respond_range(r, content);
  });
  DownloadWorld w;
  ASSERT_TRUE(w.get(server.url("/old"), content.size()).ok());
  EXPECT_TRUE(read_file(w.file) == content);
  EXPECT_EQ(w.progress().front()["total"], content.size());
}

// 10 MiB + 17 bytes: a first event at 0, a last at the full size, and intermediate events at least
// 4 MiB apart.
TEST(Download, ProgressEventsAreSpacedByFourMiB) {
  const std::string content = byte_pattern(10 * MiB + 17);
  TestHttpServer server([&](const HttpRequest& r, Exchange& x) {
    // Small uneven pieces, so spacing cannot come from the server's chunking.
    x.send_head(200, {{"Content-Length", std::to_string(content.size())}});
    // 70001-byte pieces do not divide 4 MiB, so any 4 MiB spacing comes from the downloader; a
    // failed send means the client has gone.
    for (std::size_t at = 0; at < content.size(); at += 70001) {
      if (!x.send_raw(std::string_view(content).substr(at, 70001))) return;
    }
    (void)r;
  });
  DownloadWorld w;
  ASSERT_TRUE(w.get(server.url("/m"), content.size()).ok());
  const auto p = w.progress();
  ASSERT_GE(p.size(), 3u);
  EXPECT_LE(p.size(), 5u);
  EXPECT_EQ(p.front()["received"], 0);
  EXPECT_EQ(p.back()["received"], content.size());
  // Every gap but the last is checked, because the final full-size event may follow the previous
  // one closely.
  for (std::size_t i = 1; i + 1 < p.size(); ++i) {
    EXPECT_GE(p[i]["received"].get<std::uint64_t>() - p[i - 1]["received"].get<std::uint64_t>(),
              4u * MiB);
  }
  for (const auto& e : p) EXPECT_EQ(e["total"], content.size());
}

TEST(Download, CancelEndsAStalledTransferAndKeepsThePartialFile) {
  TestHttpServer server([](const HttpRequest& r, Exchange& x) {
    // The 206 continues after the 7 bytes of "partial", sends 3 of the 93 promised bytes and
    // stalls, so only the cancel flag can end the transfer.
    x.send_head(206, {{"Content-Range", "bytes 7-99/100"}, {"Content-Length", "93"}});
    x.send_raw("abc");
    x.stall();
    (void)r;
  });
  DownloadWorld w;
  write_file(w.file, "partial");
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    w.cancel = true;
  });
  // The transfer has no time-out of its own: a cancel that did not end it would hang here.
  auto r = w.get(server.url("/m"), 100);
  canceller.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "cancelled");
  // The 3 bytes received before the cancel stay appended to the partial file.
  EXPECT_EQ(read_file(w.file), "partialabc");
}

TEST(Download, CancelBeforeTheRequestSendsNothing) {
  TestHttpServer server([](const HttpRequest&, Exchange& x) { x.respond(200, {}, "new"); });
  DownloadWorld w;
  write_file(w.file, "partial");
  // With cancel already set, download_file returns before connecting: the server counts no
  // connection.
  w.cancel = true;
  auto r = w.get(server.url("/m"), 100);
  EXPECT_EQ(r.error(), "cancelled");
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(read_file(w.file), "partial");
}

TEST(DownloadRules, HtmlContentTypeAndContentRange) {
  EXPECT_TRUE(is_html_content_type("text/html"));
  EXPECT_TRUE(is_html_content_type("TEXT/HTML; CHARSET=UTF-8"));
  EXPECT_FALSE(is_html_content_type("application/octet-stream"));
  EXPECT_FALSE(is_html_content_type("text/html\xff"));  // not visible ASCII: counts as empty
  // The start is the first number of "bytes a-b/n"; the unsatisfied form with * and an empty
  // header give none.
  EXPECT_EQ(content_range_start("bytes 100-199/200"), 100u);
  EXPECT_EQ(content_range_start("bytes */200"), std::nullopt);
  EXPECT_EQ(content_range_start(""), std::nullopt);
}

}  // namespace
}  // namespace pel::engine
