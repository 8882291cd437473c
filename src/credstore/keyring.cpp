#include "credstore/keyring.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace pel::credstore {
namespace {

// The one item: fixed service and account attributes, so no argument of a page can name
// another item of the user's keyring.
constexpr const char* kService = "app.pelundra.desktop";
constexpr const char* kAccount = "pelundra.account.token";
constexpr const char* kLabel = "Pelundra account session";

const SecretSchema* schema() {
  static const SecretSchema kSchema = {"app.pelundra.desktop.Token",
                                       SECRET_SCHEMA_NONE,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// secret_password_free wipes the memory before freeing it.
struct SecretFree {
  void operator()(gchar* p) const { secret_password_free(p); }
};
using SecretPtr = std::unique_ptr<gchar, SecretFree>;

struct CancellableFree {
  void operator()(GCancellable* c) const { g_object_unref(c); }
};
using CancellablePtr = std::unique_ptr<GCancellable, CancellableFree>;

// Cancels the call's cancellable when the bound passes before the call returns (the guard is
// destroyed); libsecret then dismisses a prompt it is waiting on.
class CancelAfter {
 public:
  CancelAfter(GCancellable* cancellable, std::chrono::milliseconds bound)
      : thread_([cancellable, bound](std::stop_token stop) {
          std::mutex m;
          std::condition_variable_any wake;
          std::unique_lock lock(m);
          wake.wait_for(lock, stop, bound, [] { return false; });
          if (!stop.stop_requested()) g_cancellable_cancel(cancellable);
        }) {}

 private:
  std::jthread thread_;
};

// A prompt dismissed by the person, or by the bound: the service answered, and nothing changed.
bool is_dismissed(const GError* e) {
  return e->domain == G_IO_ERROR && e->code == G_IO_ERROR_CANCELLED;
}

// No Secret Service to talk to: no session bus, nothing owning the secrets name on it, or a
// connection that fails. Anything else is the service's own answer.
bool is_unreachable(const GError* e) {
  if (is_dismissed(e)) return false;
  if (e->domain == G_DBUS_ERROR) {
    return e->code == G_DBUS_ERROR_SERVICE_UNKNOWN || e->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
           e->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED ||
           e->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED || e->code == G_DBUS_ERROR_SPAWN_FAILED ||
           e->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || e->code == G_DBUS_ERROR_NO_SERVER ||
           e->code == G_DBUS_ERROR_DISCONNECTED || e->code == G_DBUS_ERROR_FILE_NOT_FOUND;
  }
  return e->domain == G_IO_ERROR;
}

constexpr const char* kDismissed =
    "keyring: its prompt was dismissed or not answered in time, so nothing was changed";

Outcome from_error(ErrorPtr error) {
  if (is_dismissed(error.get())) return Outcome::failure(kDismissed);
  if (is_unreachable(error.get())) return Outcome::unreachable();
  return Outcome::failure(std::string("keyring: ") + error->message);
}

// Without a session bus GLib would try to start one through X11 autolaunch, a stray bus
// process per call; such a session has no keyring anyway.
bool no_session_bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address == nullptr || *address == '\0';
}

}  // namespace

Outcome Keyring::read() {
  if (no_session_bus()) return Outcome::unreachable();
  GError* raw = nullptr;
  CancellablePtr cancellable(g_cancellable_new());
  SecretPtr secret;
  {
    CancelAfter bound(cancellable.get(), bound_);
    secret.reset(secret_password_lookup_sync(schema(), cancellable.get(), &raw, "service", kService,
                                             "account", kAccount, nullptr));
  }
  if (raw != nullptr) return from_error(ErrorPtr(raw));
  if (!secret) return Outcome{};
  return Outcome::found(std::string(secret.get()));
}

Outcome Keyring::write(std::string_view token) {
  if (no_session_bus()) return Outcome::unreachable();
  const std::string text(token);
  GError* raw = nullptr;
  CancellablePtr cancellable(g_cancellable_new());
  gboolean stored = FALSE;
  {
    CancelAfter bound(cancellable.get(), bound_);
    stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, kLabel, text.c_str(),
                                        cancellable.get(), &raw, "service", kService, "account",
                                        kAccount, nullptr);
  }
  if (raw != nullptr) return from_error(ErrorPtr(raw));
  // A prompt (a new keyring's password) dismissed without an error.
  if (!stored) return Outcome::failure(kDismissed);
  return Outcome{};
}

Outcome Keyring::erase() {
  if (no_session_bus()) return Outcome::unreachable();
  GError* raw = nullptr;
  CancellablePtr cancellable(g_cancellable_new());
  {
    CancelAfter bound(cancellable.get(), bound_);
    // FALSE without an error: there was nothing to remove.
    secret_password_clear_sync(schema(), cancellable.get(), &raw, "service", kService, "account",
                               kAccount, nullptr);
  }
  if (raw != nullptr) return from_error(ErrorPtr(raw));
  return Outcome{};
}

}  // namespace pel::credstore
