#pragma once
// The generated application context: configuration and embedded pages, fixed at build time.

#include <span>

#include "desktop/config.h"

namespace pel::config {

// Assembles the configuration record. Cheap, but run once at launch on its own thread.
desktop::AppConfig generate_context();

std::span<const desktop::EmbeddedAsset> embedded_assets();

}  // namespace pel::config
