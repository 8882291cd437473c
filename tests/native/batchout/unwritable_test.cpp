// Output folders that cannot take a file, made for real: a small tmpfs filled to the last byte,
// and one mounted read-only (a mode without write bits does not stop root, which CI runs as).

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "batchout/batch_commands.h"
#include "testfs/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace pel::batchout;

// A tmpfs of `size` mounted at `at` for the test's length. Where mounting is not allowed (not
// root) the test is skipped, saying why; on CI, which runs as root, that is a failure.
class Tmpfs {
 public:
  Tmpfs(const fs::path& at, const char* size) : at_(at) {
    fs::create_directories(at);
    const std::string options = std::string("size=") + size;
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_ = std::strerror(errno);
    }
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  bool read_only() {
    return ::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_;
};

#define REQUIRE_MOUNTED(t)                                                          \
  do {                                                                              \
    if (!(t).mounted()) {                                                           \
      if (std::getenv("CI")) FAIL() << "cannot mount a tmpfs on CI: " << (t).why(); \
      GTEST_SKIP() << "cannot mount a tmpfs here: " << (t).why();                   \
    }                                                                               \
  } while (0)

// Fills the file system holding `dir` with one file, to the last byte it takes.
fs::path fill(const fs::path& dir) {
  const fs::path filler = dir / "filler";
  std::ofstream out(filler, std::ios::binary);
  const std::string block(4096, 'x');
  while (out.write(block.data(), block.size())) {
  }
  return filler;
}

std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(UnwritableFolder, AFullDiskIsSaidBeforeAndAtTheWriteAndLeavesNothing) {
  pel::testing::TempDir home;
  const fs::path root = home.path() / "Pelundra";
  Tmpfs disk(root, "256k");
  REQUIRE_MOUNTED(disk);
  const fs::path dir = root / "Pelundra.es";
  ASSERT_TRUE(create_batch_folder(home.path(), "Pelundra.es").ok());
  const fs::path filler = fill(dir);

  const std::string full = "the disk is full: " + dir.string();
  auto checked = create_batch_folder(home.path(), "Pelundra.es");
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(), full);
  WrittenFiles written;
  auto wrote = write_batch_file(home.path(), {"Pelundra.es", "a.es.txt", "text", {}}, written);
  ASSERT_FALSE(wrote.ok());
  EXPECT_EQ(wrote.error(), full);
  EXPECT_EQ(entries(dir), 1u);  // the filler alone: no check file, no temporary file

  fs::remove(filler);
  EXPECT_EQ(create_batch_folder(home.path(), "Pelundra.es").value(), dir.string());
  EXPECT_TRUE(write_batch_file(home.path(), {"Pelundra.es", "a.es.txt", "text", {}}, written).ok());
  EXPECT_EQ(entries(dir), 1u);
}

// A disk with room for the small check file but not for the translation: the write itself is
// what finds it full.
TEST(UnwritableFolder, AFileLargerThanTheRoomLeftIsToldAsAFullDisk) {
  pel::testing::TempDir home;
  const fs::path root = home.path() / "Pelundra";
  Tmpfs disk(root, "512k");
  REQUIRE_MOUNTED(disk);
  const fs::path dir = root / "Pelundra.es";
  ASSERT_TRUE(create_batch_folder(home.path(), "Pelundra.es").ok());
  const fs::path filler = fill(dir);
  fs::resize_file(filler, fs::file_size(filler) - 192 * 1024);
  ASSERT_TRUE(create_batch_folder(home.path(), "Pelundra.es").ok());

  WrittenFiles written;
  const std::string large(1024 * 1024, 'x');
  auto wrote = write_batch_file(home.path(), {"Pelundra.es", "a.es.txt", large, {}}, written);
  ASSERT_FALSE(wrote.ok());
  EXPECT_EQ(wrote.error(), "the disk is full: " + dir.string());
  EXPECT_EQ(entries(dir), 1u);  // the filler alone: no temporary file
}

TEST(UnwritableFolder, AReadOnlyFolderIsSaidWhetherOrNotItIsThereYet) {
  pel::testing::TempDir home;
  const fs::path root = home.path() / "Pelundra";
  Tmpfs disk(root, "256k");
  REQUIRE_MOUNTED(disk);
  ASSERT_TRUE(create_batch_folder(home.path(), "there").ok());
  ASSERT_TRUE(disk.read_only());
  for (const char* folder : {"there", "new"}) {
    SCOPED_TRACE(folder);
    auto checked = create_batch_folder(home.path(), folder);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), "not writable: " + (root / folder).string());
    WrittenFiles written;
    auto wrote = write_batch_file(home.path(), {folder, "a.es.txt", "text", {}}, written);
    ASSERT_FALSE(wrote.ok());
    EXPECT_EQ(wrote.error(), "not writable: " + (root / folder).string());
  }
}

}  // namespace
