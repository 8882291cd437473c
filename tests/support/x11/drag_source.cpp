// Test helper: a file manager's drag source. Shows a small window at <x>,<y> from which a drag
// carries the files as a text/uri-list (the XDND protocol a real file manager speaks); the test
// moves the pointer with xdotool. Prints "ready" once the window is on screen, "refused" when
// no target took a drag and "dropped" when a drag ends. Ends on SIGTERM.
// Usage: drag-source <x> <y> <file>...
#include <cstdlib>
#include <string>
#include <vector>

#include "gtk_helper.h"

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
                     if (!gdk_drag_drop_succeeded(drag)) helper::say("refused");
                     helper::say("dropped");
                   }),
                   nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                     helper::say("ready");
                     return FALSE;
                   }),
                   nullptr);
  gtk_widget_show_all(window);
  helper::run_until_sigterm();
  return 0;
}
