#pragma once
// Global shortcuts on X11: a passive key grab on the root window per shortcut.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "util/result.h"

namespace pel::desktop::gtk {

class X11Hotkeys {
 public:
  X11Hotkeys();
  ~X11Hotkeys();
  X11Hotkeys(const X11Hotkeys&) = delete;
  X11Hotkeys& operator=(const X11Hotkeys&) = delete;

  // accelerator in GTK's form ("<Control><Shift>T"). Fails when another client holds the keys
  // or when the session is not X11. on_press runs on the main thread for each key press.
  Status grab(const std::string& accelerator, std::function<void()> on_press);

 private:
  struct Binding;
  static int filter(void* xevent, void* event, void* self);
  std::map<std::string, std::unique_ptr<Binding>> bindings_;
  bool filtering_ = false;
};

}  // namespace pel::desktop::gtk
