/*
 * Registers global keyboard shortcuts on an X11 display. grab parses a GTK accelerator, finds the
 * key's keycode and turns the GDK modifiers into X masks. It then grabs that key on the root
 * window once for each lock combination, inside an X error trap. The first successful grab
 * installs the one GDK filter on the root window. Each binding is stored under its accelerator
 * string. The filter compares each KeyPress with the bindings, ignoring lock bits, and calls the
 * first binding that matches.
 */
#include "desktop/gtk/x11_hotkeys.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <array>

// Xlib defines Status as a macro, which would replace our result type.
#undef Status

namespace pel::desktop::gtk {
namespace {

// Only these bits count when matching a press, e.g. Ctrl+Alt with Num Lock on arrives as
// ControlMask|Mod1Mask|Mod2Mask and matches ControlMask|Mod1Mask.
constexpr unsigned kRelevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
// Caps Lock and Num Lock must not stop a shortcut, so each grab is repeated with them.
constexpr std::array<unsigned, 4> kLockCombos = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

}  // namespace

struct X11Hotkeys::Binding {
  unsigned keycode = 0;
  unsigned modifiers = 0;
  std::function<void()> on_press;
};

X11Hotkeys::X11Hotkeys() = default;

X11Hotkeys::~X11Hotkeys() {
  if (filtering_) {
    gdk_window_remove_filter(gdk_get_default_root_window(),
                             reinterpret_cast<GdkFilterFunc>(&X11Hotkeys::filter), this);
  }
}

Status X11Hotkeys::grab(const std::string& accelerator, std::function<void()> on_press) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) {
    return err("global shortcuts need an X11 session");
  }
  guint keyval = 0;
  GdkModifierType mods{};
  // An accelerator that does not parse leaves keyval at 0, which the check below rejects.
  gtk_accelerator_parse(accelerator.c_str(), &keyval, &mods);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const auto keycode = XKeysymToKeycode(x, keyval);
  if (keyval == 0 || keycode == 0) return err("no key for the shortcut " + accelerator);
  unsigned modifiers = 0;
  if (mods & GDK_SHIFT_MASK) modifiers |= ShiftMask;
  if (mods & GDK_CONTROL_MASK) modifiers |= ControlMask;
  if (mods & GDK_MOD1_MASK) modifiers |= Mod1Mask;
  // Super and Mod4 both become Mod4Mask, matching the mask that kRelevant keeps.
  if (mods & (GDK_SUPER_MASK | GDK_MOD4_MASK)) modifiers |= Mod4Mask;

  const Window root = GDK_WINDOW_XID(gdk_get_default_root_window());
  // X reports grab errors asynchronously; XSync makes them arrive inside the trap, so pop sees
  // them.
  gdk_x11_display_error_trap_push(display);
  for (unsigned lock : kLockCombos) {
    XGrabKey(x, keycode, modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
  }
  XSync(x, False);
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    // Another client holds the combination: drop whatever part of it we did get.
    gdk_x11_display_error_trap_push(display);
    // It is not known which of the four grabs succeeded, so all four are released and their errors
    // ignored.
    for (unsigned lock : kLockCombos) XUngrabKey(x, keycode, modifiers | lock, root);
    XSync(x, False);
    gdk_x11_display_error_trap_pop_ignored(display);
    return err("another program holds it");
  }
  // One filter serves every binding, so it is added only once.
  if (!filtering_) {
    gdk_window_add_filter(gdk_get_default_root_window(),
                          reinterpret_cast<GdkFilterFunc>(&X11Hotkeys::filter), this);
    filtering_ = true;
  }
  // Grabbing the same accelerator again replaces its callback.
  bindings_[accelerator] =
      std::make_unique<Binding>(Binding{keycode, modifiers, std::move(on_press)});
  return ok();
}

int X11Hotkeys::filter(void* xevent, void*, void* self) {
  const auto* ev = static_cast<XEvent*>(xevent);
  if (ev->type != KeyPress) return GDK_FILTER_CONTINUE;
  auto* hotkeys = static_cast<X11Hotkeys*>(self);
  for (auto& [name, b] : hotkeys->bindings_) {
    if (b->keycode == ev->xkey.keycode && b->modifiers == (ev->xkey.state & kRelevant)) {
      b->on_press();
      // A matched press is removed from GDK's processing, and only the first matching binding
      // runs.
      return GDK_FILTER_REMOVE;
    }
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace pel::desktop::gtk
