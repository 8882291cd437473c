#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/fake_desktop.h"
#include "quick/quick_panel.h"

namespace pel::quick {
namespace {

using testing::FakeDesktop;
using Calls = std::vector<std::string>;

// The panel over a fake desktop. Jobs handed to the blocking pool are kept, so a test runs them
// when it chooses (or never, as a pool that cannot start a thread).
struct Panel {
  FakeDesktop desktop;
  std::shared_ptr<QuickDelivery> delivery;
  std::vector<std::function<void()>> pool_jobs;
  bool pool_fails = false;
  int captures = 0;

  explicit Panel(std::chrono::milliseconds bound = std::chrono::hours(1))
      : delivery(std::make_shared<QuickDelivery>(bound)) {}

  QuickServices services() {
    return QuickServices{
        .desktop = desktop,
        .delivery = delivery,
        .show_main_window = [this] { desktop.calls.push_back("show_main_window"); },
        .start_screen_capture = [this] { ++captures; },
        .spawn = [this](std::function<void()> job) -> Status {
          if (pool_fails) return err("no thread");
          pool_jobs.push_back(std::move(job));
          return ok();
        },
    };
  }

  // A press of the translate shortcut with this clipboard; returns the calls it made.
  Calls press(Result<std::string> clipboard) {
    desktop.clipboard = std::move(clipboard);
    desktop.calls.clear();
    handle_global_shortcut(services(), kQuickShortcut);
    return desktop.calls;
  }

  Calls page_ready() {
    desktop.calls.clear();
    quick_page_ready(services());
    return desktop.calls;
  }

  Calls run_pool_jobs() {
    desktop.calls.clear();
    for (auto& job : std::exchange(pool_jobs, {})) job();
    return desktop.calls;
  }
};

TEST(QuickShortcut, CaptureShortcutStartsACaptureAndLeavesThePanelAlone) {
  Panel p;
  handle_global_shortcut(p.services(), kCaptureShortcut);
  EXPECT_EQ(p.captures, 1);
  EXPECT_TRUE(p.desktop.calls.empty());
}

TEST(QuickShortcut, AnExistingPanelIsShownAndSentTheClipboardAsRead) {
  struct Case {
    const char* name;
    Result<std::string> clipboard;
    std::string payload;
  };
  const Case cases[] = {
      // Untrimmed: the page trims.
      {"text", std::string("  hello\n"), "\"  hello\\n\""},
      // A picture or nothing: an empty text, which the page ignores.
      {"no text", err("the clipboard holds no text"), "\"\""},
  };
  for (const Case& c : cases) {
    Panel p;
    p.desktop.windows.insert("quick");
    EXPECT_EQ(p.press(c.clipboard),
              (Calls{"show quick", "focus quick", "emit quick-text " + c.payload}))
        << c.name;
    EXPECT_TRUE(p.pool_jobs.empty()) << c.name;
  }
}

TEST(QuickShortcut, FirstPressBuildsThePanelAndHoldsTheTextUntilThePageListens) {
  Panel p;
  EXPECT_EQ(p.press(std::string("first")), Calls{"create quick"});
  ASSERT_EQ(p.desktop.created.size(), 1u);
  const desktop::WindowOptions& o = p.desktop.created[0];
  EXPECT_EQ(o.page, "quick.html");
  EXPECT_EQ(std::pair(o.width, o.height), std::pair(460, 300));
  EXPECT_FALSE(o.decorated);
  EXPECT_TRUE(o.always_on_top);
  EXPECT_TRUE(o.focused);
  EXPECT_FALSE(o.minimizable || o.maximizable);
  ASSERT_EQ(p.pool_jobs.size(), 1u);

  // A second press before the page listens: shown, but its text only replaces the first.
  EXPECT_EQ(p.press(std::string("second")), (Calls{"show quick", "focus quick"}));
  // The page listens: the newest text goes out, once.
  EXPECT_EQ(p.page_ready(), Calls{"emit quick-text \"second\""});
  // The delivery's wait ends with nothing left to send; it focuses the panel.
  EXPECT_EQ(p.run_pool_jobs(), Calls{"focus quick"});
  // From now on a press sends its text at once.
  EXPECT_EQ(p.press(std::string("third")),
            (Calls{"show quick", "focus quick", "emit quick-text \"third\""}));
  EXPECT_EQ(p.page_ready(), Calls{});
}

TEST(QuickShortcut, APageThatNeverListensGetsItsTextWhenTheWaitIsOver) {
  Panel p(std::chrono::milliseconds(0));
  p.press(std::string("first"));
  EXPECT_EQ(p.run_pool_jobs(), (Calls{"emit quick-text \"first\"", "focus quick"}));
  // Later presses no longer wait for it.
  EXPECT_EQ(p.press(std::string("again")),
            (Calls{"show quick", "focus quick", "emit quick-text \"again\""}));
}

TEST(QuickShortcut, WithoutAPoolThreadTheTextGoesOutAtOnce) {
  Panel p;
  p.pool_fails = true;
  EXPECT_EQ(p.press(std::string("now")),
            (Calls{"create quick", "emit quick-text \"now\"", "focus quick"}));
}

TEST(QuickShortcut, APanelThatCannotBeBuiltLeavesTheTextToTheMainWindow) {
  Panel p;
  p.desktop.create_error = "no display for it";
  ::testing::internal::CaptureStderr();
  const Calls calls = p.press(std::string("  hello\n"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quick window failed (no display for it); falling back to the main window\n");
  EXPECT_EQ(calls,
            (Calls{"create quick", "show_main_window", "emit hotkey-translate \"  hello\\n\""}));
  EXPECT_TRUE(p.pool_jobs.empty());
}

TEST(QuickDeliveryWait, EndsWhenThePageListens) {
  // A bound far beyond the test's time-out: only the page's report can end this wait.
  QuickDelivery delivery(std::chrono::hours(1));
  delivery.await_page("text");
  std::thread waiter([&] { delivery.wait(); });
  EXPECT_EQ(delivery.release(), std::optional<std::string>("text"));
  waiter.join();
  EXPECT_EQ(delivery.release(), std::nullopt);
}

TEST(QuickCommands, HideHidesOnlyAnExistingPanelAndReportsAFailedHide) {
  struct Case {
    const char* name;
    bool exists;
    std::optional<std::string> hide_error;
    std::optional<std::string> answer_error;
    Calls calls;
  };
  const Case cases[] = {
      {"no panel", false, std::nullopt, std::nullopt, {}},
      {"panel", true, std::nullopt, std::nullopt, {"hide quick"}},
      {"hide fails", true, "the window is gone", "the window is gone", {"hide quick"}},
  };
  for (const Case& c : cases) {
    Panel p;
    if (c.exists) p.desktop.windows.insert("quick");
    p.desktop.hide_error = c.hide_error;
    Status s = quick_hide(p.services());
    EXPECT_EQ(s ? std::nullopt : std::optional(s.error()), c.answer_error) << c.name;
    EXPECT_EQ(p.desktop.calls, c.calls) << c.name;
  }
}

TEST(QuickCommands, ExpandHidesThePanelThenHandsTheTextUnchangedToTheMainWindow) {
  for (bool exists : {true, false}) {
    Panel p;
    if (exists) p.desktop.windows.insert("quick");
    p.desktop.hide_error = "ignored";
    quick_expand(p.services(), " text\n");
    Calls expected{"show_main_window", "emit hotkey-translate \" text\\n\""};
    if (exists) expected.insert(expected.begin(), "hide quick");
    EXPECT_EQ(p.desktop.calls, expected) << exists;
  }
}

}  // namespace
}  // namespace pel::quick
