/*
 * A two-state handoff: await_page stops listening and parks the text, offer parks it while not
 * listening, and take hands it over and resumes sending.
 */
#include "quick/delivery.h"

#include <utility>

namespace pel::quick {

void QuickDelivery::await_page(std::string text) {
  listening_ = false;
  waiting_ = std::move(text);
}

std::optional<std::string> QuickDelivery::offer(std::string text) {
  if (listening_) return text;
  waiting_ = std::move(text);
  return std::nullopt;
}

std::optional<std::string> QuickDelivery::take() {
  listening_ = true;
  return std::exchange(waiting_, std::nullopt);
}

}  // namespace pel::quick
