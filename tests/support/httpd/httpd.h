#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for native tests.
//
// It binds an ephemeral port, accepts connections on a thread of its own and hands every request
// to one handler on a thread per connection. Each connection carries exactly one request: the
// server closes it once the handler returns, so clients never reuse a connection and the
// connection count equals the number of requests that reached the socket.
//
// The handler answers through an Exchange: a whole response (`respond`), or the raw pieces
// (`send_head`, `send_raw`) for partial bodies, broken framing and hand-made bytes, or nothing at
// all while it stalls (`stall`, `stall_for`) to drive time-out and cancel paths. `respond_range`
// serves a byte range of a given content the way a download server does.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace pel::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;  // path with query, exactly as sent
  std::string version;
  HeaderList headers;  // names as sent, in order
  std::string body;

  // The first header of that name (compared without regard to ASCII case), if any.
  std::optional<std::string> header(std::string_view name) const;
  // Every value of that header name, in order.
  std::vector<std::string> header_values(std::string_view name) const;
  // The path without its query.
  std::string path() const;
};

class Exchange {
 public:
  // A complete response. Content-Length is added unless `headers` names it or
  // Transfer-Encoding, and "Connection: close" unless `headers` names Connection.
  void respond(int status, const HeaderList& headers = {}, std::string_view body = {});
  // Status line and headers only, exactly as given (add Content-Length yourself).
  void send_head(int status, const HeaderList& headers);
  // Bytes straight onto the socket. Returns false once the peer has gone.
  bool send_raw(std::string_view bytes);
  // Serves `content` honouring a "Range: bytes=a-b" / "bytes=a-" / "bytes=-n" request header:
  // 206 with Content-Range, 416 when the range starts past the end, 200 without a Range header.
  void respond_range(const HttpRequest& request, std::string_view content,
                     const HeaderList& extra_headers = {});
  // Waits without answering until the client closes the connection or the server stops.
  void stall();
  // Waits up to `duration`; returns early (false) when the client closed or the server stops.
  bool stall_for(std::chrono::milliseconds duration);

  Exchange(int fd, int wake_fd) : fd_(fd), wake_fd_(wake_fd) {}

 private:
  int fd_;
  int wake_fd_;
};

using Handler = std::function<void(const HttpRequest&, Exchange&)>;

class TestHttpServer {
 public:
  explicit TestHttpServer(Handler handler);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // origin() + path
  std::string url(std::string_view path) const;

  // Connections accepted so far (counted before the request is read).
  int connections() const { return connections_.load(); }
  // Requests fully read and handed to the handler, in arrival order.
  std::vector<HttpRequest> requests() const;

  // Stops accepting, wakes stalled handlers, closes every connection and joins the threads.
  // Called by the destructor; safe to call twice.
  void stop();

 private:
  void accept_loop();
  void serve(int fd);

  Handler handler_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace pel::testing
