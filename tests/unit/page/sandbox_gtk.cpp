// Which runtime folders the web sandbox's D-Bus proxy can use, on real
// files in a temporary folder; the early namespace check, with the real
// bubblewrap.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "page/sandbox_gtk.h"

namespace {

namespace fs = std::filesystem;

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
  ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(lumora::runtime_dir_usable(other.string()));
}

TEST_F(RuntimeDir, AFolderWeCannotWriteIsNotUsable) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  const fs::path locked = root_ / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(lumora::runtime_dir_usable(locked.string()));
  fs::permissions(locked, fs::perms::owner_all);
}

// The early check leaves no child behind, whichever check decides.
void expect_no_child_left() {
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(RuntimeDir, TheEarlyNamespaceCheckIsCollectedWhateverDecides) {
  if (access("/usr/bin/bwrap", X_OK) != 0) GTEST_SKIP() << "bubblewrap is not installed";
  const char* saved = getenv("XDG_RUNTIME_DIR");
  const std::string runtime = saved ? saved : "";
  fs::create_directory(root_ / "run", root_);
  fs::permissions(root_ / "run", fs::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);

  // Started early, collected once the other checks pass.
  lumora::start_sandbox_probe();
  const auto obstacle = lumora::sandbox_obstacle((root_ / "data").string());
  EXPECT_TRUE(obstacle == lumora::SandboxObstacle::None || obstacle == lumora::SandboxObstacle::NoNamespaces)
      << lumora::describe(obstacle);
  expect_no_child_left();

  // Started early, then an earlier check decides.
  lumora::start_sandbox_probe();
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(lumora::sandbox_obstacle((root_ / "data").string()), lumora::SandboxObstacle::NoRuntimeDir);
  expect_no_child_left();

  // Never started: the check runs then.
  setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
  EXPECT_EQ(lumora::sandbox_obstacle((root_ / "data").string()), obstacle);
  expect_no_child_left();

  if (saved)
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
