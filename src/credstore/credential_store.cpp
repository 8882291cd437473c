#include "credstore/credential_store.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "credstore/keyring.h"
#include "credstore/token_file.h"
#include "os/user_dirs.h"

namespace pel::credstore {
namespace {

// Said once per process, on standard error: the user should know the token is protected by file
// permissions only.
void note_file_fallback(const TokenStore* keyring) {
  static std::atomic<bool> said{false};
  if (said.exchange(true)) return;
  std::fprintf(stderr, "%s\n",
               keyring != nullptr
                   ? "pelundra: no keyring answers; the account token is kept in "
                     "~/.pelundra/secrets, protected by file permissions only"
                   : "pelundra: the account token is kept in ~/.pelundra/secrets, protected by "
                     "file permissions only");
}

Status as_status(const Outcome& o) {
  if (o.error) return err(*o.error);
  return ok();
}

}  // namespace

std::optional<std::string> token_problem(std::string_view token) {
  if (token.empty()) return "the token is empty";
  if (token.find('\0') != std::string_view::npos) return "the token holds a NUL character";
  if (token.size() > kMaxTokenBytes) {
    return "the token is longer than " + std::to_string(kMaxTokenBytes) + " bytes";
  }
  return std::nullopt;
}

CredentialStore::CredentialStore(std::unique_ptr<TokenStore> keyring,
                                 std::unique_ptr<TokenStore> file)
    : keyring_(std::move(keyring)), file_(std::move(file)) {}

std::shared_ptr<CredentialStore> CredentialStore::for_user() {
  const char* choice = std::getenv("PELUNDRA_CREDENTIAL_STORE");
  const bool file_only = choice != nullptr && std::strcmp(choice, "file") == 0;
  auto file = std::make_unique<TokenFile>(os::home_folder() / ".pelundra" / "secrets", ::getuid());
  return std::make_shared<CredentialStore>(file_only ? nullptr : std::make_unique<Keyring>(),
                                           std::move(file));
}

Result<std::optional<std::string>> CredentialStore::read() {
  std::optional<std::string> keyring_error;
  if (keyring_) {
    Outcome k = keyring_->read();
    if (k.ok() && k.token) return k.token;
    keyring_error = k.error;
  }
  // A token written while no keyring answered is still found once one does.
  Outcome f = file_->read();
  if (f.error) {
    std::fprintf(stderr, "pelundra: %s\n", f.error->c_str());
    return err(*f.error);
  }
  if (f.token) return f.token;
  if (keyring_error) return err(*keyring_error);
  return std::optional<std::string>{};
}

Status CredentialStore::write(std::string_view token) {
  if (auto problem = token_problem(token)) return err(*problem);
  if (keyring_) {
    Outcome k = keyring_->write(token);
    if (k.ok()) {
      // The keyring now holds it; an older file copy must not outlive a later sign-out there.
      file_->erase();
      return ok();
    }
    if (!k.unavailable) return as_status(k);
  }
  note_file_fallback(keyring_.get());
  return as_status(file_->write(token));
}

Status CredentialStore::clear() {
  Status from_keyring = ok();
  if (keyring_) {
    Outcome k = keyring_->erase();
    from_keyring = as_status(k);
  }
  Status from_file = as_status(file_->erase());
  if (!from_keyring) return from_keyring;
  return from_file;
}

}  // namespace pel::credstore
