// The loopback test server itself: other suites build their download and proxy tests on its
// range, partial-body and stall behaviour, so those are pinned here with a plain socket client.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "httpd/httpd.h"

namespace {

using pel::testing::Exchange;
using pel::testing::HttpRequest;
using pel::testing::TestHttpServer;

// Sends `request` and reads until the server closes the connection.
std::string round_trip(int port, const std::string& request) {
  // Each call opens a fresh loopback connection, so every request the server records arrives on
  // its own connection; the connection count checked at the end of the range test depends on this.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

// Expects the response to contain the blank line that ends the header block, and returns
// everything after that line.
std::string body_of(const std::string& response) {
  return response.substr(response.find("\r\n\r\n") + 4);
}

TEST(TestHttpd, ReadsRequestAndServesRanges) {
  const std::string content = "0123456789";
  TestHttpServer server(
      [&](const HttpRequest& req, Exchange& ex) { ex.respond_range(req, content); });
  // A null range means no Range header is sent, and a null content_range skips the Content-Range
  // check.
  struct Case {
    const char* range;
    const char* status_line;
    const char* content_range;
    const char* body;
  };
  const Case cases[] = {
      {nullptr, "HTTP/1.1 200 OK", nullptr, "0123456789"},
      {"bytes=4-", "HTTP/1.1 206 Partial Content", "bytes 4-9/10", "456789"},
      {"bytes=2-4", "HTTP/1.1 206 Partial Content", "bytes 2-4/10", "234"},
      {"bytes=-3", "HTTP/1.1 206 Partial Content", "bytes 7-9/10", "789"},
      {"bytes=10-", "HTTP/1.1 416 Range Not Satisfiable", "bytes */10", ""},
  };
  for (const auto& c : cases) {
    // A POST with a three-byte body ensures the server reads the declared body before the handler
    // runs; the first recorded request must hold "abc".
    std::string request = "POST /file?x=1 HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n";
    if (c.range) request += std::string("Range: ") + c.range + "\r\n";
    request += "\r\nabc";
    std::string response = round_trip(server.port(), request);
    SCOPED_TRACE(c.range ? c.range : "(none)");
    // rfind with position 0 only matches at the start, so this checks that the response begins
    // with the status line.
    EXPECT_EQ(response.rfind(c.status_line, 0), 0u) << response;
    if (c.content_range) {
      EXPECT_NE(response.find(std::string("Content-Range: ") + c.content_range), std::string::npos);
    }
    EXPECT_EQ(body_of(response), c.body);
  }
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), std::size(cases));
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path(), "/file");
  EXPECT_EQ(seen[0].body, "abc");
  // The lowercase lookup still finds the "Range" header that was sent, which pins header names as
  // case-insensitive.
  EXPECT_EQ(seen[1].header("range"), "bytes=4-");
  EXPECT_EQ(server.connections(), static_cast<int>(std::size(cases)));
}

TEST(TestHttpd, PartialBodyThenClose) {
  TestHttpServer server([](const HttpRequest&, Exchange& ex) {
    // The head promises 100 bytes but only 5 follow; round_trip returns only because the server
    // closes the connection once the handler finishes.
    ex.send_head(200, {{"Content-Length", "100"}});
    ex.send_raw("short");
  });
  std::string response = round_trip(server.port(), "GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(body_of(response), "short");
}

TEST(TestHttpd, StopWakesAStalledHandler) {
  // The server is held by pointer so that it can be destroyed while the client socket is still
  // open.
  auto server =
      std::make_unique<TestHttpServer>([](const HttpRequest&, Exchange& ex) { ex.stall(); });
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(server->port()));
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string request = "GET / HTTP/1.1\r\n\r\n";
  ASSERT_GT(::send(fd, request.data(), request.size(), 0), 0);
  while (server->requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Must return although the handler never answers and the client stays: a stop that did not
  // wake the handler would hang here until ctest ends the test.
  server.reset();
  ::close(fd);
}

}  // namespace
