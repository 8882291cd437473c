#pragma once
// A window whose web process ended (a crash, the memory limit, a kill) loads its page again and
// tells the page so, through a mark in the address the page can read. A page that keeps ending
// as soon as it is loaded is not loaded again and again for ever: the window says so itself, in
// native widgets, and offers to load it again or to quit.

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

// What a window whose page is not loaded again any more shows in its place.
inline constexpr std::string_view kStoppedHeading = "This window stopped several times in a row";
inline constexpr std::string_view kStoppedText =
    "Pelundra did not load it again by itself, so that it would not keep stopping. What it "
    "showed is gone; what it saved is kept.";
inline constexpr std::string_view kLoadAgainLabel = "Load it again";
inline constexpr std::string_view kQuitLabel = "Quit Pelundra";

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
