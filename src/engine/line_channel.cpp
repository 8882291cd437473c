/*
 * Implements the line channel and the reader thread that feeds it. make creates one shared channel
 * object held by a Sender and a Receiver, and each side marks its own departure under the mutex so
 * that the other side can tell. read_daemon_lines splits the daemon's output into lines and pushes
 * each one through the Sender. The Receiver takes lines one at a time up to a deadline, or all at
 * once with drain, and the condition variable is notified after every push and when the sender
 * goes.
 */
#include "engine/line_channel.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "os/utf8.h"

namespace pel::engine {

std::pair<LineChannel::Sender, LineChannel::Receiver> LineChannel::make() {
  auto ch = std::make_shared<LineChannel>();
  return {Sender(ch), Receiver(ch)};
}

LineChannel::Sender::~Sender() {
  // A moved-from Sender has no channel, so there is nothing to mark.
  if (!ch_) return;
  {
    std::lock_guard lock(ch_->m_);
    ch_->sender_gone_ = true;
  }
  // This wakes a receiver blocked in recv_until, which then sees no lines and returns Closed.
  ch_->cv_.notify_all();
}

bool LineChannel::Sender::send(std::string line) {
  {
    std::lock_guard lock(ch_->m_);
    // Once the receiver has detached, nobody will read further lines, so the send is refused and
    // the reader stops.
    if (ch_->receiver_gone_) return false;
    ch_->lines_.push_back(std::move(line));
  }
  ch_->cv_.notify_all();
  return true;
}

LineChannel::Receiver& LineChannel::Receiver::operator=(Receiver&& o) noexcept {
  if (this != &o) {
    detach();
    ch_ = std::move(o.ch_);
  }
  return *this;
}

LineChannel::Receiver::~Receiver() { detach(); }

void LineChannel::Receiver::detach() {
  if (!ch_) return;
  std::lock_guard lock(ch_->m_);
  ch_->receiver_gone_ = true;
  // Queued lines are dropped because no one will read them; the next send returns false.
  ch_->lines_.clear();
}

LineChannel::Received LineChannel::Receiver::recv_until(
    std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(ch_->m_);
  while (true) {
    if (!ch_->lines_.empty()) {
      std::string line = std::move(ch_->lines_.front());
      ch_->lines_.pop_front();
      return line;
    }
    // Lines queued before the sender left are still handed out; Closed comes only once the queue
    // is empty.
    if (ch_->sender_gone_) return Closed{};
    // A line or a close that arrives right at the deadline still wins over TimedOut, and a
    // spurious wake-up just loops back.
    if (ch_->cv_.wait_until(lock, deadline) == std::cv_status::timeout && ch_->lines_.empty() &&
        !ch_->sender_gone_) {
      return TimedOut{};
    }
  }
}

std::vector<std::string> LineChannel::Receiver::drain() {
  std::lock_guard lock(ch_->m_);
  std::vector<std::string> out(std::make_move_iterator(ch_->lines_.begin()),
                               std::make_move_iterator(ch_->lines_.end()));
  ch_->lines_.clear();
  return out;
}

void read_daemon_lines(os::UniqueFd fd, LineChannel::Sender sender) {
  char buf[8192];
  std::string pending;
  auto deliver = [&](std::string line) {
    // Only one CR is removed, so "a\r\r" arrives as "a\r".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!os::is_valid_utf8(line)) return false;
    return sender.send(std::move(line));
  };
  while (true) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Only the new bytes are searched for line ends: `pending` holds no LF before them, and a
    // long reply line must not be rescanned from its start after every block.
    std::string_view block(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = block.find('\n')) != std::string_view::npos;
         block.remove_prefix(nl + 1)) {
      pending.append(block.substr(0, nl));
      // A failed delivery returns at once; destroying `sender` then marks the channel closed for
      // the receiver.
      if (!deliver(std::exchange(pending, std::string()))) return;
    }
    pending.append(block);
  }
  // A last line without LF is still sent; its result does not matter because reading is over.
  if (!pending.empty()) deliver(std::move(pending));
}

}  // namespace pel::engine
