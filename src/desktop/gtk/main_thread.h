#pragma once
// The one way into the main loop from another thread.

#include <glib.h>

#include <functional>
#include <utility>

namespace pel::desktop::gtk {

// Runs fn on the main loop soon, without waiting for it. Any thread.
inline void post_to_main(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace pel::desktop::gtk
