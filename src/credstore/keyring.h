#pragma once
// The account token as one item of the user's Secret Service keyring (libsecret), found by a
// fixed schema and fixed attributes: the pages can reach this one item and no other.
//
// Every call blocks on D-Bus (and may wait for an unlock prompt), so it runs on the blocking
// pool, never on the GTK main thread.

#include "credstore/token_store.h"

namespace pel::credstore {

class Keyring final : public TokenStore {
 public:
  Outcome read() override;
  Outcome write(std::string_view token) override;
  Outcome erase() override;
};

}  // namespace pel::credstore
