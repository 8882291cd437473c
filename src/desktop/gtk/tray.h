#pragma once
// The tray icon and its menu, as an application indicator.

#include <glib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "desktop/desktop.h"

typedef struct _AppIndicator AppIndicator;

namespace pel::desktop::gtk {

class Tray {
 public:
  Tray() = default;
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Builds the indicator once; its picture is written as a PNG into icon_folder, since
  // indicators take icons by file name. Main thread.
  Status create(TrayOptions options, const std::filesystem::path& icon_folder);
  bool exists() const { return indicator_ != nullptr; }
  // Whether a StatusNotifier host shows the indicator now; it follows the host as it comes and
  // goes.
  bool shown() const { return indicator_ != nullptr && connected_; }

 private:
  static void on_connection_changed(AppIndicator*, gboolean connected, gpointer self);

  AppIndicator* indicator_ = nullptr;
  bool connected_ = false;
  std::function<void(std::string_view)> on_menu_;
};

}  // namespace pel::desktop::gtk
