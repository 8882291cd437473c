#pragma once
// The clipboard text on its way to the quick panel's page. A page that was just built does not
// listen yet, and an event sent before it does is lost; so the text waits here until the page,
// once it listens, asks for it, however long its loading takes. While it waits, a newer text
// replaces it: the latest press is the one the panel translates. Main thread only.

#include <optional>
#include <string>

namespace pel::quick {

class QuickDelivery {
 public:
  // A page was just built for text; it is not listening yet.
  void await_page(std::string text);

  // A press while the window exists: the text to send now, or nothing when it waits for the
  // page (replacing an older waiting text).
  std::optional<std::string> offer(std::string text);

  // The page listens and asks: the waiting text, if any. From here on every offer is sent at
  // once.
  std::optional<std::string> take();

 private:
  bool listening_ = true;  // nothing waits until a page is built
  std::optional<std::string> waiting_;
};

}  // namespace pel::quick
