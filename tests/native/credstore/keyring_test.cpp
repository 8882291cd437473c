// The keyring against a real Secret Service: gnome-keyring on a private D-Bus session started
// here, with its keyrings in a temporary home, so the user's own keyring is never touched.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "credstore/credential_store.h"
#include "credstore/keyring.h"
#include "credstore/token_file.h"
#include "testfs/temp_dir.h"

namespace pel::credstore {
namespace {

namespace fs = std::filesystem;

// Where PATH finds the program, or "" when it does not.
std::string program_path(const char* program) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= rest.size();) {
    std::size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    const std::string candidate = rest.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

bool on_path(const char* program) { return !program_path(program).empty(); }

// Starts argv with the given stdin text; returns the pid.
pid_t start(std::vector<std::string> argv, const std::string& input, int* out_fd = nullptr) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) {
  }
  ::close(in[1]);
  if (out_fd) {
    *out_fd = out[0];
  } else {
    ::close(out[0]);
  }
  return pid;
}

std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// A client connection of its own to the bus at `address`.
GDBusConnection* connect_to(const std::string& address, GError** error) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error);
}

// True once a client of the bus at `address` sees `name` owned.
bool name_owned(const std::string& address, const char* name) {
  GError* error = nullptr;
  GDBusConnection* bus = connect_to(address, &error);
  if (bus == nullptr) {
    g_error_free(error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
      &error);
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  } else {
    g_error_free(error);
  }
  g_object_unref(bus);
  return owned != FALSE;
}

// The login keyring's locked state as a client of the bus at `address` reads it; nothing when
// it cannot be read.
std::optional<bool> login_keyring_locked(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* bus = connect_to(address, &error);
  if (bus == nullptr) {
    g_error_free(error);
    return std::nullopt;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets/collection/login",
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_error_free(error);
    return std::nullopt;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool locked = g_variant_get_boolean(value) != FALSE;
  g_variant_unref(value);
  g_variant_unref(reply);
  return locked;
}

// The process that owns `name` on the bus at `address`, if any.
std::optional<pid_t> name_owner_pid(const std::string& address, const char* name) {
  GError* error = nullptr;
  GDBusConnection* bus = connect_to(address, &error);
  if (bus == nullptr) {
    g_error_free(error);
    return std::nullopt;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_error_free(error);
    return std::nullopt;
  }
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<pid_t>(pid);
}

class SecretServiceSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("dbus-daemon") || !on_path("gnome-keyring-daemon")) {
      GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed";
    }
    const fs::path home = dir_.path() / "home";
    const fs::path runtime = dir_.path() / "run";
    fs::create_directories(home);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    // Each test runs in its own process (test discovery), so these do not leak into others.
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    // A bus of our own. Without service activation no other keyring daemon is started for the
    // secrets name; with it, the bus starts one on the first call to the name, as a desktop
    // session's bus does, with the login keyring locked.
    std::string services;
    if (activation_) {
      const fs::path folder = dir_.path() / "services";
      fs::create_directories(folder);
      FILE* s = std::fopen((folder / "org.freedesktop.secrets.service").c_str(), "w");
      ASSERT_NE(s, nullptr);
      std::fprintf(s,
                   "[D-BUS Service]\nName=org.freedesktop.secrets\n"
                   "Exec=%s --start --foreground --components=secrets\n",
                   program_path("gnome-keyring-daemon").c_str());
      std::fclose(s);
      services = "<servicedir>" + folder.string() + "</servicedir>";
    }
    const fs::path config = dir_.path() / "bus.conf";
    FILE* f = std::fopen(config.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f,
                 "<busconfig><type>session</type><listen>unix:dir=%s</listen>%s"
                 "<auth>EXTERNAL</auth><policy context=\"default\">"
                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                 "<allow own=\"*\"/></policy></busconfig>\n",
                 runtime.c_str(), services.c_str());
    std::fclose(f);
    int fd = -1;
    bus_ =
        start({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"},
              "", &fd);
    const std::string address = read_line(fd);
    ::close(fd);
    ASSERT_FALSE(address.empty()) << "no session bus";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    address_ = address;
    start_keyring();
  }

  // --unlock creates the login keyring with the password read from stdin, or unlocks the one
  // there is, as a desktop login does. Without it there is no keyring yet: storing asks for a
  // new keyring's password in a prompt.
  void start_keyring() {
    if (login_keyring_) {
      keyring_ = start({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                       "test-password");
    } else {
      keyring_ = start({"gnome-keyring-daemon", "--foreground", "--components=secrets"}, "");
    }
    // Wait until the service owns its name; libsecret is only asked after that.
    for (int i = 0; i < 200; ++i) {
      if (name_owned(address_, "org.freedesktop.secrets")) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "the Secret Service did not come up";
  }

  // The keyring daemon ends and a new one takes the bus name, with the login keyring unlocked.
  void restart_keyring() {
    ::kill(keyring_, SIGTERM);
    ::waitpid(keyring_, nullptr, 0);
    for (int i = 0; i < 200 && name_owned(address_, "org.freedesktop.secrets"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    start_keyring();
  }

  // Locks the login keyring as the desktop does (screen lock, a keyring applet): through the
  // service's own Lock call, which needs no prompt.
  void lock_login_keyring() {
    GError* error = nullptr;
    GDBusConnection* bus = connect_to(address_, &error);
    ASSERT_NE(bus, nullptr) << error->message;
    const char* login[] = {"/org/freedesktop/secrets/collection/login", nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", login),
        G_VARIANT_TYPE("(aoo)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    ASSERT_NE(reply, nullptr) << error->message;
    GVariant* locked = g_variant_get_child_value(reply, 0);
    EXPECT_EQ(g_variant_n_children(locked), 1u) << "the login keyring is locked";
    g_variant_unref(locked);
    g_variant_unref(reply);
  }

  void TearDown() override {
    // libsecret keeps its connection to this bus; the next test has a bus of its own.
    secret_service_disconnect();
    // A daemon the bus started is the bus's child, not ours: it is ended by its id.
    if (activation_ && !address_.empty()) {
      auto owner = name_owner_pid(address_, "org.freedesktop.secrets");
      if (owner && *owner != keyring_) ::kill(*owner, SIGTERM);
    }
    for (pid_t pid : {keyring_, bus_}) {
      if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
      }
    }
  }

  // The keyring daemon this test started stops, as a crash or an update stops it; the bus
  // starts the next one itself when a call comes (with service activation).
  void stop_keyring() {
    ::kill(keyring_, SIGTERM);
    ::waitpid(keyring_, nullptr, 0);
    keyring_ = -1;
    for (int i = 0; i < 200 && name_owned(address_, "org.freedesktop.secrets"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // A login unlocks the keyring: a daemon given the login password on standard input takes the
  // place of the one the bus started, as the desktop's login does.
  void unlock_login_keyring() {
    keyring_ = start(
        {"gnome-keyring-daemon", "--replace", "--foreground", "--unlock", "--components=secrets"},
        "test-password");
    for (int i = 0; i < 200; ++i) {
      if (login_keyring_locked(address_) == false) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "the login keyring was not unlocked";
  }

  testing::TempDir dir_;
  std::string address_;
  pid_t bus_ = -1;
  pid_t keyring_ = -1;
  bool login_keyring_ = true;
  bool activation_ = false;
};

// The desktop's prompter as the keyring reaches it on the bus, with a person who never answers:
// it takes each prompt and shows nothing.
class SilentPrompter {
 public:
  explicit SilentPrompter(const std::string& address)
      : thread_([this, address] { serve(address); }) {
    std::unique_lock lock(m_);
    up_.wait(lock, [this] { return ready_; });
  }
  ~SilentPrompter() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  bool owned() const { return owned_; }

 private:
  static constexpr const char* kXml =
      "<node><interface name='org.gnome.keyring.internal.Prompter'>"
      "<method name='BeginPrompting'><arg type='o' direction='in'/></method>"
      "<method name='PerformPrompt'><arg type='o' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='a{sv}' direction='in'/><arg type='s' direction='in'/></method>"
      "<method name='StopPrompting'><arg type='o' direction='in'/></method>"
      "</interface></node>";

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant*, GDBusMethodInvocation* invocation, gpointer) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void serve(const std::string& address) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    if (bus != nullptr && node != nullptr) {
      static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(bus, "/org/gnome/keyring/Prompter", node->interfaces[0],
                                        &vtable, nullptr, nullptr, nullptr);
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.gnome.keyring.SystemPrompter", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      if (reply != nullptr) {
        owned_ = true;
        g_variant_unref(reply);
      }
    }
    {
      std::lock_guard lock(m_);
      ready_ = true;
    }
    up_.notify_one();
    g_main_loop_run(loop_);
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (bus != nullptr) g_object_unref(bus);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::mutex m_;
  std::condition_variable up_;
  bool ready_ = false;
  bool owned_ = false;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

// A Secret Service with no keyring yet, whose prompt for a new one nobody answers.
class SecretServiceWithoutKeyring : public SecretServiceSession {
 protected:
  SecretServiceWithoutKeyring() { login_keyring_ = false; }
};

TEST_F(SecretServiceWithoutKeyring, AnUnansweredPromptFailsTheSignInAndStoresNothing) {
  SilentPrompter prompter(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
  ASSERT_TRUE(prompter.owned());
  const fs::path folder = dir_.path() / "home" / ".pelundra" / "secrets";
  CredentialStore store(std::make_unique<Keyring>(std::chrono::seconds(2)),
                        std::make_unique<TokenFile>(folder, ::getuid()),
                        std::make_unique<MarkFile>(folder / "keyring-stale"));
  const auto started = std::chrono::steady_clock::now();
  Status written = store.write("token-of-a");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().find("prompt was dismissed or not answered"), std::string::npos)
      << written.error();
  EXPECT_FALSE(fs::exists(folder / "account-token")) << "the token did not go to the file instead";
  EXPECT_FALSE(store.read().ok() && store.read().value());
}

TEST_F(SecretServiceSession, KeepsOneItemThatAStoreReplacesAndAClearRemoves) {
  Keyring keyring;
  EXPECT_TRUE(keyring.read().ok());
  EXPECT_FALSE(keyring.read().token);
  EXPECT_TRUE(keyring.erase().ok()) << "removing a missing item succeeds";

  ASSERT_TRUE(keyring.write("first").ok());
  ASSERT_TRUE(keyring.write("second").ok());
  EXPECT_EQ(keyring.read().token, "second");
  ASSERT_TRUE(keyring.erase().ok());
  EXPECT_FALSE(keyring.read().token);
}

TEST_F(SecretServiceSession, AFileCopyFromARunWithoutKeyringMovesIntoTheKeyring) {
  const fs::path folder = dir_.path() / "home" / ".pelundra" / "secrets";
  TokenFile left_over(folder, ::getuid());
  ASSERT_TRUE(left_over.write("from-file").ok());

  CredentialStore store(std::make_unique<Keyring>(),
                        std::make_unique<TokenFile>(folder, ::getuid()));
  EXPECT_EQ(store.read().value(), "from-file");
  ASSERT_TRUE(store.write("fresh").ok());
  EXPECT_FALSE(fs::exists(left_over.path())) << "the file copy is gone once the keyring holds it";
  EXPECT_EQ(Keyring().read().token, "fresh");
  ASSERT_TRUE(store.clear().ok());
  EXPECT_FALSE(store.read().value());
}

// Three runs of the application, each with a store of its own as it makes at start-up: the
// first and the last reach the keyring, the middle one has no session bus and so only the file.
TEST_F(SecretServiceSession, TheLastSignInOrSignOutWinsWhicheverStoreTookIt) {
  const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  struct Case {
    const char* name;
    std::optional<std::string> middle;  // the middle run signs in with this, or signs out
  };
  const Case cases[] = {{"signed out without the keyring", std::nullopt},
                        {"signed in as another without the keyring", "token-of-b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(CredentialStore::for_user()->write("token-of-a").ok());
    ASSERT_EQ(Keyring().read().token, "token-of-a");

    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    {
      auto run = CredentialStore::for_user();
      // Only the keyring holds A's token, and it cannot be reached.
      ASSERT_FALSE(run->read().value());
      ASSERT_TRUE(c.middle ? run->write(*c.middle).ok() : run->clear().ok());
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);

    auto last = CredentialStore::for_user();
    EXPECT_EQ(last->read().value(), c.middle);
    EXPECT_FALSE(Keyring().read().token) << "the stale item is removed from the keyring";
    // Read again, and by a later run: the same answer.
    EXPECT_EQ(last->read().value(), c.middle);
    EXPECT_EQ(CredentialStore::for_user()->read().value(), c.middle);
    ASSERT_TRUE(last->clear().ok());
    EXPECT_FALSE(CredentialStore::for_user()->read().value());
  }
}

// Three runs of the application against one keyring: sign in while it is unlocked; sign out
// while it is locked (by the desktop, and no unlock prompt is answered); start again once a
// login has unlocked it.
TEST_F(SecretServiceSession, ASignOutWhileTheKeyringIsLockedNeverLetsTheSessionBack) {
  const fs::path folder = dir_.path() / "home" / ".pelundra" / "secrets";
  ASSERT_TRUE(CredentialStore::for_user()->write("token-of-a").ok());
  ASSERT_EQ(Keyring().read().token, "token-of-a");

  lock_login_keyring();
  {
    CredentialStore run(std::make_unique<Keyring>(std::chrono::seconds(3)),
                        std::make_unique<TokenFile>(folder, ::getuid()),
                        std::make_unique<MarkFile>(folder / "keyring-stale"));
    Status cleared = run.clear();
    EXPECT_FALSE(cleared.ok()) << "a sign-out that left the token in the keyring is not reported "
                                  "as done";
    if (!cleared.ok()) {
      EXPECT_NE(cleared.error().find("locked"), std::string::npos) << cleared.error();
    }
    auto read = run.read();
    EXPECT_FALSE(read.ok() && read.value()) << "the locked token is not used in this run either";
  }

  restart_keyring();
  // A new start of the application: nothing of libsecret's own from the runs before.
  secret_service_disconnect();
  auto last = CredentialStore::for_user();
  auto read = last->read();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_FALSE(read.value()) << "the signed-out session came back: " << *read.value();
  const Outcome left = Keyring().read();
  EXPECT_TRUE(left.ok());
  EXPECT_FALSE(left.token) << "the token is removed from the keyring once it is open";
  EXPECT_FALSE(CredentialStore::for_user()->read().value());
}

// The keyring daemon restarted under a running application: the store's next calls still reach
// the keyring (not the fallback file), on the same store object.
TEST_F(SecretServiceSession, KeepsReachingTheKeyringAfterItsDaemonRestarts) {
  const fs::path folder = dir_.path() / "home" / ".pelundra" / "secrets";
  auto store = CredentialStore::for_user();
  struct Step {
    const char* name;
    std::optional<std::string> sign_in;  // signs in with this, or signs out
  };
  const Step steps[] = {{"sign out", std::nullopt}, {"sign in", "token-of-b"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_TRUE(store->write("token-of-a").ok());
    restart_keyring();
    ASSERT_TRUE(step.sign_in ? store->write(*step.sign_in).ok() : store->clear().ok());
    EXPECT_FALSE(fs::exists(folder / "account-token")) << "the token went to the file";
    EXPECT_FALSE(fs::exists(folder / "keyring-stale")) << "the keyring was missed";
    const Outcome held = Keyring().read();
    ASSERT_TRUE(held.ok()) << held.error.value_or("unavailable");
    EXPECT_EQ(held.token, step.sign_in);
    auto read = store->read();
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), step.sign_in);
  }
}

// A session bus that starts the keyring daemon on demand, as a desktop session's does.
class SecretServiceOnDemand : public SecretServiceSession {
 protected:
  SecretServiceOnDemand() { activation_ = true; }
};

// Sign in; the keyring daemon stops under the running application and the bus starts it again,
// with the login keyring locked, on the next call; sign out then; a login unlocks the keyring;
// the application starts again.
TEST_F(SecretServiceOnDemand, ASignOutAfterTheDaemonRestartedLockedNeverLetsTheSessionBack) {
  const fs::path folder = dir_.path() / "home" / ".pelundra" / "secrets";
  auto running =
      std::make_shared<CredentialStore>(std::make_unique<Keyring>(std::chrono::seconds(3)),
                                        std::make_unique<TokenFile>(folder, ::getuid()),
                                        std::make_unique<MarkFile>(folder / "keyring-stale"));
  ASSERT_TRUE(running->write("token-of-a").ok());
  ASSERT_EQ(Keyring().read().token, "token-of-a");

  stop_keyring();
  Status cleared = running->clear();
  EXPECT_FALSE(cleared.ok()) << "a sign-out that left the token in the keyring is not reported "
                                "as done";
  if (!cleared.ok()) {
    EXPECT_NE(cleared.error().find("locked"), std::string::npos) << cleared.error();
  }
  EXPECT_TRUE(fs::exists(folder / "keyring-stale")) << "the keyring's item is marked as stale";
  auto during = running->read();
  EXPECT_FALSE(during.ok() && during.value()) << "the token is not used in this run either";
  running.reset();

  unlock_login_keyring();
  secret_service_disconnect();
  auto next = CredentialStore::for_user();
  auto read = next->read();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_FALSE(read.value()) << "the signed-out session came back: " << *read.value();
  const Outcome left = Keyring().read();
  ASSERT_TRUE(left.ok()) << left.error.value_or("unavailable");
  EXPECT_FALSE(left.token) << "the token is removed from the keyring once it is open";
  EXPECT_FALSE(fs::exists(folder / "keyring-stale"));
}

TEST(Keyring, WithoutASessionBusItIsUnavailableRatherThanFailing) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  Keyring keyring;
  EXPECT_TRUE(keyring.read().unavailable);
  EXPECT_TRUE(keyring.write("t").unavailable);
  EXPECT_TRUE(keyring.erase().unavailable);
}

}  // namespace
}  // namespace pel::credstore
