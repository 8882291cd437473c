#pragma once
// What command bodies, hooks and handlers can reach: the desktop layer and the shared state.

#include <memory>

#include "desktop/desktop.h"

namespace pel::lib {

// Shared state kept for the whole process (one value per kind).
struct ManagedState {};

struct AppContext {
  desktop::Desktop& desktop;
  ManagedState& state;
};

}  // namespace pel::lib
