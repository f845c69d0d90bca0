#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "desktop/opener_gtk.h"

namespace lumora {
namespace {

// With a private PATH of fake launchers, open_url starts the first one that
// exists and reports the last error when none does.
class OpenUrl : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("opener-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    old_path_ = getenv("PATH");
    setenv("PATH", dir_.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  void fake(const std::string& name) {
    auto path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\necho \"" << name << " $*\" >> " << (dir_ / "log").string() << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  std::string wait_for_log() {
    for (int i = 0; i < 1000; ++i) {
      std::ifstream in(dir_ / "log");
      std::string text((std::istreambuf_iterator<char>(in)), {});
      if (!text.empty() && text.back() == '\n') return text;
      usleep(10000);
    }
    return {};
  }
  std::filesystem::path dir_;
  std::string old_path_;
};

TEST_F(OpenUrl, UsesTheFirstLauncherPresent) {
  fake("gio");
  fake("kde-open");
  ASSERT_TRUE(open_url("https://example.org/a?b=c").ok());
  EXPECT_EQ(wait_for_log(), "gio open https://example.org/a?b=c\n");
}

// Found on PATH but not startable: the interpreter its first line names is
// missing, or is a file nobody may run (execve fails with EACCES even for root).
TEST_F(OpenUrl, ALauncherThatCannotStartGivesTheSystemError) {
  const auto not_runnable = dir_ / "not-runnable";
  std::ofstream(not_runnable) << "plain text\n";
  std::filesystem::permissions(not_runnable, std::filesystem::perms::owner_read);
  const struct {
    std::string interpreter, error;
  } cases[] = {
      {not_runnable.string(), "Permission denied (os error 13)"},
      {(dir_ / "absent-interpreter").string(), "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const auto kde_open = dir_ / "kde-open";
    std::ofstream(kde_open) << "#!" << c.interpreter << "\n";
    std::filesystem::permissions(kde_open, std::filesystem::perms::owner_all);
    auto r = open_url("https://example.org/");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error) << c.interpreter;
  }
}

TEST_F(OpenUrl, NoLauncherGivesTheLastError) {
  auto r = open_url("https://example.org/");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace lumora
