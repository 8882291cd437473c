#pragma once
// The credential store behind the pages' three token commands: the keyring when it answers,
// otherwise the private file, chosen so that a token is not lost when the keyring comes and
// goes between runs.
//
//   read:  the keyring first, then the file;
//   write: the keyring when it answers (the file copy is then removed), else the file;
//   clear: both.
//
// A write or a clear that cannot reach the keyring leaves a mark: the keyring's item may then be
// older than the last sign-in or sign-out. The next call that reaches the keyring removes that
// item before anything else, so the last sign-in or sign-out wins whichever store took it.
//
// Error texts never contain the token.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "credstore/token_store.h"
#include "util/result.h"

namespace pel::credstore {

// A token longer than this is refused; session tokens are far shorter.
inline constexpr std::size_t kMaxTokenBytes = 16 * 1024;

// The mark that the keyring's item is stale.
class StaleMark {
 public:
  virtual ~StaleMark() = default;
  // True also when it cannot be told: a keyring item of unknown age is not trusted.
  virtual bool present() = 0;
  virtual Status set() = 0;
  virtual Status remove() = 0;
};

// The mark as an empty file (not a secret), in a folder made readable by its owner only.
class MarkFile final : public StaleMark {
 public:
  explicit MarkFile(std::filesystem::path path) : path_(std::move(path)) {}
  bool present() override;
  Status set() override;
  Status remove() override;

 private:
  std::filesystem::path path_;
};

class CredentialStore {
 public:
  // `keyring` may be null (the file alone is used); `file` may not; without a `mark` nothing
  // records that the keyring was missed.
  CredentialStore(std::unique_ptr<TokenStore> keyring, std::unique_ptr<TokenStore> file,
                  std::unique_ptr<StaleMark> mark = nullptr);

  // The application's store: the Secret Service and ~/.pelundra/secrets/account-token. With
  // PELUNDRA_CREDENTIAL_STORE=file in the environment the keyring is not used at all, so tests
  // never touch a real keyring.
  static std::shared_ptr<CredentialStore> for_user();

  Result<std::optional<std::string>> read();
  Status write(std::string_view token);
  Status clear();

 private:
  // A write or clear that missed the keyring: marks it stale (before the file changes).
  Status keyring_missed();
  // Removes a stale keyring item when the keyring answers; false when it is still stale.
  bool settle_stale_keyring();

  std::unique_ptr<TokenStore> keyring_;
  std::unique_ptr<TokenStore> file_;
  std::unique_ptr<StaleMark> mark_;
};

// Why a token cannot be stored (empty, a NUL byte, too long), or nullopt when it can.
std::optional<std::string> token_problem(std::string_view token);

}  // namespace pel::credstore
