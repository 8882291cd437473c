#pragma once
// The built-in configuration record the desktop layer starts from: identity, the launch window,
// the content security policy, the access list of the layer's own commands and the embedded pages.
// All views point at data compiled into the executable.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace pel::desktop {

struct WindowConfig {
  std::string_view label;
  std::string_view page;
  std::string_view title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

struct CspDirective {
  std::string_view name;
  std::span<const std::string_view> sources;
};

// One command of the layer's own modules and the window labels allowed to call it.
struct AccessRule {
  std::string_view command;
  std::span<const std::string_view> windows;
};

struct EmbeddedAsset {
  std::string_view path;                // served path, starting with "/"
  const unsigned char* data = nullptr;  // brotli-compressed bytes
  std::size_t compressed_size = 0;
  std::size_t raw_size = 0;
};

struct RgbaImage {
  const unsigned char* rgba = nullptr;  // null: no image
  std::size_t size = 0;
  int width = 0;
  int height = 0;
};

struct AppConfig {
  std::string_view product_name;
  std::string_view version;
  std::array<int, 3> version_numbers{};
  std::string_view identifier;
  std::string_view description;
  std::string_view minimum_system_version;
  WindowConfig window;
  std::span<const CspDirective> csp;
  std::span<const std::string_view> script_digests;
  std::span<const std::string_view> injected_scripts;  // same order as script_digests
  std::span<const AccessRule> access;
  std::span<const EmbeddedAsset> assets;
  RgbaImage window_icon;
  std::string_view dev_url;
};

}  // namespace pel::desktop
