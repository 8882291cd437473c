#pragma once
// The fallback store when no Secret Service answers: one file readable by its owner only.
//
// The folder is made 0700 and the file 0600; a write goes to a fresh temporary file (never
// following a link, never reusing an existing file) that is flushed and renamed over the token
// file. A read refuses a link, anything but a regular file, a file owned by another user, a
// file that the group or others may read or write and one larger than a token may be. A secrets
// folder that is a link or belongs to another user is refused by every operation, and neither it
// nor what it points at is changed. This protects the token by file permissions only; anyone
// who can act as the user can read it.

#include <sys/types.h>
#include <filesystem>

#include "credstore/token_store.h"

namespace pel::credstore {

class TokenFile final : public TokenStore {
 public:
  // `folder` is ~/.pelundra/secrets in the application; `owner` is the user the file must
  // belong to (getuid() in the application).
  TokenFile(std::filesystem::path folder, uid_t owner);

  Outcome read() override;
  Outcome write(std::string_view token) override;
  Outcome erase() override;

  std::filesystem::path path() const { return folder_ / "account-token"; }

 private:
  std::filesystem::path folder_;
  uid_t owner_;
};

}  // namespace pel::credstore
