// Which runtime folders the web sandbox's D-Bus proxy can use, on real
// files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "sandbox.h"

namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own. mkdtemp fills in the X's in place, so the template
// has to be a writable array, and root_ takes the finished name.
class RuntimeDir : public testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/lumora-sandbox-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root_ = templ;
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(RuntimeDir, OnlyAnAbsoluteFolderOfOursIsUsable) {
  fs::create_directory(root_ / "run");
  // The unnamed stream closes at the end of the statement, so the file is on disk before the
  // checks.
  std::ofstream(root_ / "file") << "x";
  fs::create_symlink(root_ / "run", root_ / "link");

  EXPECT_TRUE(lumora::runtime_dir_usable((root_ / "run").string()));
  EXPECT_TRUE(lumora::runtime_dir_usable((root_ / "link").string()));  // the folder it names counts
  EXPECT_FALSE(lumora::runtime_dir_usable(std::nullopt));
  EXPECT_FALSE(lumora::runtime_dir_usable(""));
  EXPECT_FALSE(lumora::runtime_dir_usable("run"));  // relative, even where it would resolve
  EXPECT_FALSE(lumora::runtime_dir_usable((root_ / "missing").string()));
  EXPECT_FALSE(lumora::runtime_dir_usable((root_ / "file").string()));
}

TEST_F(RuntimeDir, AFolderOfAnotherUserIsNotUsable) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder away needs root";
  const fs::path other = root_ / "other";
  fs::create_directory(other);
  // Root could still write here, so the refusal has to come from the owner, 65534, differing from
  // the user running the test.
  ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(lumora::runtime_dir_usable(other.string()));
}

TEST_F(RuntimeDir, AFolderWeCannotWriteIsNotUsable) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  const fs::path locked = root_ / "locked";
  fs::create_directory(locked);
  // The folder can still be listed and entered; only the write permission is gone, so that alone
  // decides the result.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(lumora::runtime_dir_usable(locked.string()));
  fs::permissions(locked, fs::perms::owner_all);
}

}  // namespace
