#pragma once
// The GTK edge of dropped files. WebKitGTK 2.50 keeps the files of a drop from the page (since its
// fix for CVE-2025-13947 a page sees only an empty URI list), so the native side takes drops of
// local files itself and the page reads them back from our scheme (desktop/dropped_files.h).

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "desktop/dropped_files.h"
#include "desktop/gtk/gobject.h"
#include "util/result.h"

namespace pel::desktop::gtk {

// Called on the main thread with the local files of a drop, in their order, and the drop point
// in the view's coordinates; says whether any of them was taken.
using FileDropHandler = std::function<bool(std::vector<std::filesystem::path>, int x, int y)>;

// Takes the drops of local files from other applications on view, which WebKit then never sees;
// every other drop (text, links, drags inside the page) stays WebKit's. The drag's enter, moves
// and leave stay WebKit's too, so the page keeps its own drag-over feedback. Main thread.
void take_file_drops(WebKitWebView* view, FileDropHandler on_drop);

// Marks view as showing the page of the window labelled label, whose dropped files it may read.
void set_window_label(WebKitWebView* view, const std::string& label);

struct OpenedFile {
  GObjectPtr<GInputStream> stream;  // reads the file from disk as it is consumed
  std::uint64_t size = 0;
  std::string type;  // empty when the name says nothing
};

// Opens the file a request for a path under kDroppedFilesPath asks for: the one registered under
// its token for the window whose page made the request. Refused for any other page, for an
// unknown or used token and for anything but a regular file. Main thread.
Result<OpenedFile> open_dropped_file(WebKitURISchemeRequest* request, DroppedFiles& files);

// The registry with the system's seams: getrandom and stat.
DroppedFiles system_dropped_files();

}  // namespace pel::desktop::gtk
