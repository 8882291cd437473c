#pragma once
// The engine daemon's output as a channel of text lines, read by a thread of its own.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "os/process.h"

namespace pel::engine {

// An unbounded channel of text lines with one sender and one receiver. The receiver sees a
// closed channel (distinct from a time-out) once the sender is gone; the sender learns when the
// receiver is gone.
class LineChannel {
 public:
  struct Closed {};
  struct TimedOut {};
  using Received = std::variant<std::string, Closed, TimedOut>;

  class Sender {
   public:
    explicit Sender(std::shared_ptr<LineChannel> ch) : ch_(std::move(ch)) {}
    Sender(Sender&&) = default;
    Sender& operator=(Sender&&) = default;
    ~Sender();
    // False when the receiver is gone.
    bool send(std::string line);

   private:
    std::shared_ptr<LineChannel> ch_;
  };

  class Receiver {
   public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<LineChannel> ch) : ch_(std::move(ch)) {}
    Receiver(Receiver&&) = default;
    Receiver& operator=(Receiver&& o) noexcept;
    ~Receiver();
    Received recv_until(std::chrono::steady_clock::time_point deadline);
    // Lines already queued, removed from the channel.
    std::vector<std::string> drain();

   private:
    void detach();
    std::shared_ptr<LineChannel> ch_;
  };

  static std::pair<Sender, Receiver> make();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::string> lines_;
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
};

// Reads fd (taking ownership) in 8192-byte blocks and sends every line without its LF and one
// CR before it. Ends at end of output, on a read error, on a line that is not valid UTF-8 or
// when the receiver is gone.
void read_daemon_lines(os::UniqueFd fd, LineChannel::Sender sender);

}  // namespace pel::engine
