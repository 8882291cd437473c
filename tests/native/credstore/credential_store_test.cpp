/*
 * Tests how CredentialStore chooses between a keyring and a fallback file, using in-memory fakes.
 * MemoryStore answers read, write and erase as unreachable, as a set failure, or as success, and
 * appends "<name> <op>" to an optional shared log. make_stores hands two fakes to a store but
 * keeps raw pointers, so tests can change their state after ownership has moved. MemoryMark stands
 * in for the stale mark. The tests cover fallback, moving the token into the keyring, refused
 * tokens, a store with no keyring, and the mark being set and later cleared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "credstore/credential_store.h"

namespace pel::credstore {
namespace {

// A store in memory whose reachability and failures the test sets.
struct MemoryStore final : TokenStore {
  bool unavailable = false;
  std::optional<std::string> fail;  // every operation fails with this text
  std::optional<std::string> token;
  std::vector<std::string>* log = nullptr;
  std::string name;

  // Every call is logged, even one that then fails. Unreachable is checked before a set failure,
  // so an unavailable store never reports the failure text.
  Outcome answer(const char* op) {
    if (log) log->push_back(name + " " + op);
    if (unavailable) return Outcome::unreachable();
    if (fail) return Outcome::failure(*fail);
    return Outcome{};
  }
  Outcome read() override {
    Outcome o = answer("read");
    // The token is copied only on success, so a failed read carries no token.
    if (o.ok()) o.token = token;
    return o;
  }
  Outcome write(std::string_view t) override {
    Outcome o = answer("write");
    if (o.ok()) token = std::string(t);
    return o;
  }
  Outcome erase() override {
    Outcome o = answer("erase");
    if (o.ok()) token.reset();
    return o;
  }
};

struct Stores {
  MemoryStore* keyring;
  MemoryStore* file;
  CredentialStore store;
};

std::unique_ptr<Stores> make_stores(std::vector<std::string>* log) {
  auto k = std::make_unique<MemoryStore>();
  auto f = std::make_unique<MemoryStore>();
  k->name = "keyring";
  f->name = "file";
  // The chained assignment gives both fakes the same log, so the log keeps their call order; a
  // null log turns logging off.
  k->log = f->log = log;
  // The raw pointers are taken before the moves below, because k and f are null once moved into
  // the store.
  MemoryStore* kp = k.get();
  MemoryStore* fp = f.get();
  return std::unique_ptr<Stores>(new Stores{kp, fp, CredentialStore(std::move(k), std::move(f))});
}

TEST(CredentialStore, UsesTheKeyringWhenItAnswersAndTheFileOtherwise) {
  std::vector<std::string> log;
  auto s = make_stores(&log);

  // No keyring: the token goes to the file and is read back from there.
  s->keyring->unavailable = true;
  ASSERT_TRUE(s->store.write("t1").ok());
  EXPECT_EQ(s->file->token, "t1");
  EXPECT_EQ(s->store.read().value(), "t1");

  // The keyring is back: the file copy is still found, and the next write moves the token
  // into the keyring and removes the file copy.
  s->keyring->unavailable = false;
  // The keyring answers but holds nothing, so the store falls back to the copy in the file.
  EXPECT_EQ(s->store.read().value(), "t1");
  ASSERT_TRUE(s->store.write("t2").ok());
  EXPECT_EQ(s->keyring->token, "t2");
  EXPECT_FALSE(s->file->token);
  EXPECT_EQ(s->store.read().value(), "t2");

  // Clearing reaches both, even when a copy sits in each.
  s->file->token = "stale";
  log.clear();
  ASSERT_TRUE(s->store.clear().ok());
  // The keyring is erased before the file.
  EXPECT_EQ(log, (std::vector<std::string>{"keyring erase", "file erase"}));
  EXPECT_FALSE(s->store.read().value());
}

TEST(CredentialStore, AKeyringThatAnswersWithAFailureIsNotBypassedOnWrite) {
  auto s = make_stores(nullptr);
  // The keyring is reachable but answers with a failure. This differs from unavailable, which
  // would send the write to the file.
  s->keyring->fail = "keyring: the collection is locked";
  Status w = s->store.write("secret-token");
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), "keyring: the collection is locked");
  EXPECT_FALSE(s->file->token) << "a locked keyring does not push the token into a file";

  // Reading still finds a file copy; without one the keyring's failure is the answer.
  EXPECT_EQ(s->store.read().error(), "keyring: the collection is locked");
  // Once the file has a copy, the read returns it despite the keyring's failure.
  s->file->token = "from-file";
  EXPECT_EQ(s->store.read().value(), "from-file");
}

TEST(CredentialStore, RefusesTokensTheKeyringCannotHoldWithoutEchoingThem) {
  const std::string too_long(kMaxTokenBytes + 1, 'x');
  // The explicit length of 7 keeps the embedded NUL. Built from the literal alone, the string
  // would stop at "abc".
  const std::string with_nul("abc\0def", 7);
  for (const std::string& token : {std::string(), with_nul, too_long}) {
    auto s = make_stores(nullptr);
    Status w = s->store.write(token);
    ASSERT_FALSE(w.ok()) << token.size();
    // The error text must not echo any part of the token, whether the "abc" of the NUL case or the
    // run of x's of the long case.
    EXPECT_EQ(w.error().find("abc"), std::string::npos);
    EXPECT_EQ(w.error().find("xxx"), std::string::npos);
    EXPECT_FALSE(s->keyring->token);
    EXPECT_FALSE(s->file->token);
  }
  auto s = make_stores(nullptr);
  // Exactly kMaxTokenBytes is accepted, so the limit is inclusive.
  EXPECT_TRUE(s->store.write(std::string(kMaxTokenBytes, 'x')).ok());
}

TEST(CredentialStore, WithoutAKeyringOnlyTheFileIsUsed) {
  auto file = std::make_unique<MemoryStore>();
  MemoryStore* f = file.get();
  // A null keyring leaves the file as the only store, used directly.
  CredentialStore store(nullptr, std::move(file));
  ASSERT_TRUE(store.write("t").ok());
  EXPECT_EQ(f->token, "t");
  EXPECT_EQ(store.read().value(), "t");
  ASSERT_TRUE(store.clear().ok());
  EXPECT_FALSE(f->token);
}

struct MemoryMark final : StaleMark {
  bool set_ = false;
  // When refuse is true, set() fails and leaves set_ unchanged.
  bool refuse = false;  // setting it fails
  bool present() override { return set_; }
  Status set() override {
    if (refuse) return err("could not write the mark");
    set_ = true;
    return ok();
  }
  Status remove() override {
    set_ = false;
    return ok();
  }
};

// What a keyring that was missed leaves behind, and what the next call that reaches it does.
TEST(CredentialStore, AMissedKeyringIsMarkedAndItsItemRemovedOnceItAnswers) {
  struct Case {
    const char* name;
    bool refuse_mark;
    std::optional<std::string> missed_write;  // else a clear
    std::optional<std::string> fail;          // the keyring answers with this failure instead
    std::optional<std::string> then_read;
  };
  // Each case first writes "old" with the keyring reachable, misses the keyring, then lets it
  // answer again and checks what a read returns.
  const Case cases[] = {
      {"a clear without the keyring", false, std::nullopt, std::nullopt, std::nullopt},
      {"a write without the keyring", false, "new", std::nullopt, "new"},
      {"a clear the locked keyring refused", false, std::nullopt, "keyring: locked", std::nullopt},
      {"a mark that cannot be written keeps the file as it was", true, "new", std::nullopt, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto k = std::make_unique<MemoryStore>();
    auto f = std::make_unique<MemoryStore>();
    auto m = std::make_unique<MemoryMark>();
    MemoryStore* keyring = k.get();
    MemoryStore* file = f.get();
    MemoryMark* mark = m.get();
    CredentialStore store(std::move(k), std::move(f), std::move(m));
    ASSERT_TRUE(store.write("old").ok());
    // A write that reached the keyring leaves no mark.
    EXPECT_FALSE(mark->set_);

    mark->refuse = c.refuse_mark;
    // A set failure means the keyring answered and refused; otherwise it is unreachable.
    if (c.fail) {
      keyring->fail = c.fail;
    } else {
      keyring->unavailable = true;
    }
    const Status missed = c.missed_write ? store.write(*c.missed_write) : store.clear();
    // The missed call succeeds only when the keyring was unreachable and the mark was written. The
    // locked case fails, and so does the refused-mark case.
    EXPECT_EQ(missed.ok(), !c.refuse_mark && !c.fail);
    // The mark is set even in the locked case, where the keyring answered with a failure.
    EXPECT_EQ(mark->set_, !c.refuse_mark);
    if (c.refuse_mark) {
      // A refused mark means the new token is kept out of the file. The keyring still holds "old",
      // so the recovery steps below are skipped.
      EXPECT_FALSE(file->token) << "nothing went into the file";
      continue;
    }

    keyring->unavailable = false;
    keyring->fail.reset();
    // The first call that reaches the keyring clears its item and the mark. Here "new" comes from
    // the file, while the clears leave nothing.
    EXPECT_EQ(store.read().value(), c.then_read);
    EXPECT_FALSE(keyring->token) << "the keyring's older token is gone";
    EXPECT_FALSE(mark->set_);
  }
}

}  // namespace
}  // namespace pel::credstore
