/*
 * Runs register_url_scheme against a temporary home and checks both the desktop file it leaves and
 * the tools it starts. The fixture replaces PATH with a folder of shell scripts that append their
 * name and arguments to one shared log, so the log shows which tools ran and in what order. Each
 * test changes the context, the desktop file or the scripts, registers the scheme lumora, then
 * reads the results back. PATH belongs to the whole process, so it is saved before the change and
 * put back afterwards.
 */
#include "desktop/scheme_registration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/desktop_entry.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as empty text. The tests count on this when they expect an
// empty log, since the log doesn't exist until a tool has run.
std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes the parent folders first and replaces whatever the file held.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// A temporary home and a private PATH holding only fake database tools
// that log their arguments.
class SchemeRegistration : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time apart; the removal
    // below clears what an earlier process with the same id may have left.
    root = fs::temp_directory_path() / ("scheme-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "home");
    add_tool("update-desktop-database");
    add_tool("xdg-mime");
    // Copied into a string because the pointer from getenv may no longer hold the old value after
    // setenv.
    if (const char* path = getenv("PATH")) saved_path = path;
    setenv("PATH", (root / "bin").c_str(), 1);
    // The space in the executable's path makes quoting visible in the Exec line. The two empty
    // optionals leave the data home and the AppImage path unset, so the plain executable and the
    // home folder are used.
    context = {"/opt/Lumora App/lumora", std::nullopt, std::nullopt, (root / "home").string(), "Lumora"};
  }
  void TearDown() override {
    setenv("PATH", saved_path.c_str(), 1);
    fs::remove_all(root);
  }
  void add_tool(const std::string& name) {
    write(root / "bin" / name, "#!/bin/sh\n{ printf '%s' \"${0##*/}\"; for a in \"$@\"; do printf '|%s' \"$a\"; done; "
                               "printf '\\n'; } >> '" + (root / "log").string() + "'\n");
    fs::permissions(root / "bin" / name, fs::perms::owner_all);
  }
  fs::path applications() const { return root / "home/.local/share/applications"; }
  std::string log() const { return read(root / "log"); }
  std::string both_tools(const fs::path& folder) const {
    // The database tool gets the whole folder, while xdg-mime gets just the file's name.
    return "update-desktop-database|" + folder.string() + "\nxdg-mime|default|lumora-handler.desktop|x-scheme-handler/lumora\n";
  }

  fs::path root;
  std::string saved_path;
  RegistrationContext context;
};

TEST_F(SchemeRegistration, WritesANewHandlerFileThenRunsBothTools) {
  ASSERT_TRUE(register_url_scheme(context, "lumora"));
  EXPECT_EQ(read(applications() / "lumora-handler.desktop"),
            "[Desktop Entry]\nType=Application\nName=Lumora\nExec=\"/opt/Lumora App/lumora\" %u\n"
            "Terminal=false\nMimeType=x-scheme-handler/lumora\nNoDisplay=true\n");
  EXPECT_EQ(log(), both_tools(applications()));
}

TEST_F(SchemeRegistration, WritesTheAppImagePathWhenThereIsOne) {
  context.appimage = "/home/u/Lumora.AppImage";
  ASSERT_TRUE(register_url_scheme(context, "lumora"));
  EXPECT_NE(read(applications() / "lumora-handler.desktop").find("Exec=\"/home/u/Lumora.AppImage\" %u\n"),
            std::string::npos);
}

TEST_F(SchemeRegistration, UsesOnlyAnAbsoluteDataHome) {
  context.xdg_data_home = (root / "data").string();
  ASSERT_TRUE(register_url_scheme(context, "lumora"));
  EXPECT_TRUE(fs::exists(root / "data/applications/lumora-handler.desktop"));
  EXPECT_EQ(log(), both_tools(root / "data/applications"));

  fs::remove(root / "log");
  context.xdg_data_home = "relative/data";
  ASSERT_TRUE(register_url_scheme(context, "lumora"));
  // A relative data home is ignored as if unset: the file goes under the home folder, and the next
  // check shows that nothing was made below the working folder.
  EXPECT_TRUE(fs::exists(applications() / "lumora-handler.desktop"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "relative"));
}

TEST_F(SchemeRegistration, LeavesACurrentOrForeignFileAloneButStillRunsTheTools) {
  const fs::path file = applications() / "lumora-handler.desktop";
  // This entry counts as current although its name differs and its type list ends with a
  // semicolon. Exec is built with the same helpers the program offers, so the test doesn't repeat
  // their quoting rules. The other text has no Desktop Entry group, which makes it foreign.
  const std::string current = "[Desktop Entry]\nName=Mine\nMimeType=x-scheme-handler/lumora;\nExec=" +
                              escape_key_file_value(exec_value(context.executable_path)) + "\n";
  for (const std::string& text : {current, std::string("[Other]\nKey=value\n")}) {
    SCOPED_TRACE(text);
    write(file, text);
    struct stat before {};
    stat(file.c_str(), &before);
    // Each pass must see only its own log lines. Removing a log that isn't there yet is no error.
    fs::remove(root / "log");
    ASSERT_TRUE(register_url_scheme(context, "lumora"));
    struct stat after {};
    stat(file.c_str(), &after);
    EXPECT_EQ(read(file), text);
    // Renaming a new file over the old one would change the inode even with identical bytes, which
    // comparing the text can't show.
    EXPECT_EQ(before.st_ino, after.st_ino) << "the file was written again";
    EXPECT_EQ(log(), both_tools(applications()));
  }
}

TEST_F(SchemeRegistration, UpdatesAnExistingFileInPlace) {
  const fs::path file = applications() / "lumora-handler.desktop";
  write(file, "[Desktop Entry]\nName=Mine\nIcon=x\nMimeType=text/plain;\nExec=/old/lumora %u\n");
  ASSERT_TRUE(register_url_scheme(context, "lumora"));
  // The scheme goes in front of text/plain and the old Exec value is replaced; the name, the icon
  // and the order of the lines stay.
  EXPECT_EQ(read(file),
            "[Desktop Entry]\nName=Mine\nIcon=x\nMimeType=x-scheme-handler/lumora;text/plain;\n"
            "Exec=\"/opt/Lumora App/lumora\" %u\n");
}

TEST_F(SchemeRegistration, AMissingToolEndsTheRegistration) {
  fs::remove(root / "bin/update-desktop-database");
  EXPECT_FALSE(register_url_scheme(context, "lumora"));
  // The desktop file is written before any tool is started, so it remains even though the
  // registration reports failure.
  EXPECT_TRUE(fs::exists(applications() / "lumora-handler.desktop"));
  EXPECT_EQ(log(), "") << "xdg-mime ran without the database update";

  add_tool("update-desktop-database");
  fs::remove(root / "bin/xdg-mime");
  EXPECT_FALSE(register_url_scheme(context, "lumora"));
  // One line only: the first call logged nothing, and this one ran the database tool before it
  // found xdg-mime gone.
  EXPECT_EQ(log(), "update-desktop-database|" + applications().string() + "\n");
}

TEST_F(SchemeRegistration, FailsWithoutAHomeOrAWritableFolder) {
  context.home = "";
  EXPECT_FALSE(register_url_scheme(context, "lumora"));
  context.home = (root / "home").string();
  // A regular file now sits at the path of the applications folder, so the desktop file has
  // nowhere to go. No tool may run in that case, nor without a home.
  write(root / "home/.local/share/applications", "a file where the folder should be");
  EXPECT_FALSE(register_url_scheme(context, "lumora"));
  EXPECT_EQ(log(), "");
}

TEST_F(SchemeRegistration, ToolsThatFailStillCountAsRun) {
  // Only a tool that can't be started ends the registration. An exit status of 3 is ignored, and
  // xdg-mime still runs after it.
  write(root / "bin/update-desktop-database", "#!/bin/sh\necho udd >> '" + (root / "log").string() + "'\nexit 3\n");
  fs::permissions(root / "bin/update-desktop-database", fs::perms::owner_all);
  ASSERT_TRUE(register_url_scheme(context, "lumora"));
  EXPECT_EQ(log(), "udd\nxdg-mime|default|lumora-handler.desktop|x-scheme-handler/lumora\n");
}

}  // namespace
}  // namespace lumora
