/*
 * Records each desktop request as a string in calls, such as "show quick" or "emit quick-text
 * \"x\"", and answers from public fields that a test sets beforehand. Window requests succeed only
 * for labels held in windows, which starts with "main"; create_window adds labels and
 * destroy_window removes them. post runs its function at once and read_clipboard_text calls back
 * straight away with the clipboard field, so a test sees every effect as soon as its call returns.
 * CapturingReply stores one resolve or reject in a shared Answer and wakes waiters through its
 * condition variable.
 */
#pragma once
// A desktop layer that records what the application asks of it.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/desktop.h"

namespace pel::testing {

class FakeDesktop : public desktop::Desktop {
 public:
  // Each entry is a verb followed by a label or argument; tests compare the whole vector, so both
  // the order and the exact text matter.
  std::vector<std::string> calls;
  std::set<std::string> windows{"main"};
  std::set<std::string> held_shortcuts;  // registering these fails, as if another program held them
  bool tray_fails = false;
  bool tray_host = true;  // a built tray is shown only while a host runs
  desktop::TrayOptions tray;
  std::optional<int> exit_code;
  Result<std::string> clipboard = err("the clipboard holds no text");
  desktop::WindowState state;                   // what window_state reports, titled by the label
  std::vector<desktop::WindowOptions> created;  // every window built, in order
  std::optional<std::string> create_error;      // building any window fails with this text
  std::set<std::string> failing_windows;        // labels whose building fails
  std::optional<std::string> hide_error;        // hiding an existing window fails with this text
  Result<desktop::ScreenInfo> screen = desktop::ScreenInfo{":0", 1};

  // The call is recorded before any check, so a failed build still shows "create label".
  // create_error takes precedence over failing_windows, and a duplicate label fails without adding
  // to created.
  Status create_window(const desktop::WindowOptions& o) override {
    calls.push_back("create " + o.label);
    if (create_error) return err(*create_error);
    if (failing_windows.count(o.label)) return err("cannot build " + o.label);
    if (!windows.insert(o.label).second) {
      return err("a window labelled " + o.label + " already exists");
    }
    created.push_back(o);
    return ok();
  }
  bool has_window(std::string_view label) const override {
    return windows.count(std::string(label));
  }
  Status show_window(std::string_view l) override { return record("show", l); }
  // hide_error applies only after record succeeds, so hiding a missing window reports "no window
  // labelled ..." rather than hide_error.
  Status hide_window(std::string_view l) override {
    Status s = record("hide", l);
    if (s && hide_error) return err(*hide_error);
    return s;
  }
  Status focus_window(std::string_view l) override { return record("focus", l); }
  Status unminimize_window(std::string_view l) override { return record("unminimize", l); }
  // The label is erased even when record reported it missing; erasing an absent key changes
  // nothing.
  Status destroy_window(std::string_view l) override {
    Status s = record("destroy", l);
    windows.erase(std::string(l));
    return s;
  }
  // Unlike show or hide, this query adds nothing to calls.
  Result<desktop::WindowState> window_state(std::string_view label) const override {
    if (!windows.count(std::string(label))) return err("no window labelled " + std::string(label));
    desktop::WindowState s = state;
    s.title = "title of " + std::string(label);
    return s;
  }
  std::vector<std::string> window_labels() const override {
    return {windows.begin(), windows.end()};
  }
  Result<desktop::ScreenInfo> screen_info() const override { return screen; }
  std::string framework_version() const override { return "2.50.6"; }
  // dump() with default arguments gives compact JSON, and ordered_json keeps keys in insertion
  // order, so a test can match text such as {"text":"a","source":null}.
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    calls.push_back("emit " + std::string(event) + " " + payload.dump());
  }
  // Running fn inline means that work posted to the main thread finishes before the caller
  // continues.
  void post(std::function<void()> fn) override { fn(); }
  Status create_tray(desktop::TrayOptions o) override {
    calls.push_back("tray " + o.id);
    if (tray_fails) return err("no tray");
    tray = std::move(o);
    tray_built = true;
    return ok();
  }
  // After a successful create_tray with tray_host false, the tray is built but reported as not
  // shown.
  bool tray_shown() const override { return tray_built && tray_host; }
  // A held accelerator is still recorded as an attempt but never enters registered, so
  // is_shortcut_registered stays false for it.
  Status register_shortcut(std::string_view accelerator) override {
    calls.push_back("shortcut " + std::string(accelerator));
    if (held_shortcuts.count(std::string(accelerator))) return err("held");
    registered.insert(std::string(accelerator));
    return ok();
  }
  bool is_shortcut_registered(std::string_view a) const override {
    return registered.count(std::string(a));
  }
  void read_clipboard_text(std::function<void(Result<std::string>)> done) override {
    done(clipboard);
  }
  // on_exit runs before exit_code is set, so it still sees the previous value.
  void exit(int code) override {
    calls.push_back("exit " + std::to_string(code));
    if (on_exit) on_exit();
    exit_code = code;
  }
  std::function<void()> on_exit;  // runs inside exit()

 private:
  // Shared by show, hide, focus, unminimize and destroy: it records the request first, then fails
  // for any label not in windows.
  Status record(const char* what, std::string_view label) {
    calls.push_back(std::string(what) + " " + std::string(label));
    if (!windows.count(std::string(label))) return err("no window labelled " + std::string(label));
    return ok();
  }
  std::set<std::string> registered;
  bool tray_built = false;
};

// Captures one answer; waits for it when the command runs on the pool.
class CapturingReply : public desktop::Reply {
 public:
  // Held through a shared pointer by both the reply and the waiting test; every field is read and
  // written under mutex.
  struct Answer {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
    nlohmann::ordered_json value;
    std::string error;
  };
  explicit CapturingReply(std::shared_ptr<Answer> a) : a_(std::move(a)) {}
  void resolve(const nlohmann::ordered_json& v) override { set(true, v, {}); }
  void reject(std::string m) override { set(false, nullptr, std::move(m)); }

 private:
  // done is set under the lock before notify_all, so a waiter that checks done under the same
  // mutex sees a complete answer. A second resolve or reject overwrites the first.
  void set(bool ok, nlohmann::ordered_json v, std::string e) {
    std::lock_guard lock(a_->mutex);
    a_->done = true;
    a_->ok = ok;
    a_->value = std::move(v);
    a_->error = std::move(e);
    a_->cv.notify_all();
  }
  std::shared_ptr<Answer> a_;
};

}  // namespace pel::testing
