#include "quick/delivery.h"

#include <utility>

namespace pel::quick {

void QuickDelivery::await_page(std::string text) {
  std::lock_guard lock(mutex_);
  listening_ = false;
  waiting_ = std::move(text);
  deadline_ = std::chrono::steady_clock::now() + bound_;
}

std::optional<std::string> QuickDelivery::offer(std::string text) {
  std::lock_guard lock(mutex_);
  if (listening_) return text;
  waiting_ = std::move(text);
  return std::nullopt;
}

std::optional<std::string> QuickDelivery::release() {
  std::optional<std::string> text;
  {
    std::lock_guard lock(mutex_);
    listening_ = true;
    text = std::exchange(waiting_, std::nullopt);
  }
  released_.notify_all();
  return text;
}

void QuickDelivery::wait() {
  std::unique_lock lock(mutex_);
  released_.wait_until(lock, deadline_, [&] { return listening_; });
}

}  // namespace pel::quick
