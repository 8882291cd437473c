#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/fake_desktop.h"
#include "quick/quick_panel.h"

namespace pel::quick {
namespace {

using testing::FakeDesktop;
using Calls = std::vector<std::string>;

// The panel over a fake desktop.
struct Panel {
  FakeDesktop desktop;
  std::shared_ptr<QuickDelivery> delivery = std::make_shared<QuickDelivery>();
  int captures = 0;

  QuickServices services() {
    return QuickServices{
        .desktop = desktop,
        .delivery = delivery,
        .show_main_window = [this] { desktop.calls.push_back("show_main_window"); },
        .start_screen_capture = [this] { ++captures; },
    };
  }

  // A press of the translate shortcut with this clipboard; returns the calls it made.
  Calls press(Result<std::string> clipboard) {
    desktop.clipboard = std::move(clipboard);
    desktop.calls.clear();
    handle_global_shortcut(services(), kQuickShortcut);
    return desktop.calls;
  }

  // The page listens and asks: the text it is answered with, and the calls made.
  std::pair<std::optional<std::string>, Calls> page_ready() {
    desktop.calls.clear();
    std::optional<std::string> text = quick_page_ready(services());
    return {text, desktop.calls};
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
  }
}

TEST(QuickShortcut, FirstPressBuildsThePanelAndKeepsTheTextUntilThePageAsks) {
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

  // A second press before the page listens: shown, but its text only replaces the first.
  // Nothing is sent to a page that may not listen yet, however long it takes.
  EXPECT_EQ(p.press(std::string("second")), (Calls{"show quick", "focus quick"}));
  // The page listens and asks: it is answered with the newest text, once, and focused.
  EXPECT_EQ(p.page_ready(), std::pair(std::optional<std::string>("second"), Calls{"focus quick"}));
  // From now on a press sends its text at once.
  EXPECT_EQ(p.press(std::string("third")),
            (Calls{"show quick", "focus quick", "emit quick-text \"third\""}));
  EXPECT_EQ(p.page_ready().first, std::nullopt);
}

TEST(QuickShortcut, APanelThatCannotBeBuiltLeavesTheTextToTheMainWindow) {
  Panel p;
  p.desktop.create_error = "no display for it";
  ::testing::internal::CaptureStderr();
  const Calls calls = p.press(std::string("  hello\n"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quick window failed (no display for it); falling back to the main window\n");
  EXPECT_EQ(calls,
            (Calls{"create quick", "show_main_window",
                   R"(emit hotkey-translate {"text":"  hello\n","source":null,"target":null})"}));
  // Nothing waits for a panel that is not there.
  EXPECT_EQ(p.page_ready().first, std::nullopt);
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
    quick_expand(p.services(), " text\n", {"auto", "deu_Latn"});
    Calls expected{
        "show_main_window",
        R"(emit hotkey-translate {"text":" text\n","source":"auto","target":"deu_Latn"})"};
    if (exists) expected.insert(expected.begin(), "hide quick");
    EXPECT_EQ(p.desktop.calls, expected) << exists;
  }
}

}  // namespace
}  // namespace pel::quick
