/*
 * Builds one application indicator with a menu and tracks whether a panel shows it. When the
 * options carry RGBA pixels, they are saved as "<id>.png" in a private folder, and the indicator
 * is pointed at that folder so it can find the icon by that name. Each menu item stores its id on
 * the widget; activating the item passes that id to on_menu_. Whether a panel shows the indicator
 * is read once at creation and then kept current by the connection-changed signal.
 */
#include "desktop/gtk/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>

#include "desktop/gtk/gobject.h"
#include "os/user_dirs.h"

namespace pel::desktop::gtk {

Tray::~Tray() {
  if (indicator_) g_object_unref(indicator_);
}

Status Tray::create(TrayOptions o, const std::filesystem::path& icon_folder) {
  // A second call fails instead of replacing the indicator, whose menu and signal handlers point
  // at this Tray.
  if (indicator_) return err("the tray icon already exists");
  std::string icon_name;
  // Without pixels, icon_name stays empty: the indicator gets an empty icon name and no theme
  // path.
  if (o.icon.rgba) {
    icon_name = o.id;
    if (Status s = os::make_private_folder(icon_folder); !s) {
      return err("could not create the tray icon folder");
    }
    GObjectPtr<GdkPixbuf> icon =
        adopt(gdk_pixbuf_new_from_data(o.icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, o.icon.width,
                                       o.icon.height, o.icon.width * 4, nullptr, nullptr));
    GError* raw = nullptr;
    const std::string file = (icon_folder / (icon_name + ".png")).string();
    if (!gdk_pixbuf_save(icon.get(), file.c_str(), "png", &raw, nullptr)) {
      // GErrorPtr takes over raw, so the error is freed when this return leaves the block.
      GErrorPtr e(raw);
      return err(std::string("could not write the tray icon: ") + e->message);
    }
  }
  indicator_ =
      app_indicator_new(o.id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator_) return err("could not create the tray icon");
  // The folder becomes the theme path only when a PNG was written there, so the indicator finds
  // icon_name.png in it.
  if (!icon_name.empty()) app_indicator_set_icon_theme_path(indicator_, icon_folder.c_str());
  app_indicator_set_title(indicator_, o.tooltip.c_str());
  on_menu_ = std::move(o.on_menu);
  GtkWidget* menu = gtk_menu_new();
  for (const TrayItem& item : o.items) {
    GtkWidget* mi = gtk_menu_item_new_with_label(item.label.c_str());
    // The id is copied onto the item and freed with it, so the menu does not depend on the
    // TrayOptions it came from.
    g_object_set_data_full(G_OBJECT(mi), "pelundra-id", g_strdup(item.id.c_str()), g_free);
    // The unary + turns the captureless lambda into a plain function pointer for G_CALLBACK. The
    // Tray arrives through the user data, so it must stay at this address while the menu can be
    // used.
    g_signal_connect(mi, "activate", G_CALLBACK(+[](GtkMenuItem* widget, gpointer self) {
                       auto* tray = static_cast<Tray*>(self);
                       const char* id = static_cast<const char*>(
                           g_object_get_data(G_OBJECT(widget), "pelundra-id"));
                       if (tray->on_menu_ && id) tray->on_menu_(id);
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
  }
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  // The indicator registers with the host asynchronously and reports each change.
  g_signal_connect(indicator_, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                   G_CALLBACK(&Tray::on_connection_changed), this);
  gboolean connected = FALSE;
  // The signal reports only later changes, so the state at creation is read here.
  g_object_get(indicator_, "connected", &connected, nullptr);
  connected_ = connected != FALSE;
  return ok();
}

void Tray::on_connection_changed(AppIndicator*, gboolean connected, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  // Said where a terminal shows it: from now on closing the main window quits instead of hiding
  // it, since nothing would be left to bring it back.
  if (tray->connected_ && !connected) {
    std::fprintf(stderr,
                 "Pelundra: no panel shows the tray icon now; closing the main window quits\n");
  }
  tray->connected_ = connected != FALSE;
}

}  // namespace pel::desktop::gtk
