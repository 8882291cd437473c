// Test helper: another program that puts something on the clipboard, as a user copies it.
// "text <text>" offers the text exactly as given (spaces and line breaks kept); "picture"
// offers a small picture and no text. Prints "ready" once it owns the clipboard and keeps
// offering it until SIGTERM.
// Usage: clipboard-owner text <text> | clipboard-owner picture
#include <cstring>

#include "gtk_helper.h"

int main(int argc, char** argv) {
  const bool text = argc == 3 && std::strcmp(argv[1], "text") == 0;
  const bool picture = argc == 2 && std::strcmp(argv[1], "picture") == 0;
  if (!text && !picture) return 2;
  gtk_init(nullptr, nullptr);
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (text) {
    gtk_clipboard_set_text(clipboard, argv[2], -1);
  } else {
    GdkPixbuf* pixels = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 4);
    gdk_pixbuf_fill(pixels, 0x3366ccff);
    gtk_clipboard_set_image(clipboard, pixels);
    g_object_unref(pixels);
  }
  helper::say("ready");
  helper::run_until_sigterm();
  return 0;
}
