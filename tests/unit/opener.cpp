/*
 * Checks which launcher programs are tried for a target and how the target reaches them. The
 * LauncherOrder cases inspect the list from launcher_order and start nothing. The OpenUrl cases do
 * start processes: SetUp points PATH at a private folder, fake() puts scripts there that log their
 * arguments, and wait_for_log reads the log back. PATH belongs to the whole process, so TearDown
 * has to restore it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "desktop/opener.h"

namespace lumora {
namespace {

using Args = std::vector<std::string>;

TEST(LauncherOrder, PlainTarget) {
  auto list = launcher_order("https://example.org/", Wsl::No);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].program, "xdg-open");
  EXPECT_EQ(list[0].args, Args{"https://example.org/"});
  EXPECT_EQ(list[1].program, "gio");
  EXPECT_EQ(list[1].args, (Args{"open", "https://example.org/"}));
  EXPECT_EQ(list[2].program, "gnome-open");
  EXPECT_EQ(list[2].args, Args{"https://example.org/"});
  EXPECT_EQ(list[3].program, "kde-open");
  EXPECT_EQ(list[3].args, (Args{"--", "https://example.org/"}));
}

// The first three launchers get the target as a relative path, since "./" keeps the dash from
// coming first. kde-open gets "--", which ends its options, so there the target stays unchanged.
TEST(LauncherOrder, LeadingDashIsNeverAnOption) {
  auto list = launcher_order("-e evil", Wsl::No);
  EXPECT_EQ(list[0].args, Args{"./-e evil"});
  EXPECT_EQ(list[1].args, (Args{"open", "./-e evil"}));
  EXPECT_EQ(list[2].args, Args{"./-e evil"});
  EXPECT_EQ(list[3].args, (Args{"--", "-e evil"}));
}

TEST(LauncherOrder, WslComesFirstAndPassesTheTargetByEnvironment) {
  // WSLENV lists the variables that WSL hands on to Windows programs. The new name goes in front
  // and the user's own entries are kept: "A/p:B" becomes "LUMORA_OPEN_TARGET:A/p:B".
  for (auto [wslenv, expected] : {std::pair{"", "LUMORA_OPEN_TARGET"}, {"A/p:B", "LUMORA_OPEN_TARGET:A/p:B"}}) {
    auto list = launcher_order("https://x.org/'; rm -rf /", Wsl::Yes, wslenv);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].program, "powershell.exe");
    ASSERT_EQ(list[0].args.size(), 4u);
    EXPECT_EQ(list[0].args[0], "-NoProfile");
    EXPECT_EQ(list[0].args[2], "-Command");
    // The target never appears in the script text.
    EXPECT_EQ(list[0].args[3].find("rm -rf"), std::string::npos);
    EXPECT_EQ(list[0].env.at("LUMORA_OPEN_TARGET"), "https://x.org/'; rm -rf /");
    EXPECT_EQ(list[0].env.at("WSLENV"), expected);
    EXPECT_EQ(list[1].program, "xdg-open");
  }
}

TEST(Wsl, DetectedFromTheKernelRelease) {
  EXPECT_TRUE(is_wsl_release("5.15.90.1-microsoft-standard-WSL2\n"));
  EXPECT_TRUE(is_wsl_release("4.4.0-19041-Microsoft\n"));
  EXPECT_FALSE(is_wsl_release("6.1.0-18-amd64\n"));
  EXPECT_FALSE(is_wsl_release(""));
}

// With a private PATH of fake launchers, open_url starts the first one that
// exists and reports the last error when none does.
class OpenUrl : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("opener-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    old_path_ = getenv("PATH");
    // The real launchers can no longer be found. The fake scripts still run, because they name
    // /bin/sh by its full path and echo is built into the shell.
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
  // The launcher may still be running when open_url returns, so this polls for up to 1000 * 10 ms
  // = 10 s. The final newline shows that the line is complete; a timeout gives an empty string.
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

TEST_F(OpenUrl, NoLauncherGivesTheLastError) {
  auto r = open_url("https://example.org/");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace lumora
