#pragma once
// The account token as one item of the user's Secret Service keyring (libsecret), found by a
// fixed schema and fixed attributes: the pages can reach this one item and no other.
//
// Every call blocks on D-Bus (and may wait for an unlock prompt), so it runs on the blocking
// pool, never on the GTK main thread.

#include <chrono>

#include "credstore/token_store.h"

namespace pel::credstore {

class Keyring final : public TokenStore {
 public:
  // A prompt of the keyring's own (unlock, or a new keyring's password) that is not answered
  // within `bound` is dismissed and the call fails, so a sign-in never waits on it for good.
  explicit Keyring(std::chrono::milliseconds bound = std::chrono::minutes(2)) : bound_(bound) {}

  Outcome read() override;
  Outcome write(std::string_view token) override;
  Outcome erase() override;

 private:
  std::chrono::milliseconds bound_;
};

}  // namespace pel::credstore
