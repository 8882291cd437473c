/*
 * Downloads a URL over HTTP or HTTPS with libcurl into a file, resuming from the bytes already on
 * disk when there are fewer than expected. attempt runs one transfer, and its state lives in a
 * Transfer that the callbacks share. The header callback gathers each response head, and at the
 * end of the final one accept_head checks status, content type and range, then opens the file. The
 * body callback writes to that descriptor and emits progress events. The progress callback polls
 * the cancel flag. download_file starts over from byte 0 once if the server answers a resume with
 * a different range.
 */
#include "engine/download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace pel::engine {
namespace fs = std::filesystem;

// A function-local static, so every caller gets the same flag; it starts false and is created on
// first call.
std::atomic<bool>& install_cancelled() {
  static std::atomic<bool> flag{false};
  return flag;
}

ordered_json to_json(const InstallProgress& p) {
  ordered_json j = ordered_json::object();
  j["stage"] = p.stage;
  j["received"] = p.received;
  j["total"] = p.total;
  if (p.message) j["message"] = *p.message;
  return j;
}

void emit_install_progress(const EngineConfig& cfg, std::string_view stage, std::uint64_t received,
                           std::uint64_t total, std::optional<std::string> message) {
  cfg.send(INSTALL_PROGRESS_EVENT,
           to_json(InstallProgress{std::string(stage), received, total, std::move(message)}));
}

namespace {

// Changes only ASCII A to Z; all other bytes, including UTF-8, pass through unchanged.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Leading spaces and tabs are trimmed; trailing CR and LF are trimmed as well, so a raw header
// line loses its line ending.
std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Accepts plain digits only, with no sign or spaces. At most 19 digits keeps the value below
// 10^19, which fits in 64 bits; empty input gives nullopt.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// curl_global_init runs once per process, even when several threads start downloads.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Everything one transfer needs inside libcurl's callbacks. No exception leaves a callback:
// failures are stored here and the callback returns the value that aborts the transfer.
struct Transfer {
  const EngineConfig* cfg = nullptr;
  std::string stage;
  fs::path path;
  // Size the caller expects, used as total when the response states no length.
  std::uint64_t expected = 0;
  // Byte offset requested with a Range header; 0 means a full download.
  std::uint64_t start = 0;
  const std::atomic<bool>* cancel = nullptr;

  std::vector<std::pair<std::string, std::string>> headers;  // of the current response
  long status = 0;
  bool head_done = false;  // the final response's head was accepted and the file opened
  bool restart = false;    // a 206 for another range: fetch again from 0
  std::optional<std::string> error;
  bool cancelled = false;

  int fd = -1;
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  // Value of received at the last progress event, used to space events PROGRESS_STEP_BYTES apart.
  std::uint64_t last_event = 0;
  // True when total came from Content-Length rather than from the expected size.
  bool length_stated = false;

  ~Transfer() {
    if (fd >= 0) ::close(fd);
  }

  // Case-insensitive lookup of the first header with that name in the current head.
  std::optional<std::string> header(std::string_view name) const {
    const std::string want = lower_ascii(name);
    for (const auto& [k, v] : headers) {
      if (lower_ascii(k) == want) return v;
    }
    return std::nullopt;
  }

  void event() {
    emit_install_progress(*cfg, stage, received, total);
    last_event = received;
  }

  // The final response's head: decide, then open the file. False aborts the transfer.
  bool accept_head() {
    // Checks run in this order: a non-2xx status, an HTML body, a range mismatch, then a cancel.
    // The file is opened only after all of them pass, so a refused response leaves any partial
    // file untouched.
    if (status < 200 || status > 299) {
      error = "download failed (HTTP " + std::to_string(status) + ")";
      return false;
    }
    if (auto ct = header("Content-Type"); ct && is_html_content_type(*ct)) {
      error = "URL returned an HTML page, not the asset \u2014 check the CDN";
      return false;
    }
    bool append = false;
    // A 206 must start at the offset requested. content_range_start gives nullopt for a missing or
    // malformed header, which also fails the match. A 200 to a resume ignored the range, so the
    // file is truncated and written from 0.
    if (status == 206) {
      const auto from = content_range_start(header("Content-Range").value_or(""));
      if (from != start) {
        // Appending another range would corrupt the file silently.
        if (start > 0) {
          restart = true;
        } else {
          error = "download failed: the server sent a range that was not asked for";
        }
        return false;
      }
      append = start > 0;
    }
    if (cancel->load(std::memory_order_relaxed)) {
      cancelled = true;
      return false;
    }
    if (append) {
      fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd < 0) {
        error = "cannot reopen " + path.string() + ": " + std::strerror(errno);
        return false;
      }
      received = start;
    } else {
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd < 0) {
        error = "cannot create " + path.string() + ": " + std::strerror(errno);
        return false;
      }
      received = 0;
    }
    // Content-Length is ignored whenever a Transfer-Encoding header is present.
    const bool chunked = header("Transfer-Encoding").has_value();
    const auto length =
        chunked ? std::nullopt : parse_u64(trim_ascii(header("Content-Length").value_or("")));
    // Example: resuming at 1000 with Content-Length 500 gives a total of 1500. Without a stated
    // length the total is the expected size, or received if that is larger.
    total = length ? received + *length : std::max(expected, received);
    length_stated = length.has_value();
    head_done = true;
    event();
    return true;
  }

  // Called once per header line, including the lines of redirect and 1xx heads. A status line
  // starts a new head: earlier headers are dropped, and the three characters after the first space
  // become the status, so "HTTP/1.1 206 Partial" gives 206, or 0 if unreadable. Returning size * n
  // continues the transfer, and 0 aborts it.
  static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
      t->headers.clear();
      const auto sp = line.find(' ');
      t->status = sp == std::string_view::npos
                      ? 0
                      : static_cast<long>(parse_u64(line.substr(sp + 1, 3)).value_or(0));
      return size * n;
    }
    const std::string_view trimmed = trim_ascii(line);
    if (!trimmed.empty()) {
      const auto colon = trimmed.find(':');
      if (colon != std::string_view::npos) {
        t->headers.emplace_back(std::string(trim_ascii(trimmed.substr(0, colon))),
                                std::string(trim_ascii(trimmed.substr(colon + 1))));
      }
      return size * n;
    }
    // End of a head. A redirect that libcurl follows is not the final response; neither is an
    // interim 1xx answer.
    const bool redirect = t->status >= 300 && t->status <= 399 && t->header("Location");
    if (redirect || (t->status >= 100 && t->status <= 199)) return size * n;
    return t->accept_head() ? size * n : 0;
  }

  // Body bytes that arrive before an accepted head abort the transfer. Each chunk is written in
  // full, retrying after EINTR and after short writes. A failed write stores the error and returns
  // 0, which makes libcurl abort.
  static std::size_t on_body(char* data, std::size_t size, std::size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const std::size_t len = size * n;
    if (!t->head_done) return 0;
    if (t->cancel->load(std::memory_order_relaxed)) {
      t->cancelled = true;
      return 0;
    }
    std::size_t done = 0;
    while (done < len) {
      const ssize_t w = ::write(t->fd, data + done, len - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        t->error = std::string("write failed: ") + std::strerror(errno);
        return 0;
      }
      done += static_cast<std::size_t>(w);
    }
    t->received += len;
    // An event goes out only once at least PROGRESS_STEP_BYTES have arrived since the last one, so
    // small chunks do not flood the events.
    if (t->received - t->last_event >= PROGRESS_STEP_BYTES) t->event();
    return len;
  }

  // Also called while no data arrives, so a cancel ends a stalled transfer.
  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(self);
    // A nonzero return makes libcurl abort, and cancelled makes attempt report the abort as
    // "cancelled".
    if (t->cancel->load(std::memory_order_relaxed)) {
      t->cancelled = true;
      return 1;
    }
    return 0;
  }
};

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// restart: the server answered a resume with a different range. length_stated: the response gave a
// Content-Length.
struct Outcome {
  bool restart = false;
  bool length_stated = false;
};

// One request on a fresh easy handle. errbuf is libcurl's error buffer, so the messages below
// prefer its text over the generic code string.
Result<Outcome> attempt(const EngineConfig& cfg, std::string_view stage, const std::string& url,
                        const fs::path& path, std::uint64_t expected, std::uint64_t start,
                        const std::atomic<bool>& cancel) {
  global_init_once();
  CurlHandle curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return err("http client: could not create an HTTP client");
  Transfer t;
  t.cfg = &cfg;
  t.stage = std::string(stage);
  t.path = path;
  t.expected = expected;
  t.start = start;
  t.cancel = &cancel;

  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  const std::string range = std::to_string(start) + "-";
  bool setup_ok = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK;
  setup_ok &= curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf) == CURLE_OK;
  setup_ok &= curl_easy_setopt(c, CURLOPT_USERAGENT, DOWNLOAD_USER_AGENT) == CURLE_OK;
  setup_ok &= curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  // Only http and https are allowed, both for the first request and for every redirect followed.
  setup_ok &= curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  setup_ok &= curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
  // NOSIGNAL keeps libcurl from using signals, which it needs when transfers run off the main
  // thread.
  setup_ok &= curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  setup_ok &=
      curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(DOWNLOAD_CHUNK_BYTES)) == CURLE_OK;
  setup_ok &= curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Transfer::on_header) == CURLE_OK;
  setup_ok &= curl_easy_setopt(c, CURLOPT_HEADERDATA, &t) == CURLE_OK;
  setup_ok &= curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::on_body) == CURLE_OK;
  setup_ok &= curl_easy_setopt(c, CURLOPT_WRITEDATA, &t) == CURLE_OK;
  setup_ok &= curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress) == CURLE_OK;
  setup_ok &= curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t) == CURLE_OK;
  // Setting NOPROGRESS to 0 turns the progress callback on; without it a cancel would only be seen
  // when data arrives.
  setup_ok &= curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  // The open-ended range "N-" asks for everything from byte N and is set only for a resume.
  if (start > 0) setup_ok &= curl_easy_setopt(c, CURLOPT_RANGE, range.c_str()) == CURLE_OK;
  if (!setup_ok) return err("http client: " + std::string(errbuf[0] ? errbuf : "bad option"));

  const CURLcode rc = curl_easy_perform(c);
  // Outcomes are checked in this order: a cancel, a restart request, a callback's stored error,
  // then libcurl's own code. A cancel is therefore reported as such even though libcurl sees an
  // aborted transfer.
  if (t.cancelled) return err("cancelled");
  if (t.restart) return Outcome{.restart = true};
  if (t.error) return err(*t.error);
  const std::string detail = errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc);
  if (rc != CURLE_OK) {
    if (!t.head_done) return err("download failed: " + detail);
    return err("download read failed: " + detail);
  }
  if (!t.head_done) return err("download failed: no response head");
  // A failing close is reported as a write failure. fd is reset on both paths so the destructor
  // does not close it again.
  if (::close(t.fd) != 0) {
    t.fd = -1;
    return err(std::string("write failed: ") + std::strerror(errno));
  }
  t.fd = -1;
  // A final event reports the completed size regardless of the step.
  t.event();
  return Outcome{.length_stated = t.length_stated};
}

}  // namespace

// A control character other than tab, or any byte above 0x7E, makes the value not HTML. Otherwise
// "text/html" anywhere and in any case counts, as in "Text/HTML; charset=utf-8".
bool is_html_content_type(std::string_view value) {
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u > 0x7E) return false;  // not visible ASCII: counts as empty
  }
  return lower_ascii(value).find("text/html") != std::string::npos;
}

// Parses "bytes 1000-1999/5000" to 1000. The prefix must be exactly the lower-case "bytes ", and
// the digits before the first '-' give the start; anything else gives nullopt.
std::optional<std::uint64_t> content_range_start(std::string_view value) {
  value = trim_ascii(value);
  if (!value.starts_with("bytes ")) return std::nullopt;
  value.remove_prefix(6);
  value = trim_ascii(value);
  return parse_u64(value.substr(0, value.find('-')));
}

Result<Downloaded> download_file(const EngineConfig& cfg, std::string_view stage,
                                 const std::string& url, const fs::path& path,
                                 std::uint64_t expected, const std::atomic<bool>& cancel) {
  // Checked before anything is sent, so a cancel never reaches a server that might ignore the
  // range and make us cut the partial file.
  if (cancel.load(std::memory_order_relaxed)) return err("cancelled");
  // Resumes only from a non-empty file smaller than expected. A missing, empty, full-size or
  // larger file starts from 0, and accept_head then truncates it.
  std::uint64_t start = 0;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && st.st_size > 0 &&
      static_cast<std::uint64_t>(st.st_size) < expected) {
    start = static_cast<std::uint64_t>(st.st_size);
  }
  auto r = attempt(cfg, stage, url, path, expected, start, cancel);
  // A restart answer leads to exactly one more attempt, from byte 0 without a Range header, which
  // truncates the partial file.
  if (r && r.value().restart) r = attempt(cfg, stage, url, path, expected, 0, cancel);
  if (!r) return err(r.error());
  if (r.value().restart)
    return err("download failed: the server sent a range that was not asked for");
  return Downloaded{r.value().length_stated};
}

}  // namespace pel::engine
