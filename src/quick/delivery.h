#pragma once
// The clipboard text on its way to the quick panel's page. A page that was just built does not
// listen yet, and an event sent before it does is lost; so the text waits here until the page
// reports that it listens, or until a bound passes. While it waits, a newer text replaces it:
// the latest press is the one the panel translates.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace pel::quick {

class QuickDelivery {
 public:
  // How long a new page is given to report that it listens. A page that never does (it failed
  // to load) still gets its text then, and later texts go out at once, as to any page.
  static constexpr std::chrono::milliseconds kDefaultBound{10'000};

  explicit QuickDelivery(std::chrono::milliseconds bound = kDefaultBound) : bound_(bound) {}

  // A page was just built for text; it is not listening yet.
  void await_page(std::string text);

  // A press while the window exists: the text to send now, or nothing when it waits for the
  // page (replacing an older waiting text).
  std::optional<std::string> offer(std::string text);

  // The page listens (or the wait is over): the waiting text to send now, if any. From here on
  // every offer is sent at once.
  std::optional<std::string> release();

  // Blocks until the page listens or the bound has passed since await_page. Any thread.
  void wait();

 private:
  const std::chrono::milliseconds bound_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool listening_ = true;  // nothing waits until a page is built
  std::optional<std::string> waiting_;
  std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace pel::quick
