/*
 * Options for the quick panel's window: a centred 460 by 300 undecorated window, resizable but
 * neither minimizable nor maximizable, kept on top, shown and focused when created.
 */
#include "quick/quick_window.h"

namespace pel::quick {

desktop::WindowOptions quick_window_options() {
  desktop::WindowOptions o;
  o.label = std::string(kQuickLabel);
  o.page = "quick.html";
  o.title = "Pelundra";
  o.width = 460;
  o.height = 300;
  o.centered = true;
  o.decorated = false;
  o.resizable = true;
  o.minimizable = false;
  o.maximizable = false;
  o.always_on_top = true;
  o.focused = true;
  o.visible = true;
  return o;
}

}  // namespace pel::quick
