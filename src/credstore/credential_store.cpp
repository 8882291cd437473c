#include "credstore/credential_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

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

bool MarkFile::present() {
  std::error_code ec;
  const bool there = std::filesystem::exists(std::filesystem::symlink_status(path_, ec));
  return there || (ec && ec != std::errc::no_such_file_or_directory);
}

Status MarkFile::set() {
  std::error_code ec;
  const auto folder = path_.parent_path();
  if (std::filesystem::create_directories(folder, ec)) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  }
  if (ec) return err("could not make " + folder.string() + ": " + ec.message());
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return err("could not write " + path_.string() + ": " + std::strerror(errno));
  // Flushed with its folder entry: a mark lost in a crash would let a stale token back in.
  const bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  if (!flushed) return err("could not write " + path_.string() + ": " + std::strerror(errno));
  return ok();
}

Status MarkFile::remove() {
  std::error_code ec;
  std::filesystem::remove(path_, ec);
  if (ec) return err("could not remove " + path_.string() + ": " + ec.message());
  return ok();
}

CredentialStore::CredentialStore(std::unique_ptr<TokenStore> keyring,
                                 std::unique_ptr<TokenStore> file, std::unique_ptr<StaleMark> mark)
    : keyring_(std::move(keyring)), file_(std::move(file)), mark_(std::move(mark)) {}

Status CredentialStore::keyring_missed() {
  if (!mark_) return ok();
  return mark_->set();
}

bool CredentialStore::settle_stale_keyring() {
  if (!mark_ || !mark_->present()) return true;
  if (!keyring_) return false;
  if (!keyring_->erase().ok()) return false;
  // Once the item is gone the mark has done its work; should it stay, the next call erases an
  // item that is no longer there.
  (void)mark_->remove();
  return true;
}

std::shared_ptr<CredentialStore> CredentialStore::for_user() {
  const char* choice = std::getenv("PELUNDRA_CREDENTIAL_STORE");
  const bool file_only = choice != nullptr && std::strcmp(choice, "file") == 0;
  const auto folder = os::home_folder() / ".pelundra" / "secrets";
  auto file = std::make_unique<TokenFile>(folder, ::getuid());
  return std::make_shared<CredentialStore>(file_only ? nullptr : std::make_unique<Keyring>(),
                                           std::move(file),
                                           std::make_unique<MarkFile>(folder / "keyring-stale"));
}

Result<std::optional<std::string>> CredentialStore::read() {
  std::optional<std::string> keyring_error;
  // A keyring item older than the last sign-in or sign-out is never read: the file holds what
  // came after it.
  if (keyring_ && settle_stale_keyring()) {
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
      if (mark_) {
        if (Status cleared = mark_->remove(); !cleared) return cleared;
      }
      return ok();
    }
    if (!k.unavailable) return as_status(k);
  }
  note_file_fallback(keyring_.get());
  // Marked first: without the mark a later run would read the keyring's older token instead.
  if (Status marked = keyring_missed(); !marked) return marked;
  return as_status(file_->write(token));
}

Status CredentialStore::clear() {
  Status from_keyring = ok();
  bool reached = false;
  if (keyring_) {
    Outcome k = keyring_->erase();
    reached = k.ok();
    if (!k.unavailable) from_keyring = as_status(k);
  }
  // A keyring that could not be emptied may still hold the token: the next run must not read it.
  Status marked = reached ? (mark_ ? mark_->remove() : ok()) : keyring_missed();
  Status from_file = as_status(file_->erase());
  if (!from_keyring) return from_keyring;
  if (!marked) return marked;
  return from_file;
}

}  // namespace pel::credstore
