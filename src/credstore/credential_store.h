#pragma once
// The credential store behind the pages' three token commands: the keyring when it answers,
// otherwise the private file, chosen so that a token is not lost when the keyring comes and
// goes between runs.
//
//   read:  the keyring first, then the file;
//   write: the keyring when it answers (the file copy is then removed), else the file;
//   clear: both.
//
// Error texts never contain the token.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "credstore/token_store.h"
#include "util/result.h"

namespace pel::credstore {

// A token longer than this is refused; session tokens are far shorter.
inline constexpr std::size_t kMaxTokenBytes = 16 * 1024;

class CredentialStore {
 public:
  // `keyring` may be null (the file alone is used); `file` may not.
  CredentialStore(std::unique_ptr<TokenStore> keyring, std::unique_ptr<TokenStore> file);

  // The application's store: the Secret Service and ~/.pelundra/secrets/account-token. With
  // PELUNDRA_CREDENTIAL_STORE=file in the environment the keyring is not used at all, so tests
  // never touch a real keyring.
  static std::shared_ptr<CredentialStore> for_user();

  Result<std::optional<std::string>> read();
  Status write(std::string_view token);
  Status clear();

 private:
  std::unique_ptr<TokenStore> keyring_;
  std::unique_ptr<TokenStore> file_;
};

// Why a token cannot be stored (empty, a NUL byte, too long), or nullopt when it can.
std::optional<std::string> token_problem(std::string_view token);

}  // namespace pel::credstore
