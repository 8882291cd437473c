/*
 * A one-request-per-connection HTTP/1.1 server on loopback for tests. The constructor binds a
 * socket and starts an acceptor thread. accept_loop starts one worker per connection to run serve.
 * serve parses the head and body, records a copy under mutex_, hands the request with an Exchange
 * to the handler, then half-closes the socket. Every blocking wait polls the connection together
 * with the read end of wake_pipe_, so the one byte that stop writes ends the acceptor, every serve
 * read and every stall at once.
 */
#include "httpd/httpd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pel::testing {
namespace {

// Any failure passed here aborts the whole process with errno's text, so callers never continue
// past it.
[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "test httpd: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case is ignored only for ASCII letters, as header names need; the lengths must match first.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool names_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return true;
  }
  return false;
}

// Strips only spaces and tabs, the whitespace allowed around header values.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Codes outside this list still get a well-formed status line, with the reason "Status".
const char* reason_for(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Waits until fd is readable or the server is stopping. Returns false when stopping.
bool wait_readable(int fd, int wake_fd, int timeout_ms) {
  // Nothing ever reads the wake pipe, so after stop writes its byte every poller sees it readable
  // and returns false, however many threads wait.
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 2, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die("poll");
    // The wake check comes first, so a stop wins even when the connection is also readable.
    if (fds[1].revents != 0) return false;
    return true;  // readable, hung up, or timed out (n == 0): the caller reads or checks time
  }
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return v;
  }
  return std::nullopt;
}

std::vector<std::string> HttpRequest::header_values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) out.push_back(v);
  }
  return out;
}

// Without a '?', find yields npos and substr keeps the whole target.
std::string HttpRequest::path() const { return target.substr(0, target.find('?')); }

bool Exchange::send_raw(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE in the
    // test process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte send also counts as failure, so the loop cannot spin.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void Exchange::send_head(int status, const HeaderList& headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason_for(status) + "\r\n";
  for (const auto& [n, v] : headers) head += n + ": " + v + "\r\n";
  head += "\r\n";
  send_raw(head);
}

void Exchange::respond(int status, const HeaderList& headers, std::string_view body) {
  HeaderList all = headers;
  // Framing headers from the caller win; otherwise the body length is added. Connection: close
  // matches the server closing after each request.
  if (!names_header(all, "Content-Length") && !names_header(all, "Transfer-Encoding")) {
    all.emplace_back("Content-Length", std::to_string(body.size()));
  }
  if (!names_header(all, "Connection")) all.emplace_back("Connection", "close");
  send_head(status, all);
  send_raw(body);
}

void Exchange::respond_range(const HttpRequest& request, std::string_view content,
                             const HeaderList& extra_headers) {
  HeaderList headers = extra_headers;
  headers.emplace_back("Accept-Ranges", "bytes");
  auto range = request.header("Range");
  const std::size_t size = content.size();
  // A missing Range, or one not in bytes units, gets the whole content as a 200, still with
  // Accept-Ranges.
  if (!range || range->rfind("bytes=", 0) != 0) {
    respond(200, headers, content);
    return;
  }
  std::string_view spec = trim(std::string_view(*range).substr(6));
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) {
    respond(400, {}, "bad range");
    return;
  }
  std::string first(spec.substr(0, dash));
  std::string last(spec.substr(dash + 1));
  std::size_t from = 0;
  // to starts at the last index; for empty content it is 0, and the check below turns any range
  // into a 416 because from 0 is not below size 0.
  std::size_t to = size == 0 ? 0 : size - 1;
  if (first.empty()) {  // suffix range: the last n bytes
    std::size_t n = std::strtoull(last.c_str(), nullptr, 10);
    // Suffix example: size 10 and "bytes=-3" give n 3, from 7, to 9; an n of 10 or more serves
    // from 0.
    from = n >= size ? 0 : size - n;
  } else {
    from = std::strtoull(first.c_str(), nullptr, 10);
    // An end past the content is clamped: size 10 and "bytes=2-100" give to 9. A non-numeric part
    // parses as 0.
    if (!last.empty()) to = std::min<std::size_t>(to, std::strtoull(last.c_str(), nullptr, 10));
  }
  if (from >= size || from > to) {
    headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    respond(416, headers, {});
    return;
  }
  headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(to) +
                                            "/" + std::to_string(size));
  // Example: from 7 and to 9 send 3 bytes with "Content-Range: bytes 7-9/10".
  respond(206, headers, content.substr(from, to - from + 1));
}

void Exchange::stall() {
  char buf[512];
  // Incoming bytes are read and thrown away; only a close, a read error or stop ends the wait.
  while (wait_readable(fd_, wake_fd_, -1)) {
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the client closed
  }
}

bool Exchange::stall_for(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  char buf[512];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    if (!wait_readable(fd_, wake_fd_, static_cast<int>(left.count()))) return false;
    pollfd p{fd_, POLLIN, 0};
    // wait_readable also returns true on timeout, so a zero-timeout poll tells real input apart
    // from an expired wait.
    if (::poll(&p, 1, 0) <= 0) continue;  // timed out or interrupted: loop re-checks the clock
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
  }
}

TestHttpServer::TestHttpServer(Handler handler) : handler_(std::move(handler)) {
  // The pipe must exist before the acceptor starts, because every wait polls its read end.
  if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) die("pipe");
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) die("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) die("bind");
  if (::listen(listen_fd_, 64) != 0) die("listen");
  socklen_t len = sizeof addr;
  if (::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) die("getsockname");
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestHttpServer::~TestHttpServer() { stop(); }

std::string TestHttpServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string TestHttpServer::url(std::string_view path) const {
  return origin() + std::string(path);
}

std::vector<HttpRequest> TestHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TestHttpServer::stop() {
  // exchange lets only the first caller through, so the destructor's call after an explicit stop
  // does nothing and no descriptor is closed twice.
  if (stopping_.exchange(true)) return;
  char one = 1;
  while (::write(wake_pipe_[1], &one, 1) < 0 && errno == EINTR) {
  }
  // Joining the acceptor first means no worker can be added while the list is swapped out and
  // joined.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // Workers are joined outside the lock, because serve takes mutex_ to record its request.
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
  ::close(listen_fd_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
}

void TestHttpServer::accept_loop() {
  while (wait_readable(listen_fd_, wake_pipe_[0], -1)) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      die("accept");
    }
    // Counted before anything is read, so connections that never send a full head still count.
    connections_.fetch_add(1);
    std::lock_guard lock(mutex_);
    // Each worker closes its own descriptor after serve returns; only stop joins the thread.
    workers_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

void TestHttpServer::serve(int fd) {
  std::string data;
  char buf[16384];
  auto read_more = [&]() -> bool {
    for (;;) {
      if (!wait_readable(fd, wake_pipe_[0], -1)) return false;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data.append(buf, static_cast<std::size_t>(n));
      return true;
    }
  };

  std::size_t head_end;
  // A close or a stop before the blank line drops the connection without calling the handler.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (!read_more()) return;
  }
  HttpRequest req;
  std::string_view head(data.data(), head_end);
  auto line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  auto sp1 = request_line.find(' ');
  auto sp2 = request_line.rfind(' ');
  // The line is split at its first and last space: "GET /a?b HTTP/1.1" gives GET, /a?b, HTTP/1.1.
  // A line with one space or none is dropped.
  if (sp1 == std::string_view::npos || sp2 == sp1) return;
  req.method = std::string(request_line.substr(0, sp1));
  req.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  req.version = std::string(request_line.substr(sp2 + 1));
  std::string_view rest = line_end == std::string_view::npos ? "" : head.substr(line_end + 2);
  while (!rest.empty()) {
    auto eol = rest.find("\r\n");
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? "" : rest.substr(eol + 2);
    auto colon = line.find(':');
    // Lines without a colon are skipped; names keep their case and order, and values are trimmed.
    if (colon == std::string_view::npos) continue;
    req.headers.emplace_back(std::string(line.substr(0, colon)),
                             std::string(trim(line.substr(colon + 1))));
  }
  // Erasing the head and its CRLFCRLF leaves any body bytes that came with the same reads at the
  // front of data.
  data.erase(0, head_end + 4);

  Exchange exchange(fd, wake_pipe_[0]);
  // The interim 100 is sent before the body is read, so a client that waits for it goes on to
  // send.
  if (auto expect = req.header("Expect"); expect && iequals(*expect, "100-continue")) {
    exchange.send_raw("HTTP/1.1 100 Continue\r\n\r\n");
  }
  std::size_t length = 0;
  // A missing or non-numeric Content-Length means no body is read, and bytes beyond the length are
  // ignored.
  if (auto cl = req.header("Content-Length")) length = std::strtoull(cl->c_str(), nullptr, 10);
  while (data.size() < length) {
    if (!read_more()) return;
  }
  req.body = data.substr(0, length);

  {
    std::lock_guard lock(mutex_);
    // The request is recorded before the handler runs, so requests() shows it even while the
    // handler stalls.
    requests_.push_back(req);
  }
  // When the handler returns, the write side is shut down so the client sees the end of the
  // response; the worker then closes the descriptor.
  handler_(req, exchange);
  ::shutdown(fd, SHUT_WR);
}

}  // namespace pel::testing
