#pragma once
// One place that keeps the account's session token: what the keyring and the private file both
// answer, so the policy that chooses between them can be tested with either.

#include <optional>
#include <string>
#include <string_view>

namespace pel::credstore {

// The answer of one store. `unavailable` means the store did not answer at all (no session bus,
// no Secret Service on it); `error` means it answered and the operation failed. Neither ever
// holds the token.
struct Outcome {
  bool unavailable = false;
  std::optional<std::string> error;
  std::optional<std::string> token;  // read only: the stored token, nullopt when none is stored

  bool ok() const { return !unavailable && !error; }

  static Outcome done() { return Outcome{}; }
  static Outcome unreachable() { return Outcome{true, std::nullopt, std::nullopt}; }
  static Outcome failure(std::string why) { return Outcome{false, std::move(why), std::nullopt}; }
  static Outcome found(std::optional<std::string> t) {
    return Outcome{false, std::nullopt, std::move(t)};
  }
};

class TokenStore {
 public:
  virtual ~TokenStore() = default;
  virtual Outcome read() = 0;
  // Replaces whatever token is stored.
  virtual Outcome write(std::string_view token) = 0;
  // Removing a token that is not there succeeds.
  virtual Outcome erase() = 0;
};

}  // namespace pel::credstore
