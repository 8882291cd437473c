// Test helper: another program's window showing a picture, undecorated at <x>,<y>, so that a
// screen capture has something on the screen to read. Prints "ready" once the picture has been
// drawn. Ends on SIGTERM. Its window is titled "Picture viewer".
// Usage: show-picture <x> <y> <file>
#include <cstdlib>

#include "gtk_helper.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Picture viewer");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  gtk_container_add(GTK_CONTAINER(window), gtk_image_new_from_file(argv[3]));
  g_signal_connect_after(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) {
                           static bool told = false;
                           if (!told) {
                             told = true;
                             helper::say("ready");
                           }
                           return FALSE;
                         }),
                         nullptr);
  gtk_widget_show_all(window);
  helper::run_until_sigterm();
  return 0;
}
