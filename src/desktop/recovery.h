#pragma once
// A window whose web process ended (a crash, the memory limit, a kill) loads its page again and
// tells the page so, through a mark in the address the page can read. A page that keeps ending
// as soon as it is loaded is not loaded again and again for ever.

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace pel::desktop {

// The query a reloaded page finds in its address.
inline constexpr std::string_view kReloadedQuery = "reloaded";

// The address a page is loaded from again after its web process ended ("index.html" gives
// "pelundra://localhost/index.html?reloaded"); a fragment the page was given stays.
std::string reloaded_page_uri(std::string_view page);

// How many reloads one window gets within a stretch of time.
class ReloadBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kReloads = 3;
  static constexpr Clock::duration kWithin = std::chrono::seconds(60);

  // Whether the page may be loaded again now; counts the reload when it may.
  bool allow(Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_;
};

}  // namespace pel::desktop
