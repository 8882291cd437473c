#pragma once
// The account token as one item of the user's Secret Service keyring (libsecret), found by a
// fixed schema and fixed attributes: the pages can reach this one item and no other.
//
// Every call blocks on D-Bus (and may wait for an unlock prompt), so it runs on the blocking
// pool, never on the GTK main thread.
//
// A locked item is not a missing one: a read or a removal that meets a locked item asks the
// keyring to unlock it (the desktop's prompt), and fails when it stays locked, so that nobody
// takes "nothing found" or "nothing removed" for an empty keyring.
//
// The connection to the Secret Service is the store's own and is kept between calls. A call on
// a kept connection that fails (the keyring daemon was restarted and the connection still names
// the old one) is made once more on a new connection.

#include <chrono>
#include <memory>

#include "credstore/token_store.h"

namespace pel::credstore {

class Keyring final : public TokenStore {
 public:
  // A prompt of the keyring's own (unlock, or a new keyring's password) that is not answered
  // within `bound` is dismissed and the call fails, so a sign-in never waits on it for good.
  explicit Keyring(std::chrono::milliseconds bound = std::chrono::minutes(2));
  ~Keyring() override;
  Keyring(const Keyring&) = delete;
  Keyring& operator=(const Keyring&) = delete;

  Outcome read() override;
  Outcome write(std::string_view token) override;
  Outcome erase() override;

 private:
  struct Connection;
  // Runs one operation on the kept connection, or on a new one when that fails.
  template <typename Op>
  Outcome call(Op op);

  std::chrono::milliseconds bound_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace pel::credstore
