#pragma once
// The renderer string of the GL that EGL offers on the application's display, read from a
// throwaway context before the first web view starts; empty when no GL context can be made.

#include <gdk/gdk.h>

#include <string>

namespace pel::desktop::gtk {

// Main thread, before any web view exists.
std::string gl_renderer(GdkDisplay* display);

}  // namespace pel::desktop::gtk
