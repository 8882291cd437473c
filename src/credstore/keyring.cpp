#include "credstore/keyring.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace pel::credstore {
namespace {

// The one item: fixed service and account attributes, so no argument of a page can name
// another item of the user's keyring.
constexpr const char* kService = "app.pelundra.desktop";
constexpr const char* kAccount = "pelundra.account.token";
constexpr const char* kLabel = "Pelundra account session";

constexpr SecretSchema schema_with(SecretSchemaFlags flags) {
  return {"app.pelundra.desktop.Token",
          flags,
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
}

// The item is stored with the schema's name among its attributes.
const SecretSchema* schema() {
  static const SecretSchema kSchema = schema_with(SECRET_SCHEMA_NONE);
  return &kSchema;
}

// The item is looked for by its two attributes alone. A keyring daemon that started with the
// keyring locked (the session bus starts it again after a crash or an update) knows a locked
// item's own attributes but not the schema name it was stored with, so a search naming the
// schema would miss it and a locked item would pass for a missing one.
const SecretSchema* search_schema() {
  static const SecretSchema kSchema = schema_with(SECRET_SCHEMA_DONT_MATCH_NAME);
  return &kSchema;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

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
constexpr const char* kLockedRead =
    "keyring: the keyring is locked and was not unlocked, so the session in it was not read";
constexpr const char* kLockedErase =
    "keyring: the keyring is locked and was not unlocked, so the session in it was not removed";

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

using ServicePtr = std::shared_ptr<SecretService>;

struct HashUnref {
  void operator()(GHashTable* h) const { g_hash_table_unref(h); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashUnref>;

struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// A list of items, each held by one reference.
class Items {
 public:
  explicit Items(GList* list = nullptr) : list_(list) {}
  ~Items() { g_list_free_full(list_, g_object_unref); }
  Items(const Items&) = delete;
  Items& operator=(const Items&) = delete;
  GList* get() const { return list_; }

 private:
  GList* list_;
};

// A list that borrows its elements.
struct BorrowedList {
  GList* list = nullptr;
  ~BorrowedList() { g_list_free(list); }
};

AttributesPtr attributes(const SecretSchema* of = schema()) {
  return AttributesPtr(
      secret_attributes_build(of, "service", kService, "account", kAccount, nullptr));
}

// What one try on a connection came to: `error` when the service call itself failed.
struct Attempt {
  Outcome outcome;
  ErrorPtr error;

  static Attempt of(Outcome o) { return Attempt{std::move(o), nullptr}; }
  static Attempt failed(GError* e) { return Attempt{Outcome{}, ErrorPtr(e)}; }
};

// Every item of the one token, locked or not; nothing is unlocked or read by the search.
Items find_items(SecretService* service, GCancellable* cancellable, GError** error) {
  return Items(secret_service_search_sync(service, search_schema(),
                                          attributes(search_schema()).get(), SECRET_SEARCH_ALL,
                                          cancellable, error));
}

// Asks the keyring to unlock the locked ones among `items` (it may prompt); true when none
// stays locked.
bool unlock_all(SecretService* service, const Items& items, GCancellable* cancellable,
                GError** error) {
  BorrowedList locked;
  guint count = 0;
  for (GList* l = items.get(); l != nullptr; l = l->next) {
    if (secret_item_get_locked(SECRET_ITEM(l->data))) {
      locked.list = g_list_prepend(locked.list, l->data);
      ++count;
    }
  }
  if (count == 0) return true;
  GList* unlocked_raw = nullptr;
  secret_service_unlock_sync(service, locked.list, cancellable, &unlocked_raw, error);
  Items unlocked(unlocked_raw);
  return *error == nullptr && g_list_length(unlocked.get()) == count;
}

Attempt read_on(SecretService* service, GCancellable* cancellable) {
  GError* raw = nullptr;
  Items items = find_items(service, cancellable, &raw);
  if (raw != nullptr) return Attempt::failed(raw);
  if (items.get() == nullptr) return Attempt::of(Outcome::found(std::nullopt));
  if (!unlock_all(service, items, cancellable, &raw)) {
    if (raw != nullptr) return Attempt::failed(raw);
    return Attempt::of(Outcome::failure(kLockedRead));
  }
  auto* item = SECRET_ITEM(items.get()->data);
  if (!secret_item_load_secret_sync(item, cancellable, &raw)) {
    if (raw != nullptr) return Attempt::failed(raw);
    return Attempt::of(Outcome::failure(kLockedRead));
  }
  ValuePtr value(secret_item_get_secret(item));
  const gchar* text = value ? secret_value_get_text(value.get()) : nullptr;
  if (text == nullptr) {
    return Attempt::of(Outcome::failure("keyring: the stored session is not text"));
  }
  return Attempt::of(Outcome::found(std::string(text)));
}

Attempt write_on(SecretService* service, GCancellable* cancellable, const std::string& text) {
  GError* raw = nullptr;
  ValuePtr value(secret_value_new(text.c_str(), -1, "text/plain"));
  const gboolean stored =
      secret_service_store_sync(service, schema(), attributes().get(), SECRET_COLLECTION_DEFAULT,
                                kLabel, value.get(), cancellable, &raw);
  if (raw != nullptr) return Attempt::failed(raw);
  // A prompt (a new keyring's password) dismissed without an error.
  if (!stored) return Attempt::of(Outcome::failure(kDismissed));
  return Attempt::of(Outcome::done());
}

Attempt erase_on(SecretService* service, GCancellable* cancellable) {
  GError* raw = nullptr;
  Items items = find_items(service, cancellable, &raw);
  if (raw != nullptr) return Attempt::failed(raw);
  // A locked item would survive a removal that reports nothing removed.
  if (!unlock_all(service, items, cancellable, &raw)) {
    if (raw != nullptr) return Attempt::failed(raw);
    return Attempt::of(Outcome::failure(kLockedErase));
  }
  for (GList* l = items.get(); l != nullptr; l = l->next) {
    if (!secret_item_delete_sync(SECRET_ITEM(l->data), cancellable, &raw)) {
      if (raw != nullptr) return Attempt::failed(raw);
      // A prompt the removal needed, dismissed: the item is still there.
      return Attempt::of(Outcome::failure(kDismissed));
    }
  }
  return Attempt::of(Outcome::done());
}

}  // namespace

struct Keyring::Connection {
  std::mutex mutex;
  ServicePtr service;

  ServicePtr kept() {
    std::lock_guard lock(mutex);
    return service;
  }
  void keep(ServicePtr s) {
    std::lock_guard lock(mutex);
    service = std::move(s);
  }
  // Forgets `s` unless another call has already put a newer connection in its place.
  void drop(const ServicePtr& s) {
    std::lock_guard lock(mutex);
    if (service == s) service.reset();
  }
};

Keyring::Keyring(std::chrono::milliseconds bound)
    : bound_(bound), connection_(std::make_unique<Connection>()) {}

Keyring::~Keyring() = default;

namespace {

ServicePtr open_service(GCancellable* cancellable, GError** error) {
  // A connection of this store's own, not libsecret's shared one, so that it can be replaced.
  SecretService* s = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr,
                                              SECRET_SERVICE_OPEN_SESSION, cancellable, error);
  if (s == nullptr) return nullptr;
  return ServicePtr(s, [](SecretService* p) { g_object_unref(p); });
}

}  // namespace

template <typename Op>
Outcome Keyring::call(Op op) {
  if (no_session_bus()) return Outcome::unreachable();
  for (int attempt = 0;; ++attempt) {
    ServicePtr service = connection_->kept();
    const bool kept = service != nullptr;
    CancellablePtr cancellable(g_cancellable_new());
    Attempt result;
    {
      CancelAfter bound(cancellable.get(), bound_);
      if (!kept) {
        GError* raw = nullptr;
        service = open_service(cancellable.get(), &raw);
        if (!service) return from_error(ErrorPtr(raw));
        connection_->keep(service);
      }
      result = op(service.get(), cancellable.get());
    }
    if (!result.error) return std::move(result.outcome);
    // A kept connection may name a keyring daemon that is gone, and a new one may answer. The
    // service's own answers (a dismissed or refused prompt among them) are not asked again.
    if (kept && attempt == 0 && is_unreachable(result.error.get())) {
      connection_->drop(service);
      continue;
    }
    return from_error(std::move(result.error));
  }
}

Outcome Keyring::read() {
  return call([](SecretService* s, GCancellable* c) { return read_on(s, c); });
}

Outcome Keyring::write(std::string_view token) {
  const std::string text(token);
  return call([&text](SecretService* s, GCancellable* c) { return write_on(s, c, text); });
}

Outcome Keyring::erase() {
  return call([](SecretService* s, GCancellable* c) { return erase_on(s, c); });
}

}  // namespace pel::credstore
