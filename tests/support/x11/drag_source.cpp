// Test helper: a file manager's drag source. Shows a small window at <x>,<y> from which a drag
// carries the files as a text/uri-list (the XDND protocol a real file manager speaks); the test
// moves the pointer with xdotool. Prints "ready" once the window is on screen, "refused" when
// no target took a drag and "dropped" when a drag ends. Ends on SIGTERM.
// Usage: drag-source <x> <y> <file>...
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> uris;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  gtk_init(nullptr, nullptr);
  for (int i = 3; i < argc; ++i) {
    gchar* u = g_filename_to_uri(argv[i], nullptr, nullptr);
    if (!u) return 2;
    uris.emplace_back(u);
    g_free(u);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
  void (*give_uri)(GtkWidget*, GdkDragContext*, GtkSelectionData*, guint, guint, gpointer) =
      [](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
        std::vector<const gchar*> list;
        for (const std::string& u : uris) list.push_back(u.c_str());
        list.push_back(nullptr);
        gtk_selection_data_set_uris(data, const_cast<gchar**>(list.data()));
      };
  g_signal_connect(area, "drag-data-get", G_CALLBACK(give_uri), nullptr);
  g_signal_connect(area, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext* drag, gpointer) {
                     if (!gdk_drag_drop_succeeded(drag)) std::printf("refused\n");
                     std::printf("dropped\n");
                     std::fflush(stdout);
                   }),
                   nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                     std::printf("ready\n");
                     std::fflush(stdout);
                     return FALSE;
                   }),
                   nullptr);
  g_unix_signal_add(
      SIGTERM,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
