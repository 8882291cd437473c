/*
 * Builds the address a page is reloaded from, and limits one window to kReloads reloads within any
 * sliding kWithin span.
 */
#include "desktop/recovery.h"

#include "desktop/ipc.h"

namespace pel::desktop {

std::string reloaded_page_uri(std::string_view page) {
  // The mark goes before a fragment the page was given ("ocr.html#monitor=…").
  const std::size_t hash = page.find('#');
  const std::string_view path = page.substr(0, hash);
  std::string uri(kOrigin);
  uri += '/';
  uri += path;
  uri += path.find('?') == std::string_view::npos ? '?' : '&';
  uri += kReloadedQuery;
  if (hash != std::string_view::npos) uri += page.substr(hash);
  return uri;
}

bool ReloadBudget::allow(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= kWithin) recent_.pop_front();
  if (static_cast<int>(recent_.size()) >= kReloads) return false;
  recent_.push_back(now);
  return true;
}

}  // namespace pel::desktop
