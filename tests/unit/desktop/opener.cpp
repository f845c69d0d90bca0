/*
 * Checks what is decided before and after a launcher program is started: which programs to try, in
 * what order and with what arguments, how a failed start is worded, and whether the system is WSL.
 * The launcher list is only built and inspected here, and nothing is run.
 */
#include "desktop/opener.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cerrno>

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

// The first three launchers get "./" in front of such a target. kde-open gets it unchanged,
// because the "--" before it already ends the options.
TEST(LauncherOrder, LeadingDashIsNeverAnOption) {
  auto list = launcher_order("-e evil", Wsl::No);
  EXPECT_EQ(list[0].args, Args{"./-e evil"});
  EXPECT_EQ(list[1].args, (Args{"open", "./-e evil"}));
  EXPECT_EQ(list[2].args, Args{"./-e evil"});
  EXPECT_EQ(list[3].args, (Args{"--", "-e evil"}));
}

// WSLENV names the variables that WSL passes on to Windows programs, so the target's variable must
// be listed there. It is put before what the user already had, joined by ':', so "A/p:B" becomes
// "LUMORA_OPEN_TARGET:A/p:B".
TEST(LauncherOrder, WslComesFirstAndPassesTheTargetByEnvironment) {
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

TEST(LaunchError, NamesTheSystemErrorWithItsNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
}

// GLib reports its own codes, which are mapped back to the errno they stand for. The fork and
// general failures do not identify one, so they give nullopt.
TEST(LaunchError, RecoversTheErrnoBehindEachExecFailure) {
  const struct {
    int code;
    std::optional<int> number;
  } cases[] = {
      {G_SPAWN_ERROR_ACCES, EACCES},      {G_SPAWN_ERROR_NOENT, ENOENT},
      {G_SPAWN_ERROR_NOEXEC, ENOEXEC},    {G_SPAWN_ERROR_PERM, EPERM},
      {G_SPAWN_ERROR_TXTBUSY, ETXTBSY},   {G_SPAWN_ERROR_ISDIR, EISDIR},
      {G_SPAWN_ERROR_LIBBAD, ELIBBAD},    {G_SPAWN_ERROR_NAMETOOLONG, ENAMETOOLONG},
      {G_SPAWN_ERROR_FORK, std::nullopt}, {G_SPAWN_ERROR_FAILED, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(spawn_error_number(c.code), c.number) << c.code;
}

// The vendor's name occurs in both lower and upper case, and the text may still end in a newline.
TEST(Wsl, DetectedFromTheKernelRelease) {
  EXPECT_TRUE(is_wsl_release("5.15.90.1-microsoft-standard-WSL2\n"));
  EXPECT_TRUE(is_wsl_release("4.4.0-19041-Microsoft\n"));
  EXPECT_FALSE(is_wsl_release("6.1.0-18-amd64\n"));
  EXPECT_FALSE(is_wsl_release(""));
}

}  // namespace
}  // namespace lumora
