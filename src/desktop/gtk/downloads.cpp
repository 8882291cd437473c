#include "desktop/gtk/downloads.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include "desktop/gtk/gobject.h"
#include "os/atomic_write.h"
#include "os/user_dirs.h"

namespace pel::desktop::gtk {
namespace {

namespace fs = std::filesystem;

struct Settings {
  std::optional<fs::path> folder;
  std::function<void(const DownloadEnd&)> ended;
};

// WebKit writes a download to "<destination>.wkdownload" and renames it to the destination at
// the end, so the temporary name leaves room for that ending too.
constexpr std::size_t kWebKitEnding = std::string_view(".wkdownload").size();

// Where one download goes, kept on the download object until it ends.
struct Target {
  fs::path final_path;
  fs::path temp_path;
  // The user agreed in the dialog to replace the file that had this name.
  bool replace = false;
  bool failed = false;
  // Why the file could not be saved, in the system's words; empty when the person cancelled.
  std::string error;
};

// The offered name as one file name: only its last path part; nothing at all becomes
// "download".
std::string file_name_for(const char* suggested) {
  std::string name = suggested ? suggested : "";
  name = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
  if (name.empty() || name == "." || name == "..") name = "download";
  return name;
}

fs::path downloads_folder() {
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const fs::path home = os::home_folder();
  const fs::path folder = xdg && *xdg ? fs::path(xdg) : home / "Downloads";
  std::error_code ec;
  return fs::is_directory(folder, ec) ? folder : home;
}

void log_failure(const std::string& what) { std::fprintf(stderr, "[download] %s\n", what.c_str()); }

// Reserves a temporary name beside the destination and points the download at it. When none
// can be made the download is cancelled, with the reason kept for the page.
void start(WebKitDownload* download, fs::path final_path, bool replace) {
  auto* target = new Target{std::move(final_path), {}, replace, false, {}};
  g_object_set_data_full(G_OBJECT(download), "pelundra-target", target,
                         [](gpointer p) { delete static_cast<Target*>(p); });
  Result<os::TemporaryFile> temp = os::create_temporary_beside(target->final_path, kWebKitEnding);
  if (!temp) {
    log_failure("cannot write into " + target->final_path.parent_path().string() + ": " +
                temp.error());
    target->failed = true;
    target->error = temp.error();
    webkit_download_cancel(download);
    return;
  }
  target->temp_path = std::move(temp.value().path);
  // The reserved temporary file is ours to overwrite.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, target->temp_path.c_str());
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  auto* target = static_cast<Target*>(g_object_get_data(G_OBJECT(download), "pelundra-target"));
  if (!target) return;
  target->failed = true;
  if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    log_failure(target->final_path.string() + ": " + error->message);
    if (target->error.empty()) target->error = error->message;
  }
}

// Puts a finished download under its name; says whether it stands there now, and why not.
DownloadEnd place(const Target* target) {
  if (!target) return {false, {}};  // cancelled before a destination was chosen
  if (target->failed) {
    if (!target->temp_path.empty()) g_unlink(target->temp_path.c_str());
    return {false, target->error};
  }
  if (target->replace) {
    if (::rename(target->temp_path.c_str(), target->final_path.c_str()) != 0) {
      std::string why = g_strerror(errno);
      log_failure(target->final_path.string() + ": " + why);
      g_unlink(target->temp_path.c_str());
      return {false, std::move(why)};
    }
    return {true, {}};
  }
  Result<fs::path> placed = os::move_into_place(target->temp_path, target->final_path);
  if (!placed) {
    log_failure(target->final_path.string() + ": " + placed.error());
    g_unlink(target->temp_path.c_str());
    return {false, placed.error()};
  }
  return {true, {}};
}

void on_finished(WebKitDownload* download, gpointer data) {
  const auto* settings = static_cast<const Settings*>(data);
  const DownloadEnd end =
      place(static_cast<Target*>(g_object_get_data(G_OBJECT(download), "pelundra-target")));
  if (settings->ended) settings->ended(end);
}

void ask_where(WebKitDownload* download, const std::string& name) {
  GtkWindow* parent = nullptr;
  if (WebKitWebView* view = webkit_download_get_web_view(download)) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(top)) parent = GTK_WINDOW(top);
  }
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new("Save", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, downloads_folder().c_str());
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  g_object_ref(download);
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     auto* dl = static_cast<WebKitDownload*>(data);
                     GCharPtr path(response == GTK_RESPONSE_ACCEPT
                                       ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))
                                       : nullptr);
                     if (path) {
                       const fs::path chosen(path.get());
                       std::error_code ec;
                       // The dialog asked before choosing an existing file.
                       start(dl, chosen, fs::exists(chosen, ec));
                     } else {
                       webkit_download_cancel(dl);
                     }
                     g_object_unref(dl);
                     g_object_unref(d);
                   }),
                   download);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  const auto* settings = static_cast<const Settings*>(data);
  const std::string name = file_name_for(suggested);
  if (settings->folder) {
    start(download, *settings->folder / name, false);
  } else {
    ask_where(download, name);
  }
  // Handled; the download waits until a destination is set or it is cancelled.
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(&on_decide_destination), data);
  g_signal_connect(download, "failed", G_CALLBACK(&on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(&on_finished), data);
}

}  // namespace

void handle_downloads(WebKitWebContext* context, std::optional<std::filesystem::path> folder,
                      std::function<void(const DownloadEnd&)> ended) {
  auto* settings = new Settings{std::move(folder), std::move(ended)};
  g_signal_connect_data(
      context, "download-started", G_CALLBACK(&on_download_started), settings,
      [](gpointer p, GClosure*) { delete static_cast<Settings*>(p); }, GConnectFlags{});
}

}  // namespace pel::desktop::gtk
