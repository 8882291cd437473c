#pragma once
// What command bodies, hooks and handlers can reach: the desktop layer and the shared state.

#include <memory>

#include "credstore/credential_store.h"
#include "desktop/desktop.h"
#include "engine/engine_core.h"
#include "ocr/screen_capture.h"
#include "quick/delivery.h"

namespace pel::lib {

// Shared state kept for the whole process (one value per kind).
struct ManagedState {
  std::shared_ptr<engine::EngineCore> engine;  // empty only in tests of the shell alone
  std::shared_ptr<ocr::OcrState> ocr;          // the held screen capture; empty likewise
  std::shared_ptr<quick::QuickDelivery> quick = std::make_shared<quick::QuickDelivery>();
  // The account token's store; empty in tests that do not reach it.
  std::shared_ptr<credstore::CredentialStore> credentials;
  // The main page holds a translation the person has not saved; main thread only.
  bool main_unsaved = false;
};

struct AppContext {
  desktop::Desktop& desktop;
  ManagedState& state;
};

}  // namespace pel::lib
