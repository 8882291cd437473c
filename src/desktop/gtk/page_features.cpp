#include "desktop/gtk/page_features.h"

#include <glib.h>

#include <array>
#include <string_view>

namespace pel::desktop::gtk {

void enable_shared_memory() { g_setenv("JSC_useSharedArrayBuffer", "true", FALSE); }

void paint_on_cpu() { g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE); }

void enable_page_features(WebKitSettings* settings, bool automation) {
  // createWritable exists only with both FileSystemWritableStream and AccessHandle.
  static constexpr std::array<std::string_view, 4> kFeatures{
      "StorageAPI", "FileSystem", "FileSystemWritableStream", "AccessHandle"};
  WebKitFeatureList* all = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(all, i);
    const char* id = webkit_feature_get_identifier(feature);
    for (std::string_view wanted : kFeatures) {
      if (id && wanted == id) webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
  }
  webkit_feature_list_unref(all);
  // A driven window hears WebKit's mock microphone, unless the test is about a machine without one.
  if (automation && g_getenv("PELUNDRA_NO_MOCK_MICROPHONE") == nullptr) {
    g_object_set(settings, "enable-mock-capture-devices", TRUE, nullptr);
  }
}

}  // namespace pel::desktop::gtk
