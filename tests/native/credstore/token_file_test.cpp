#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>

#include "credstore/credential_store.h"
#include "credstore/token_file.h"
#include "testfs/temp_dir.h"

namespace pel::credstore {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(TokenFile, WritesAPrivateFileInAPrivateFolderAndReplacesItWhole) {
  TempDir dir;
  const fs::path folder = dir.path() / ".pelundra" / "secrets";
  TokenFile file(folder, ::getuid());

  EXPECT_TRUE(file.read().ok());
  EXPECT_FALSE(file.read().token) << "nothing stored yet";
  EXPECT_TRUE(file.erase().ok()) << "removing a missing token succeeds";

  // A loose umask must not leak into either mode.
  const mode_t old_umask = ::umask(0);
  ASSERT_TRUE(file.write("first-token").ok());
  ::umask(old_umask);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(file.path()), 0600u);
  EXPECT_EQ(file.read().token, "first-token");

  ASSERT_TRUE(file.write("second").ok());
  EXPECT_EQ(file.read().token, "second");
  EXPECT_FALSE(fs::exists(fs::path(file.path()).concat(".part")));

  ASSERT_TRUE(file.erase().ok());
  EXPECT_FALSE(fs::exists(file.path()));
  EXPECT_FALSE(file.read().token);
}

TEST(TokenFile, RefusesToReadAFileOthersCouldHaveWrittenOrRead) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& token, const fs::path& elsewhere);
    bool foreign_owner = false;
  };
  const Case cases[] = {
      {"symbolic link to a private file",
       [](const fs::path& token, const fs::path& elsewhere) {
         write_file(elsewhere, "planted");
         fs::permissions(elsewhere, fs::perms::owner_read | fs::perms::owner_write);
         fs::create_symlink(elsewhere, token);
       }},
      {"readable by everyone",
       [](const fs::path& token, const fs::path&) {
         write_file(token, "leaked");
         ::chmod(token.c_str(), 0644);
       }},
      {"writable by the group",
       [](const fs::path& token, const fs::path&) {
         write_file(token, "planted");
         ::chmod(token.c_str(), 0620);
       }},
      {"a folder", [](const fs::path& token, const fs::path&) { fs::create_directories(token); }},
      {"a named pipe",
       [](const fs::path& token, const fs::path&) { ASSERT_EQ(::mkfifo(token.c_str(), 0600), 0); }},
      {"owned by another user",
       [](const fs::path& token, const fs::path&) {
         write_file(token, "planted");
         ::chmod(token.c_str(), 0600);
       },
       true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path folder = dir.path() / "secrets";
    fs::create_directories(folder);
    TokenFile file(folder, c.foreign_owner ? ::getuid() + 1 : ::getuid());
    c.prepare(file.path(), dir.path() / "elsewhere");
    Outcome o = file.read();
    EXPECT_TRUE(o.error) << c.name;
    EXPECT_FALSE(o.token) << c.name;
  }
}

TEST(TokenFile, AWriteNeverFollowsALinkLeftAtItsTemporaryName) {
  TempDir dir;
  const fs::path folder = dir.path() / "secrets";
  fs::create_directories(folder);
  const fs::path victim = dir.path() / "victim";
  write_file(victim, "keep me");
  TokenFile file(folder, ::getuid());
  fs::create_symlink(victim, fs::path(file.path()).concat(".part"));

  ASSERT_TRUE(file.write("token").ok());
  EXPECT_EQ(read_file(victim), "keep me");
  EXPECT_EQ(file.read().token, "token");
  EXPECT_EQ(mode_of(file.path()), 0600u);
}

TEST(TokenFile, RefusesAFileLargerThanATokenMayBe) {
  struct Case {
    const char* name;
    off_t size;
    bool read;
  };
  const Case cases[] = {
      {"exactly the cap", static_cast<off_t>(kMaxTokenBytes), true},
      {"one byte over", static_cast<off_t>(kMaxTokenBytes) + 1, false},
      {"256 MiB", off_t{256} << 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path folder = dir.path() / "secrets";
    fs::create_directories(folder);
    TokenFile file(folder, ::getuid());
    // Real bytes up to the cap, the rest a hole: the read must not depend on what it holds.
    write_file(file.path(), std::string(std::min<off_t>(c.size, kMaxTokenBytes), 't'));
    ASSERT_EQ(::truncate(file.path().c_str(), c.size), 0);
    ASSERT_EQ(::chmod(file.path().c_str(), 0600), 0);
    Outcome o = file.read();
    if (c.read) {
      EXPECT_TRUE(o.ok()) << o.error.value_or("");
      EXPECT_EQ(o.token, std::string(kMaxTokenBytes, 't'));
    } else {
      EXPECT_EQ(o.error, "the token file is larger than 16384 bytes; it was not read");
      EXPECT_FALSE(o.token);
    }
  }
}

TEST(TokenFile, RefusesASecretsFolderThatIsALinkOrAnotherUsersWithoutTouchingIt) {
  struct Case {
    const char* name;
    bool link;
    bool foreign_owner;
    std::string error;
  };
  const Case cases[] = {
      {"a link to a folder", true, false, "the secrets folder is a symbolic link; it was not used"},
      {"another user's folder", false, true,
       "the secrets folder belongs to another user; it was not used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path target = dir.path() / "shared";
    write_file(target / "account-token", "planted");
    ASSERT_EQ(::chmod((target / "account-token").c_str(), 0600), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
    const fs::path folder = dir.path() / ".pelundra" / "secrets";
    fs::create_directories(folder.parent_path());
    if (c.link) {
      fs::create_directory_symlink(target, folder);
    } else {
      fs::rename(target, folder);
    }
    const fs::path seen = c.link ? target : folder;
    TokenFile file(folder, c.foreign_owner ? ::getuid() + 1 : ::getuid());

    Outcome read = file.read();
    EXPECT_EQ(read.error, c.error);
    EXPECT_FALSE(read.token);
    EXPECT_EQ(file.write("mine").error, c.error);
    EXPECT_EQ(file.erase().error, c.error);

    EXPECT_EQ(mode_of(seen), 0755u);
    EXPECT_EQ(read_file(seen / "account-token"), "planted");
    EXPECT_EQ(std::distance(fs::directory_iterator(seen), fs::directory_iterator()), 1);
    if (c.link) {
      EXPECT_TRUE(fs::is_symlink(folder));
    }
  }

  // A link that points nowhere is not made into a folder either.
  TempDir dir;
  const fs::path folder = dir.path() / "secrets";
  fs::create_directory_symlink(dir.path() / "nowhere", folder);
  TokenFile file(folder, ::getuid());
  EXPECT_EQ(file.write("mine").error, "the secrets folder is a symbolic link; it was not used");
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
}

}  // namespace
}  // namespace pel::credstore
