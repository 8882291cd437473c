/*
 * Tests the application layer against a fake desktop: the command router and its argument
 * decoding, the full command table, the blocking pool, external links, the clipboard, start-up
 * registration, the tray, the quick panel, window-close handling, the screen-capture picker and
 * quitting. Harness bundles a FakeDesktop and a ManagedState into an AppContext and sends commands
 * through handle_invoke, then waits on a CapturingReply. Main-thread and pool commands are
 * therefore tested the same way. FakeDesktop records each call as a string, and the tests compare
 * these lists in order.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "desktop/fake_desktop.h"
#include "lib/app.h"
#include "lib/blocking.h"
#include "lib/commands.h"
#include "lib/router.h"
#include "testfs/temp_dir.h"

namespace pel::lib {
namespace {

using nlohmann::json;
using testing::CapturingReply;
using testing::FakeDesktop;
using Answer = CapturingReply::Answer;

// app refers to desktop and state, which are declared before it, so both exist when app is built.
struct Harness {
  FakeDesktop desktop;
  ManagedState state;
  AppContext app{desktop, state};

  // Invokes through the router and waits for the answer.
  std::shared_ptr<Answer> invoke(std::span<const Command> table, std::string name, json args) {
    // The answer is shared with the reply object, so it outlives the invocation when a pool thread
    // answers.
    auto answer = std::make_shared<Answer>();
    desktop::Invocation inv{std::move(name), std::move(args), "main",
                            std::make_unique<CapturingReply>(answer)};
    // handle_invoke returns false for a name the table lacks; nullptr tells the caller that
    // nothing was dispatched.
    if (!handle_invoke(app, table, inv, BlockingPool::shared())) return nullptr;
    std::unique_lock lock(answer->mutex);
    // Waits at most 10 seconds. If no answer came, done stays false, which callers assert on.
    answer->cv.wait_for(lock, std::chrono::seconds(10), [&] { return answer->done; });
    return answer;
  }
};

// A small table in the router's shape: one main command, one task command that decodes the
// arguments the way the engine's translate command does.
const Command kTable[] = {
    {"echo_main",
     {},
     [](AppContext&, desktop::ArgDecoder& a, std::unique_ptr<desktop::Reply> r) {
       // finish turns the decoded value, or the first decoding error, into one Result.
       Result<std::string> t = a.finish(a.string("text"));
       if (!t) return r->reject(t.error());
       r->resolve(t.value());
     },
     {}},
    {"translate_like",
     "translate",
     {},
     [](AppContext&, desktop::ArgDecoder& a) -> Result<ordered_json> {
       struct Decoded {
         std::string text;
         std::optional<std::string> source;
         std::optional<std::uint64_t> timeout;
       };
       // Braced members are evaluated left to right, so text is decoded before source and
       // timeoutMs. That order fixes which bad key the error names.
       Result<Decoded> d =
           a.finish(Decoded{a.string("text"), a.opt_string("source"), a.opt_u64("timeoutMs")});
       if (!d) return Error{d.error()};
       // Keys in an order that is not alphabetical: the reply must keep it.
       ordered_json out = ordered_json::object();
       out["text"] = d.value().text;
       out["source"] = d.value().source.value_or("eng_Latn");
       // Absent or null optional keys fall back to eng_Latn and 120000.
       out["timeoutMs"] = d.value().timeout.value_or(120000);
       return out;
     }},
    {"throws",
     "batch write",
     {},
     [](AppContext&, desktop::ArgDecoder&) -> Result<ordered_json> {
       // An exception thrown in a task body is reported with the command's task word: batch write
       // task failed: disk on fire.
       throw std::runtime_error("disk on fire");
     }},
    {"fails",
     "job load",
     {},
     [](AppContext&, desktop::ArgDecoder&) -> Result<ordered_json> {
       // A returned error reaches the caller unchanged, without the task prefix.
       return err("could not read the job file: gone");
     }},
};

// Lookup is exact and case-sensitive: changed case, a space at either end, a prefix and the empty
// name all dispatch nothing.
TEST(Router, MatchesNamesExactly) {
  Harness h;
  for (std::string name : {"Echo_main", "echo_main ", " echo_main", "echo", ""}) {
    EXPECT_EQ(h.invoke(kTable, name, json::object()), nullptr) << "'" << name << "'";
  }
  auto a = h.invoke(kTable, "echo_main", {{"text", "hi"}});
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->ok);
  EXPECT_EQ(a->value, "hi");
}

TEST(Router, DecodesArgumentsAndKeepsTheKeyOrderOfTheAnswer) {
  struct Case {
    json args;
    bool ok;
    std::string expect;  // the value's dump, or the error
  };
  // Unknown keys such as extra are ignored, and a null optional counts as absent. Type errors name
  // the key, the command, the expected kind and the JSON kind received. With text missing and two
  // other keys bad, text is reported because it is decoded first.
  const Case cases[] = {
      {{{"text", "a"}}, true, R"({"text":"a","source":"eng_Latn","timeoutMs":120000})"},
      {{{"text", "a"}, {"source", nullptr}, {"timeoutMs", nullptr}},
       true,
       R"({"text":"a","source":"eng_Latn","timeoutMs":120000})"},
      {{{"text", "a"}, {"source", "fra_Latn"}, {"timeoutMs", 5}, {"extra", {1, 2}}},
       true,
       R"({"text":"a","source":"fra_Latn","timeoutMs":5})"},
      {{{"text", "a"}, {"timeoutMs", "5"}},
       false,
       "invalid args `timeoutMs` for command `translate_like`: expected an unsigned integer, got a "
       "string"},
      {{{"text", "a"}, {"timeoutMs", -1}},
       false,
       "invalid args `timeoutMs` for command `translate_like`: expected an unsigned integer, got a "
       "negative integer"},
      {{{"text", "a"}, {"timeoutMs", 1.5}},
       false,
       "invalid args `timeoutMs` for command `translate_like`: expected an unsigned integer, got a "
       "floating-point number"},
      {json::object(), false,
       "invalid args `text` for command `translate_like`: missing required key"},
      {{{"text", nullptr}},
       false,
       "invalid args `text` for command `translate_like`: expected a string, got null"},
      // Two bad keys: the first in the command's key order is named.
      {{{"timeoutMs", "x"}, {"source", 3}},
       false,
       "invalid args `text` for command `translate_like`: missing required key"},
  };
  Harness h;
  for (const Case& c : cases) {
    auto a = h.invoke(kTable, "translate_like", c.args);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->done);
    EXPECT_EQ(a->ok, c.ok) << c.args.dump();
    EXPECT_EQ(c.ok ? a->value.dump() : a->error, c.expect) << c.args.dump();
  }
}

TEST(CommandTable, NamesTheApplicationCommandsAndWhereEachRuns) {
  // Every name once, and the word of each pool command's "<word> task failed: " text; the
  // commands without a word answer on the main thread.
  const std::vector<std::pair<std::string_view, std::string_view>> expected = {
      {"engine_status", ""},
      {"engine_install", "install"},
      {"engine_cancel_install", ""},
      {"engine_uninstall", "uninstall"},
      {"engine_translate", "translate"},
      {"engine_embed", "embed"},
      {"engine_ensure_judge", "checker"},
      {"engine_disk_usage", ""},
      {"ocr_file", "ocr"},
      {"ocr_region", "ocr"},
      {"ocr_capture", ""},
      {"ocr_get_screen", ""},
      {"ocr_cancel", ""},
      {"ocr_file_cancel", ""},
      {"batch_write", "batch write"},
      {"batch_reveal", "reveal"},
      {"batch_open_folder", "batch folder"},
      {"batch_choose_folder", ""},
      {"job_load", "job load"},
      {"job_save", "job save"},
      {"job_clear", "job clear"},
      {"net_request", "request"},
      {"account_token_get", "token"},
      {"account_token_set", "token"},
      {"account_token_clear", "token"},
      {"open_external", "open"},
      {"quick_expand", ""},
      {"quick_hide", ""},
      {"quick_ready", ""},
      {"read_clipboard_text", ""},
      {"main_unsaved", ""},
      {"close_main_window", ""},
  };
  std::vector<std::pair<std::string_view, std::string_view>> actual;
  // task_word decides where a command runs: empty means the main thread with a main body;
  // otherwise the command is a pool task.
  for (const Command& c : command_table()) {
    actual.emplace_back(c.name, c.task_word);
    // A main command has a main body and no task body, and the other way round.
    EXPECT_EQ(static_cast<bool>(c.main), c.task_word.empty()) << c.name;
    EXPECT_EQ(static_cast<bool>(c.task), !c.task_word.empty()) << c.name;
  }
  // Comparing the whole vector checks the order and that no name is added or missing.
  EXPECT_EQ(actual, expected);
}

TEST(Router, TaskFailuresAreNamedAndBodyErrorsPassUnchanged) {
  Harness h;
  auto thrown = h.invoke(kTable, "throws", json::object());
  EXPECT_FALSE(thrown->ok);
  EXPECT_EQ(thrown->error, "batch write task failed: disk on fire");
  auto failed = h.invoke(kTable, "fails", json::object());
  EXPECT_FALSE(failed->ok);
  EXPECT_EQ(failed->error, "could not read the job file: gone");
}

TEST(BlockingPool, RunsBodiesThatWaitOnEachOtherConcurrently) {
  // Eight bodies that each wait until all eight have started: a fixed-size pool smaller than
  // that would never finish.
  std::mutex m;
  std::condition_variable cv;
  int started = 0;
  int finished = 0;
  for (int i = 0; i < 8; ++i) {
    // spawn must succeed for each body. A body holds the mutex only while counting and releases it
    // while it waits.
    ASSERT_TRUE(BlockingPool::shared().spawn([&] {
      std::unique_lock lock(m);
      ++started;
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return started == 8; });
      ++finished;
      cv.notify_all();
    }));
  }
  std::unique_lock lock(m);
  // This succeeds only if all eight bodies ran at the same time.
  EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return finished == 8; }));
}

TEST(OpenExternal, OnlyHttpsLinksStart) {
  std::vector<std::vector<std::string>> started;
  os::WatchedStart spawn = [&](const std::vector<std::string>& argv) -> Result<std::optional<int>> {
    started.push_back(argv);
    return std::optional<int>();
  };
  for (std::string_view refused : {"http://example.org", "HTTPS://example.org", "mailto:a@b.c",
                                   "https:/", "https:/x", "", "javascript:alert(1)"}) {
    Status s = open_external(refused, spawn);
    ASSERT_FALSE(s.ok()) << refused;
    EXPECT_EQ(s.error(), "only https links open externally");
  }
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(open_external("https://", spawn).ok());
  EXPECT_TRUE(open_external("https://pelundra.app/help?a=1&b=2", spawn).ok());
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[1],
            (std::vector<std::string>{"xdg-open", "https://pelundra.app/help?a=1&b=2"}));
}

// The desktop's opener as it ends where no browser takes a link, and where one does.
TEST(OpenExternal, ALinkThatNoBrowserOpenedIsAnError) {
  pel::testing::TempDir dir;
  struct Case {
    const char* name;
    const char* script;  // the body of a stand-in xdg-open
    const char* error;   // empty: the link counts as opened
  };
  // Exit status 3 from the opener becomes an error naming that status, and exit 0 counts as
  // opened. The 6 second case needs the kOpenerWatch watch to wait for the exit status instead of
  // treating a still-running opener as success.
  const Case cases[] = {
      {"no method", "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n",
       "xdg-open ended with exit status 3"},
      {"opened", "exit 0\n", ""},
      // Some desktops try program after program for longer than 5 s before xdg-open gives up.
      {"gives up late", "sleep 6\necho \"xdg-open: no method available\" >&2\nexit 3\n",
       "xdg-open ended with exit status 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewrites the script for each case and makes it executable by its owner; its folder is handed
    // to watched_process_start.
    std::ofstream(dir.path() / "xdg-open") << "#!/bin/sh\n" << c.script;
    std::filesystem::permissions(dir.path() / "xdg-open", std::filesystem::perms::owner_all);
    Status opened = open_external("https://pelundra.app/signup",
                                  os::watched_process_start(kOpenerWatch, dir.path().string()));
    EXPECT_EQ(opened.ok() ? "" : opened.error(), c.error);
  }
}

// Without clipboard text, the command rejects with a fixed message instead of answering an empty
// string.
TEST(Clipboard, NoTextIsTheFacilitysErrorNotAnEmptyString) {
  Harness h;
  const Command table[] = {{"read_clipboard_text", {}, &read_clipboard_text_command, {}}};
  auto none = h.invoke(table, "read_clipboard_text", json::object());
  EXPECT_FALSE(none->ok);
  EXPECT_EQ(none->error, "the clipboard holds no text");
  h.desktop.clipboard = std::string("Hallo");
  auto text = h.invoke(table, "read_clipboard_text", json::object());
  EXPECT_TRUE(text->ok);
  EXPECT_EQ(text->value, "Hallo");
}

// Registration runs the T shortcut, then the S shortcut, then the tray. A held shortcut or a
// failing tray ends setup at that step with an error. The tray counts as shown only when all three
// steps succeed.
TEST(Setup, RegistersShortcutsThenTrayAndStopsAtTheFirstFailure) {
  struct Case {
    std::set<std::string> held;
    bool tray_fails;
    std::vector<std::string> calls;
    bool ok;
  };
  const Case cases[] = {
      {{}, false, {"shortcut Control+Shift+T", "shortcut Control+Shift+S", "tray main-tray"}, true},
      {{"Control+Shift+T"}, false, {"shortcut Control+Shift+T"}, false},
      {{"Control+Shift+S"}, false, {"shortcut Control+Shift+T", "shortcut Control+Shift+S"}, false},
      {{}, true, {"shortcut Control+Shift+T", "shortcut Control+Shift+S", "tray main-tray"}, false},
  };
  for (const Case& c : cases) {
    Harness h;
    h.desktop.held_shortcuts = c.held;
    h.desktop.tray_fails = c.tray_fails;
    EXPECT_EQ(setup_app(h.app, {}).ok(), c.ok);
    EXPECT_EQ(h.desktop.calls, c.calls);
    EXPECT_EQ(h.desktop.tray_shown(), c.ok);
  }
}

// The menu has exactly show and quit. show brings the main window back with show, unminimize and
// focus. Ids match exactly, so Show and the empty id do nothing, and quit ends the loop with code
// 0.
TEST(Tray, MenuItemsAndTheirActions) {
  Harness h;
  ASSERT_TRUE(setup_app(h.app, {}).ok());
  const desktop::TrayOptions& tray = h.desktop.tray;
  EXPECT_EQ(tray.tooltip, "Pelundra");
  ASSERT_EQ(tray.items.size(), 2u);
  EXPECT_EQ(tray.items[0].id, "show");
  EXPECT_EQ(tray.items[0].label, "Show Pelundra");
  EXPECT_EQ(tray.items[1].id, "quit");
  EXPECT_EQ(tray.items[1].label, "Quit");

  h.desktop.calls.clear();
  tray.on_menu("show");
  EXPECT_EQ(h.desktop.calls,
            (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
  h.desktop.calls.clear();
  tray.on_menu("Show");
  tray.on_menu("");
  EXPECT_TRUE(h.desktop.calls.empty());
  tray.on_menu("quit");
  EXPECT_EQ(h.desktop.exit_code, 0);
}

// The T shortcut shows and focuses the quick panel and sends it the clipboard text as a quick-text
// event.
TEST(QuickPanel, TheShortcutAndTheCommandsReachThePanel) {
  Harness h;
  h.desktop.windows.insert("quick");
  h.desktop.clipboard = std::string("hi");
  handle_global_shortcut(h.app, "Control+Shift+T");
  EXPECT_EQ(h.desktop.calls,
            (std::vector<std::string>{"show quick", "focus quick", "emit quick-text \"hi\""}));

  struct Case {
    std::string command;
    json args;
    std::string error;  // empty: answers null
    std::vector<std::string> calls;
  };
  // quick_expand hides the panel, brings the main window forward and forwards text, source and
  // target in one hotkey-translate event, with the text unchanged. Absent or null languages are
  // sent as null. A decoding error answers before any desktop call.
  const Case cases[] = {
      {"quick_expand",
       {{"text", " a\n"}, {"source", "auto"}, {"target", "spa_Latn"}},
       "",
       {"hide quick", "show main", "unminimize main", "focus main",
        R"(emit hotkey-translate {"text":" a\n","source":"auto","target":"spa_Latn"})"}},
      // Without languages the main window keeps its own.
      {"quick_expand",
       {{"text", "b"}, {"source", nullptr}},
       "",
       {"hide quick", "show main", "unminimize main", "focus main",
        R"(emit hotkey-translate {"text":"b","source":null,"target":null})"}},
      {"quick_expand",
       {{"text", "b"}, {"target", 7}},
       "invalid args `target` for command `quick_expand`: expected a string, got an unsigned "
       "integer",
       {}},
      {"quick_expand",
       json::object(),
       "invalid args `text` for command `quick_expand`: missing required key",
       {}},
      {"quick_hide", json::object(), "", {"hide quick"}},
      // Nothing waits for the panel's page: it is answered null and given the focus.
      {"quick_ready", json::object(), "", {"focus quick"}},
  };
  for (const Case& c : cases) {
    h.desktop.calls.clear();
    auto a = h.invoke(command_table(), c.command, c.args);
    ASSERT_NE(a, nullptr) << c.command;
    EXPECT_EQ(a->ok ? "" : a->error, c.error) << c.command;
    // Every successful command here answers null.
    EXPECT_EQ(a->ok ? a->value.dump() : "null", "null") << c.command;
    EXPECT_EQ(h.desktop.calls, c.calls) << c.command;
  }
}

// A close hides the window when a tray icon is shown by a host, and it always hides the quick
// panel. Otherwise, a main window with unsaved work emits close-requested and stays open so the
// page can ask, and one without unsaved work quits with code 0. prevent_close is set in every case
// except quitting.
TEST(WindowEvents, CloseHidesWhileATrayHostShowsTheTrayAndQuitsOtherwise) {
  enum class Then { Hidden, Quits, Asks };
  struct Case {
    const char* name;
    bool tray_built, tray_host;
    std::string label;
    bool unsaved;  // the main page holds a translation not saved yet
    Then then;
  };
  const Case cases[] = {
      {"tray shown", true, true, "main", false, Then::Hidden},
      {"tray shown, quick panel", true, true, "quick", false, Then::Hidden},
      // An icon no panel shows brings nothing back.
      {"tray without a host", true, false, "main", false, Then::Quits},
      {"no tray at all", false, false, "main", false, Then::Quits},
      // The quick panel comes back with its shortcut, tray or not.
      {"no tray, quick panel", false, false, "quick", false, Then::Hidden},
      // A close that would quit lets the page ask about what it has not saved; one that only
      // hides loses nothing, so nothing is asked.
      {"no tray, unsaved", false, false, "main", true, Then::Asks},
      {"tray without a host, unsaved", true, false, "main", true, Then::Asks},
      {"tray shown, unsaved", true, true, "main", true, Then::Hidden},
      {"no tray, quick panel, unsaved", false, false, "quick", true, Then::Hidden},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    if (c.tray_built) {
      ASSERT_TRUE(h.desktop.create_tray({}).ok());
    }
    h.desktop.tray_host = c.tray_host;
    h.state.main_unsaved = c.unsaved;
    h.desktop.calls.clear();
    desktop::WindowEvent e;
    handle_window_event(h.app, c.label, e);
    EXPECT_EQ(e.prevent_close, c.then != Then::Quits);
    switch (c.then) {
      case Then::Hidden:
        EXPECT_EQ(h.desktop.calls, (std::vector<std::string>{"hide " + c.label}));
        EXPECT_FALSE(h.desktop.exit_code.has_value());
        break;
      case Then::Asks:
        EXPECT_EQ(h.desktop.calls, (std::vector<std::string>{"emit close-requested null"}));
        EXPECT_FALSE(h.desktop.exit_code.has_value());
        break;
      case Then::Quits:
        EXPECT_EQ(h.desktop.exit_code, 0);
        break;
    }
  }
}

// main_unsaved accepts only a boolean, and while it is set, closing the main window is held back.
// close_main_window then quits even though unsaved was true, and it clears the flag.
TEST(WindowEvents, ThePageSaysWhatItHoldsAndClosesOnceAnswered) {
  Harness h;
  const auto invoke = [&h](const std::string& name, const json& args) {
    auto a = h.invoke(command_table(), name, args);
    EXPECT_NE(a, nullptr);
    return a ? (a->ok ? a->value.dump() : a->error) : std::string();
  };
  EXPECT_EQ(invoke("main_unsaved", {{"unsaved", "yes"}}),
            "invalid args `unsaved` for command `main_unsaved`: expected a boolean, got a string");
  EXPECT_EQ(invoke("main_unsaved", {{"unsaved", true}}), "null");
  desktop::WindowEvent first;
  handle_window_event(h.app, "main", first);
  EXPECT_TRUE(first.prevent_close);
  EXPECT_FALSE(h.desktop.exit_code.has_value());
  // Saved or discarded: the page closes the window, which now quits without asking again.
  EXPECT_EQ(invoke("close_main_window", json::object()), "null");
  EXPECT_EQ(h.desktop.exit_code, 0);
  EXPECT_FALSE(h.state.main_unsaved);

  // A page whose web process ended holds nothing any more, and may never answer: the next
  // close quits at once. Another window's page ending changes nothing.
  Harness ended;
  ended.state.main_unsaved = true;
  desktop::WindowEvent quick_ended{desktop::WindowEventKind::PageEnded};
  handle_window_event(ended.app, "quick", quick_ended);
  EXPECT_TRUE(ended.state.main_unsaved);
  desktop::WindowEvent main_ended{desktop::WindowEventKind::PageEnded};
  // PageEnded on main drops what the page held, so the next close quits without asking; the same
  // event on quick left the flag set.
  handle_window_event(ended.app, "main", main_ended);
  desktop::WindowEvent close;
  handle_window_event(ended.app, "main", close);
  EXPECT_FALSE(close.prevent_close);
  EXPECT_EQ(ended.desktop.exit_code, 0);

  // With a tray shown the same close only hides the window.
  Harness tray;
  ASSERT_TRUE(tray.desktop.create_tray({}).ok());
  tray.desktop.tray_host = true;
  tray.state.main_unsaved = true;
  tray.desktop.calls.clear();
  // With a tray shown, close_main_window only hides main, even while unsaved, and nothing exits.
  auto closed = tray.invoke(command_table(), "close_main_window", json::object());
  ASSERT_TRUE(closed && closed->ok);
  EXPECT_EQ(tray.desktop.calls, (std::vector<std::string>{"hide main"}));
  EXPECT_FALSE(tray.desktop.exit_code.has_value());
}

// A screen of one 8 × 8 display, captured on the calling thread.
std::shared_ptr<ocr::OcrState> fake_screen(int& captures) {
  ocr::CaptureConfig c;
  c.capture_displays = [&captures](const desktop::ScreenInfo&, const ocr::CaptureControl&) {
    ++captures;
    ocr::RgbaImage image{std::vector<std::uint8_t>(8 * 8 * 4, 255), 8, 8};
    return Result<std::vector<ocr::DisplayShot>>(
        std::vector<ocr::DisplayShot>{{{1, 0, 0, 8, 8, 8, 8, 8}, std::move(image)}});
  };
  c.sleep = [](std::chrono::milliseconds) {};
  c.start_thread = [](std::function<void()> body) {
    body();
    return ok();
  };
  c.recognize_region = [](const ocr::RgbaImage&) { return Result<std::string>("text"); };
  return std::make_shared<ocr::OcrState>(std::move(c));
}

// The S shortcut captures once and opens the ocr picker window.
TEST(ScreenCapture, TheShortcutCapturesAndAClosedPickerCancels) {
  Harness h;
  int captures = 0;
  h.state.ocr = fake_screen(captures);
  handle_global_shortcut(h.app, "Control+Shift+S");
  EXPECT_EQ(captures, 1);
  ASSERT_TRUE(h.desktop.has_window("ocr"));

  // A window manager's close of the picker: the pick is over, not hidden away.
  h.desktop.calls.clear();
  desktop::WindowEvent e;
  handle_window_event(h.app, "ocr", e);
  // The close is prevented and the picker destroyed instead; then the main window comes forward
  // and the capture is cleared.
  EXPECT_TRUE(e.prevent_close);
  EXPECT_EQ(h.desktop.calls, (std::vector<std::string>{"destroy ocr", "show main",
                                                       "unminimize main", "focus main"}));
  EXPECT_FALSE(h.state.ocr->capture.has_value());
  // So the next press captures again instead of focusing a hidden picker.
  handle_global_shortcut(h.app, "Control+Shift+S");
  EXPECT_EQ(captures, 2);
}

// ocr_capture answers null, and ocr_get_screen answers a string. A region with a string size is
// refused during decoding. A valid region emits the recognised text as ocr-translate and uses up
// the capture, so a second region finds none. Cancelling afterwards still succeeds.
TEST(ScreenCapture, ThePickersCommandsGoThroughTheTable) {
  Harness h;
  int captures = 0;
  h.state.ocr = fake_screen(captures);
  auto capture = h.invoke(command_table(), "ocr_capture", json::object());
  ASSERT_TRUE(capture->ok);
  EXPECT_EQ(capture->value, nullptr);
  auto screen = h.invoke(command_table(), "ocr_get_screen", json::object());
  ASSERT_TRUE(screen->ok) << screen->error;
  EXPECT_TRUE(screen->value.is_string());
  // Whole numbers are numbers too; a string is refused before the capture is touched.
  auto bad = h.invoke(command_table(), "ocr_region", {{"x", 0}, {"y", 0}, {"w", "1"}, {"h", 1}});
  EXPECT_EQ(bad->error,
            "invalid args `w` for command `ocr_region`: expected a number, got a string");
  h.desktop.calls.clear();
  auto region = h.invoke(command_table(), "ocr_region", {{"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}});
  ASSERT_TRUE(region->ok) << region->error;
  EXPECT_EQ(h.desktop.calls.back(), R"(emit ocr-translate "text")");
  auto again = h.invoke(command_table(), "ocr_region", {{"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}});
  EXPECT_EQ(again->error, "no screen capture in progress");
  auto cancel = h.invoke(command_table(), "ocr_cancel", json::object());
  EXPECT_TRUE(cancel->ok);
}

// Cancelling a run id that has not started yet makes a later ocr_file with that id stop with a
// fixed message. Other ids, and runs without an id, are decoded and fail because the bytes are not
// an image. No file run remains registered, and a cancel without runId is refused.
TEST(OcrFile, AStopThroughTheTableStopsTheRunItNamesEvenBeforeItStarts) {
  Harness h;
  int captures = 0;
  h.state.ocr = fake_screen(captures);
  auto stop = h.invoke(command_table(), "ocr_file_cancel", {{"runId", "page-1"}});
  ASSERT_TRUE(stop->ok) << stop->error;
  EXPECT_EQ(stop->value, nullptr);
  const std::string not_a_picture = "bm90IGEgcGljdHVyZQ==";
  auto stopped =
      h.invoke(command_table(), "ocr_file", {{"imageBase64", not_a_picture}, {"runId", "page-1"}});
  EXPECT_EQ(stopped->error, "text recognition was stopped");
  // Another run, and a run without an id, are read as ever.
  for (const json& args : {json{{"imageBase64", not_a_picture}, {"runId", "page-2"}},
                           json{{"imageBase64", not_a_picture}}}) {
    auto read = h.invoke(command_table(), "ocr_file", args);
    EXPECT_EQ(read->error.rfind("that file is not an image this app can read: ", 0), 0u)
        << read->error;
  }
  EXPECT_EQ(h.state.ocr->files.size(), 0u);
  auto bad = h.invoke(command_table(), "ocr_file_cancel", json::object());
  EXPECT_FALSE(bad->ok);
}

// A stand-in daemon: a real child process in the engine's daemon slot.
void start_fake_daemon(engine::EngineCore& core) {
  os::ProcessCommand sleeper;
  sleeper.program = "/bin/sleep";
  sleeper.args = {"1000"};
  sleeper.in = os::StdStream::pipe;
  Result<os::StartedProcess> p = os::start_process(sleeper);
  ASSERT_TRUE(p.ok()) << p.error();
  std::lock_guard lock(core.mutex);
  core.state.daemon =
      engine::EngineDaemon{{}, std::move(p.value().child), std::move(p.value().stdin_fd)};
  core.state.gpu_layers = 7;
}

// Tray quit, closing main without a tray, and quit_app must all stop the engine before exit. The
// on_exit hook checks that the daemon slot is empty, that kill with signal 0 finds no process (so
// the child was reaped), and that gpu_layers is back to 0.
TEST(Quit, EveryWayOutStopsTheEngineBeforeTheLoopEnds) {
  const std::pair<const char*, void (*)(AppContext&)> ways[] = {
      {"tray Quit", [](AppContext& app) { handle_tray_menu_event(app, "quit"); }},
      {"closing the main window without a tray",
       [](AppContext& app) {
         desktop::WindowEvent e;
         handle_window_event(app, "main", e);
       }},
      {"a termination signal", [](AppContext& app) { quit_app(app); }},
  };
  for (const auto& [name, way] : ways) {
    SCOPED_TRACE(name);
    Harness h;
    h.state.engine = std::make_shared<engine::EngineCore>(engine::EngineConfig{});
    start_fake_daemon(*h.state.engine);
    const pid_t daemon = h.state.engine->state.daemon->child.pid();
    // What exit sees: by then the daemon must be gone and reaped.
    bool daemon_gone_at_exit = false;
    h.desktop.on_exit = [&] {
      std::lock_guard lock(h.state.engine->mutex);
      daemon_gone_at_exit = !h.state.engine->state.daemon && ::kill(daemon, 0) != 0 &&
                            h.state.engine->state.gpu_layers == 0;
    };
    way(h.app);
    EXPECT_EQ(h.desktop.exit_code, 0);
    EXPECT_TRUE(daemon_gone_at_exit);
  }
}

}  // namespace
}  // namespace pel::lib
