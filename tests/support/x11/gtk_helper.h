#pragma once
// What the GTK test helpers share: a word on standard output that the test waits for, and a
// main loop that ends when the test stops the helper with SIGTERM.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdio>

namespace helper {

// Prints word on a line of its own at once (standard output is a pipe, so it is buffered).
inline void say(const char* word) {
  std::printf("%s\n", word);
  std::fflush(stdout);
}

// Runs the GTK main loop until SIGTERM.
inline void run_until_sigterm() {
  g_unix_signal_add(
      SIGTERM,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
}

}  // namespace helper
