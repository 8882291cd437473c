#include "desktop/gtk/file_drop.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "desktop/ipc.h"

namespace pel::desktop::gtk {
namespace {

constexpr char kWatchKey[] = "pelundra-file-drops";
constexpr char kLabelKey[] = "pelundra-window";

// What one view has seen of the drag now over it. WebKit asks for the drag's data while the
// pointer moves, so the URI list is known before the drop; holding the drag keeps its address
// from being mistaken for a later drag's.
struct DropWatch {
  FileDropHandler on_drop;
  GObjectPtr<GdkDragContext> drag;
  std::vector<std::filesystem::path> files;
};

void on_data_received(GtkWidget*, GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint,
                      guint, gpointer self) {
  auto* watch = static_cast<DropWatch*>(self);
  // A drag that started inside the application (a link, a picture, selected text) is WebKit's.
  if (gtk_drag_get_source_widget(drag)) return;
  if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) {
    return;
  }
  std::vector<std::filesystem::path> files;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; ++u) {
      if (auto path = local_file_path(*u)) files.push_back(std::move(*path));
    }
    g_strfreev(uris);
  }
  watch->drag = retain(drag);
  watch->files = std::move(files);
}

gboolean on_drop(GtkWidget*, GdkDragContext* drag, gint x, gint y, guint time, gpointer self) {
  auto* watch = static_cast<DropWatch*>(self);
  if (watch->drag.get() != drag || watch->files.empty()) return FALSE;
  std::vector<std::filesystem::path> files = std::move(watch->files);
  watch->files.clear();
  watch->drag.reset();
  // The source hears whether the drop was taken: a folder alone is refused, so a file manager
  // does not show it as done.
  const bool taken = watch->on_drop(std::move(files), x, y);
  gtk_drag_finish(drag, taken, FALSE, time);
  // Handled either way: WebKit's own drop handler does not run, so it neither hands the page an
  // empty file list nor opens the file.
  return TRUE;
}

Result<FileFacts> stat_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return err(std::strerror(errno));
  if (::access(path.c_str(), R_OK) != 0) return err(std::strerror(errno));
  FileFacts facts;
  facts.kind = S_ISREG(st.st_mode)   ? FileKind::Regular
               : S_ISDIR(st.st_mode) ? FileKind::Directory
                                     : FileKind::Other;
  facts.size = static_cast<std::uint64_t>(st.st_size);
  return facts;
}

void fill_random(std::span<unsigned char> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::fprintf(stderr, "no random bytes for a dropped file's token: %s\n",
                   std::strerror(errno));
      std::abort();
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void take_file_drops(WebKitWebView* view, FileDropHandler handler) {
  auto* watch = new DropWatch{std::move(handler), nullptr, {}};
  g_object_set_data_full(G_OBJECT(view), kWatchKey, watch,
                         [](gpointer p) { delete static_cast<DropWatch*>(p); });
  // Both run before WebKit's own handlers, which GTK calls last.
  g_signal_connect(view, "drag-data-received", G_CALLBACK(&on_data_received), watch);
  g_signal_connect(view, "drag-drop", G_CALLBACK(&on_drop), watch);
}

void set_window_label(WebKitWebView* view, const std::string& label) {
  g_object_set_data_full(G_OBJECT(view), kLabelKey, g_strdup(label.c_str()), g_free);
}

Result<OpenedFile> open_dropped_file(WebKitURISchemeRequest* request, DroppedFiles& files) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const std::string_view p = path ? path : "";
  if (p.substr(0, kDroppedFilesPath.size()) != kDroppedFilesPath) return err("not a dropped file");
  const std::string_view token = p.substr(kDroppedFilesPath.size());

  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  const auto* label =
      view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), kLabelKey)) : nullptr;
  if (!page || !is_own_page(page) || !label) return err("no such dropped file");
  std::optional<std::filesystem::path> file = files.take(label, token);
  if (!file) return err("no such dropped file");

  // Without O_NONBLOCK a pipe put in the file's place would hold the main loop in open().
  const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return err("could not open the dropped file: " + std::string(std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return err("the dropped file is not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  OpenedFile opened;
  opened.stream = adopt(g_unix_input_stream_new(fd, TRUE));
  opened.size = static_cast<std::uint64_t>(st.st_size);
  opened.type = std::string(dropped_file_type(file->filename().string()));
  return opened;
}

DroppedFiles system_dropped_files() { return DroppedFiles(&fill_random, &stat_file); }

}  // namespace pel::desktop::gtk
