// Where a page's message goes: the layer's own commands behind the access list, the
// application's router for the rest, and one answer for every message.

#include "desktop/layer_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/fake_desktop.h"

namespace pel::desktop {
namespace {

using namespace std::string_view_literals;
using nlohmann::json;
using testing::CapturingReply;
using testing::FakeDesktop;

const std::string_view kLabels[] = {"main"sv, "quick"sv};
const AccessRule kRules[] = {
    {"app.version", kLabels}, {"event.listen", kLabels},          {"event.emit", kLabels},
    {"window.hide", kLabels}, {"window.title", kLabels},          {"window.innerSize", kLabels},
    {"window.list", kLabels}, {"shortcut.isRegistered", kLabels}, {"menu.new", kLabels},
};

AppConfig test_config() {
  AppConfig c;
  c.product_name = "Pelundra";
  c.version = "0.1.0";
  c.access = kRules;
  return c;
}

struct Sent {
  std::shared_ptr<CapturingReply::Answer> answer;
  std::vector<std::string> routed;
};

// Sends one message from the window `label`; the router takes names starting with "app_".
Sent send(FakeDesktop& desktop, std::string_view label, std::string command, json args = {}) {
  Sent sent{std::make_shared<CapturingReply::Answer>(), {}};
  const AppConfig config = test_config();
  CommandRouter router = [&sent](Desktop&, Invocation& inv) {
    if (!inv.command.starts_with("app_")) return false;
    sent.routed.push_back(inv.command + " from " + inv.window_label);
    inv.reply->resolve("routed");
    return true;
  };
  handle_page_message(desktop, config, router, label,
                      IpcMessage{std::move(command), args.is_null() ? json::object() : args},
                      std::make_unique<CapturingReply>(sent.answer));
  return sent;
}

TEST(PageMessages, EachGoesToTheLayerOrTheRouterAndGetsOneAnswer) {
  struct Case {
    std::string_view label;
    std::string command;
    json args;
    bool ok;
    std::string answer;  // the value's dump, or the error
  };
  const Case cases[] = {
      {"main", "app.version", {}, true, R"("0.1.0")"},
      {"quick", "window.title", {}, true, R"("title of quick")"},
      {"main", "window.innerSize", {}, true, R"({"width":640,"height":480})"},
      {"main", "window.list", {}, true, R"(["main","quick"])"},
      {"main", "event.listen", {{"event", "engine-daemon-state"}}, true, "null"},
      // Bad arguments read exactly as the router's own refusals.
      {"main",
       "event.listen",
       {},
       false,
       "invalid args `event` for command `event.listen`: missing required key"},
      {"main",
       "shortcut.isRegistered",
       {{"shortcut", 5}},
       false,
       "invalid args `shortcut` for command `shortcut.isRegistered`: expected a string, got an "
       "unsigned integer"},
      // The access list decides per command and window before anything runs.
      {"ocr", "window.hide", {}, false, "window.hide not allowed on window ocr"},
      {"main", "window.close", {}, false, "window.close not allowed on window main"},
      // Allowed but not built: refused, never answered with a fake success.
      {"main", "menu.new", {}, false, "menu.new is not available in this build"},
      {"main", "app_status", {}, true, R"("routed")"},
      {"main", "no_such_command", {}, false, "command no_such_command not found"},
  };
  for (const Case& c : cases) {
    FakeDesktop desktop;
    desktop.windows = {"main", "quick"};
    desktop.state.width = 640;
    desktop.state.height = 480;
    Sent sent = send(desktop, c.label, c.command, c.args);
    ASSERT_TRUE(sent.answer->done) << c.command;
    EXPECT_EQ(sent.answer->ok, c.ok) << c.command;
    EXPECT_EQ(c.ok ? sent.answer->value.dump() : sent.answer->error, c.answer) << c.command;
  }
}

TEST(PageMessages, WindowActionsAndEventsReachTheDesktop) {
  FakeDesktop desktop;
  desktop.windows = {"main", "quick"};
  EXPECT_TRUE(send(desktop, "quick", "window.hide").answer->ok);
  EXPECT_TRUE(
      send(desktop, "main", "event.emit", {{"event", "x"}, {"payload", {{"b", 1}, {"a", 2}}}})
          .answer->ok);
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"hide quick", R"(emit x {"a":2,"b":1})"}));

  Sent routed = send(desktop, "quick", "app_translate");
  EXPECT_EQ(routed.routed, (std::vector<std::string>{"app_translate from quick"}));
}

}  // namespace
}  // namespace pel::desktop
