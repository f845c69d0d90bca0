/*
 * Runs register_url_scheme against a throwaway home folder and checks the handler file it leaves
 * and the tools it starts. The fixture points PATH at shell scripts that append their name and
 * arguments to a log; a test adjusts the context or plants a file, registers, then compares file
 * and log. The log grows from call to call, so it has to be removed between registrations that are
 * compared separately. One test uses the real desktop tools instead, and two plant scripts that
 * hang, to see a time bound or a quit end them.
 */
#include "desktop/scheme_registration_gtk.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "desktop/desktop_entry.h"
#include "platform/link_target.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Gone, or a zombie that only waits for its parent.
bool ended(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The state letter follows the program name, which stands in parentheses and may hold some
    // itself, hence the search from the right: in "123 (sleep) Z 1" the last ')' is at 10 and the
    // letter at 12. An empty text means the process has no entry any more.
    if (text.empty() || text.substr(text.rfind(')') + 2, 1) == "Z") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A missing file reads as an empty string, which lets the tests compare the log with "" when no
// tool has run.
std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// A temporary home and a private PATH holding only fake database tools
// that log their arguments.
class SchemeRegistration : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("scheme-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "home");
    add_tool("update-desktop-database");
    add_tool("xdg-mime");
    if (const char* path = getenv("PATH")) saved_path = path;
    // With no system folder in PATH, a lookup finds just the fakes. The scripts therefore rely on
    // shell built-ins or spell out paths such as /bin/sleep.
    setenv("PATH", (root / "bin").c_str(), 1);
    context = {"/opt/Lumora App/lumora", std::nullopt, std::nullopt, (root / "home").string(), "Lumora"};
  }
  void TearDown() override {
    setenv("PATH", saved_path.c_str(), 1);
    fs::remove_all(root);
  }
  // The script logs one line per run, its own name and then each argument behind a bar, as in
  // "xdg-mime|default|...". An argument containing spaces stays in one piece, and >> keeps the
  // lines in the order the tools ran.
  void add_tool(const std::string& name) {
    write(root / "bin" / name,
          "#!/bin/sh\n{ printf '%s' \"${0##*/}\"; for a in \"$@\"; do printf '|%s' \"$a\"; done; "
          "printf '\\n'; } >> '" +
              (root / "log").string() + "'\n");
    fs::permissions(root / "bin" / name, fs::perms::owner_all);
  }
  fs::path applications() const { return root / "home/.local/share/applications"; }
  std::string log() const { return read(root / "log"); }
  std::string both_tools(const fs::path& folder) const {
    return "update-desktop-database|" + folder.string() +
           "\nxdg-mime|default|lumora-handler.desktop|x-scheme-handler/lumora\n";
  }

  fs::path root;
  std::string saved_path;
  RegistrationContext context;
};

TEST_F(SchemeRegistration, WritesANewHandlerFileThenRunsBothTools) {
  ASSERT_TRUE(register_url_scheme(context, "lumora"));
  EXPECT_EQ(read(applications() / "lumora-handler.desktop"),
            "[Desktop Entry]\nType=Application\nName=Lumora\nExec=\"/opt/Lumora App/lumora\" %u\n"
            "Terminal=false\nStartupNotify=true\nMimeType=x-scheme-handler/lumora\nNoDisplay=true\n");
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
  // A relative value is passed over and the folder under home is used, so nothing may appear below
  // the working directory either.
  context.xdg_data_home = "relative/data";
  ASSERT_TRUE(register_url_scheme(context, "lumora"));
  EXPECT_TRUE(fs::exists(applications() / "lumora-handler.desktop"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "relative"));
}

TEST_F(SchemeRegistration, LeavesACurrentFileAloneButStillRunsTheTools) {
  const fs::path file = applications() / "lumora-handler.desktop";
  // This entry differs from a fresh one in name and key order and lacks Terminal and NoDisplay,
  // yet its type, MIME type, Exec and StartupNotify already fit, so it counts as current. Exec is
  // built with exec_value and escape_key_file_value to match this context's path.
  const std::string current =
      "[Desktop Entry]\nType=Application\nName=Mine\nStartupNotify=true\nMimeType=x-scheme-handler/lumora;\nExec=" +
      escape_key_file_value(exec_value(context.executable_path)) + "\n";
  write(file, current);
  struct stat before = {};
  stat(file.c_str(), &before);
  ASSERT_TRUE(register_url_scheme(context, "lumora"));
  struct stat after = {};
  stat(file.c_str(), &after);
  EXPECT_EQ(read(file), current);
  // Equal text alone would not reveal an identical copy moved over the file; the inode number
  // tells the two apart.
  EXPECT_EQ(before.st_ino, after.st_ino) << "the file was written again";
  EXPECT_EQ(log(), both_tools(applications()));
}

// The file is ours by name: one that is no desktop entry is replaced whole.
TEST_F(SchemeRegistration, ADamagedFileIsReplacedByANewOne) {
  const fs::path file = applications() / "lumora-handler.desktop";
  // The binary text holds a NUL, so its length of 18 is given; without it the string would end
  // after six characters. The last text does have a desktop entry group, but behind another group,
  // and is replaced like the rest.
  for (const std::string& text :
       {std::string(""),
        std::string("\x7f"
                    "ELF\x02\x01\x00\xff\xfe garbage\n",
                    18),
        std::string("[Other]\nKey=value\n"), std::string("[Other]\nK=v\n[Desktop Entry]\nType=Application\n")}) {
    SCOPED_TRACE(testing::PrintToString(text));
    write(file, text);
    ASSERT_TRUE(register_url_scheme(context, "lumora"));
    EXPECT_EQ(read(file), new_handler_entry("Lumora", exec_value(context.executable_path), "x-scheme-handler/lumora"));
  }
}

TEST_F(SchemeRegistration, UpdatesAnExistingFileInPlace) {
  const fs::path file = applications() / "lumora-handler.desktop";
  write(file, "[Desktop Entry]\nType=Application\nName=Mine\nIcon=x\nMimeType=text/plain;\nExec=/old/lumora %u\n");
  ASSERT_TRUE(register_url_scheme(context, "lumora"));
  // The scheme goes in front of the existing text/plain, Exec changes where it stands and the
  // missing StartupNotify is appended. Name and Icon survive, and Terminal and NoDisplay are not
  // added to a file that already was an entry.
  EXPECT_EQ(read(file),
            "[Desktop Entry]\nType=Application\nName=Mine\nIcon=x\nMimeType=x-scheme-handler/lumora;text/plain;\n"
            "Exec=\"/opt/Lumora App/lumora\" %u\nStartupNotify=true\n");
}

TEST_F(SchemeRegistration, AMissingToolEndsTheRegistration) {
  fs::remove(root / "bin/update-desktop-database");
  EXPECT_FALSE(register_url_scheme(context, "lumora"));
  // The file is written before the tools run, so it exists although the registration reports
  // failure.
  EXPECT_TRUE(fs::exists(applications() / "lumora-handler.desktop"));
  EXPECT_EQ(log(), "") << "xdg-mime ran without the database update";

  add_tool("update-desktop-database");
  fs::remove(root / "bin/xdg-mime");
  EXPECT_FALSE(register_url_scheme(context, "lumora"));
  EXPECT_EQ(log(), "update-desktop-database|" + applications().string() + "\n");
}

TEST_F(SchemeRegistration, FailsWithoutAHomeOrAWritableFolder) {
  context.home = "";
  EXPECT_FALSE(register_url_scheme(context, "lumora"));
  context.home = (root / "home").string();
  // A plain file in the folder's place blocks even a root process, which missing write permission
  // would not stop.
  write(root / "home/.local/share/applications", "a file where the folder should be");
  EXPECT_FALSE(register_url_scheme(context, "lumora"));
  EXPECT_EQ(log(), "");
}

TEST_F(SchemeRegistration, ToolsThatFailStillCountAsRun) {
  // The script does run and exits with 3: the exit status is not held against the registration, in
  // contrast to a tool that cannot be found.
  write(root / "bin/update-desktop-database", "#!/bin/sh\necho udd >> '" + (root / "log").string() + "'\nexit 3\n");
  fs::permissions(root / "bin/update-desktop-database", fs::perms::owner_all);
  ASSERT_TRUE(register_url_scheme(context, "lumora"));
  EXPECT_EQ(log(), "udd\nxdg-mime|default|lumora-handler.desktop|x-scheme-handler/lumora\n");
}

TEST_F(SchemeRegistration, AProgramPathThatIsNotUtf8WritesNoFile) {
  // The plus turns each lambda into a plain function pointer, giving the list one element type.
  // The byte 0xff cannot occur in UTF-8, and 0xe9 would need two continuation bytes where "ra"
  // follows.
  for (auto set : {+[](RegistrationContext& c) { c.executable_path = "/opt/lu\xffmora/lumora"; },
                   +[](RegistrationContext& c) { c.appimage = "/home/u/Lum\xe9ra.AppImage"; }}) {
    set(context);
    EXPECT_FALSE(register_url_scheme(context, "lumora"));
    EXPECT_FALSE(fs::exists(applications() / "lumora-handler.desktop"));
    EXPECT_EQ(log(), "");
  }
}

// The handler file is a link into a dotfiles folder, to our own entry: the
// update goes to the file at the end of the chain, and every link stays a link.
TEST_F(SchemeRegistration, WritesThroughSymbolicLinksToOurEntryAndKeepsThem) {
  const fs::path file = applications() / "lumora-handler.desktop";
  const fs::path dots = root / "home/dots";
  const std::string stale = "[Desktop Entry]\nType=Application\nName=Mine\nMimeType=text/plain;\nExec=/old %u\n";
  struct Case {
    std::string name;
    std::vector<std::pair<fs::path, fs::path>> links;  // link, target text as written
    fs::path final_target;
  } cases[] = {
      {"absolute", {{file, dots / "lumora-handler.desktop"}}, dots / "lumora-handler.desktop"},
      {"relative to the link's folder",
       {{file, "../../../dots/lumora-handler.desktop"}},
       dots / "lumora-handler.desktop"},
      {"a chain, the second link relative to its own folder",
       {{file, dots / "link.desktop"}, {dots / "link.desktop", "real/lumora-handler.desktop"}},
       dots / "real/lumora-handler.desktop"},
  };
  // The relative case climbs three folders, from home/.local/share/applications to home, and then
  // enters dots. In the chain the second link's "real/..." counts from dots, where that link lies,
  // not from the folder of the first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dots);
    fs::remove(file);
    write(c.final_target, stale);
    for (const auto& [link, target] : c.links) {
      fs::create_directories(link.parent_path());
      fs::create_symlink(target, link);
    }
    ASSERT_TRUE(register_url_scheme(context, "lumora"));
    for (const auto& [link, target] : c.links) {
      ASSERT_TRUE(fs::is_symlink(link)) << link;
      EXPECT_EQ(fs::read_symlink(link), target);
    }
    EXPECT_EQ(read(c.final_target),
              "[Desktop Entry]\nType=Application\nName=Mine\nMimeType=x-scheme-handler/lumora;text/plain;\n"
              "Exec=\"/opt/Lumora App/lumora\" %u\nStartupNotify=true\n");
  }
}

// A link to anything but our own entry: its target stays as it was, and a
// file of ours takes the link's place.
TEST_F(SchemeRegistration, ALinkToAnythingElseIsReplacedAndItsTargetKept) {
  const fs::path file = applications() / "lumora-handler.desktop";
  const fs::path dots = root / "home/dots";
  const std::string launcher = "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other %u\n";
  struct Case {
    std::string name;
    fs::path target;                     // the link's text
    std::optional<std::string> content;  // what the target holds; nullopt: nothing there
  } cases[] = {
      {"a note", dots / "notes.txt", std::string("my notes\n")},
      {"another program's launcher", dots / "other.desktop", launcher},
      {"our name but no desktop entry", dots / "lumora-handler.desktop", std::string("not an entry\n")},
      {"a dangling link", dots / "missing.desktop", std::nullopt},
      {"a dangling link with our name", dots / "lumora-handler.desktop", std::nullopt},
      {"a link to itself", "lumora-handler.desktop", std::nullopt},
  };
  const std::string ours = new_handler_entry("Lumora", exec_value(context.executable_path), "x-scheme-handler/lumora");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dots);
    fs::remove(file);
    // Cleared in each round because the tools append and the log is compared with a single
    // registration's lines.
    fs::remove(root / "log");
    if (c.content) write(c.target, *c.content);
    fs::create_directories(applications());
    // The folder must exist before this call, which does not create it. The last case's text names
    // the link's own file name in the same folder, so following it leads back to the link.
    fs::create_symlink(c.target, file);
    ASSERT_TRUE(register_url_scheme(context, "lumora"));
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(read(file), ours);
    if (c.content) {
      EXPECT_EQ(read(c.target), *c.content);
    } else {
      // Writing through a dangling link would create its target; nothing may have appeared in
      // dots.
      EXPECT_FALSE(fs::exists(dots / c.target.filename()));
    }
    EXPECT_EQ(log(), both_tools(applications()));
  }
}

// What the desktop makes of the registration, with the real database tools
// and GLib's reader in a process of its own: a damaged entry, or one without
// a type, is repaired, and the scheme's default is our entry.
TEST_F(SchemeRegistration, TheRealDesktopTakesTheRepairedEntryAsTheHandler) {
  if (!fs::exists("/usr/bin/xdg-mime") || !fs::exists("/usr/bin/update-desktop-database") ||
      !fs::exists("/usr/bin/gio"))
    GTEST_SKIP() << "xdg-utils, desktop-file-utils or gio missing";
  setenv("PATH", "/usr/bin:/bin", 1);
  // GLib refuses an entry whose program does not exist.
  write(root / "real/lumora", "#!/bin/sh\n");
  fs::permissions(root / "real/lumora", fs::perms::owner_all);
  context.executable_path = (root / "real/lumora").string();
  // The context steers the registration, while the variables set below steer the tools it starts;
  // both have to name the same data folder.
  context.xdg_data_home = (root / "data").string();
  const struct {
    const char* name;
    fs::path value;
  } env[] = {
      {"XDG_DATA_HOME", root / "data"}, {"XDG_CONFIG_HOME", root / "config"}, {"XDG_DATA_DIRS", root / "system"}};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const auto& e : env) {
    const char* old = getenv(e.name);
    // The old value is copied before setenv, which may invalidate the pointer from getenv. nullopt
    // marks a variable that was not set, so that it is unset again at the end instead of becoming
    // empty.
    saved.emplace_back(e.name, old ? std::optional<std::string>(old) : std::nullopt);
    fs::create_directories(e.value);
    setenv(e.name, e.value.c_str(), 1);
  }
  const fs::path file = root / "data/applications/lumora-handler.desktop";
  for (const std::string& text :
       {std::string(""),
        std::string("\x7f"
                    "ELF\x02\x01\x00\xff\xfe garbage\n",
                    18),
        std::string("[Other]\nK=v\n"), std::string("[Desktop Entry]\nName=No type\nIcon=mine\n")}) {
    SCOPED_TRACE(testing::PrintToString(text));
    write(file, text);
    // The default chosen in one round would otherwise satisfy the check in the next.
    fs::remove(root / "config/mimeapps.list");
    ASSERT_TRUE(register_url_scheme(context, "lumora"));
    // GLib returns null for an entry without Type=Application or with a program it cannot find, so
    // this checks the repair as well.
    g_autoptr(GDesktopAppInfo) info = g_desktop_app_info_new_from_filename(file.c_str());
    ASSERT_TRUE(info) << read(file);
    const char* const* types = g_app_info_get_supported_types(G_APP_INFO(info));
    EXPECT_TRUE(types && g_strv_contains(types, "x-scheme-handler/lumora")) << read(file);
    g_autofree char* out = nullptr;
    const char* argv[] = {"gio", "mime", "x-scheme-handler/lumora", nullptr};
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                             nullptr, nullptr, nullptr));
    EXPECT_NE(std::string(out).find(": lumora-handler.desktop\n"), std::string::npos) << out;
  }
  for (const auto& [name, value] : saved) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
}

TEST(LinkDestination, ResolvesRelativeTargetsAgainstTheLinksFolder) {
  EXPECT_EQ(link_destination("/a/b/link", "/abs/t"), "/abs/t");
  EXPECT_EQ(link_destination("/a/b/link", "t"), "/a/b/t");
  // The ".." stays in the path: if /a/b is itself a link, striking out "b/.." would lead to a
  // different folder.
  EXPECT_EQ(link_destination("/a/b/link", "../c/t"), "/a/b/../c/t");
  EXPECT_EQ(link_destination("link", "t"), "t");
}

// A database tool that never ends: it is ended, with the program it
// started, once the bound passes, and the next tool still runs.
TEST_F(SchemeRegistration, AHangingToolIsEndedAndTheNextOneRuns) {
  const fs::path pids = root / "pids";
  // The shell starts a sleep, records its own process id and the sleep's, and waits for it, so the
  // tool hangs for ten minutes with a child of its own. It writes nothing to the log.
  write(root / "bin/update-desktop-database",
        "#!/bin/sh\n/bin/sleep 600 &\necho \"$$ $!\" > '" + pids.string() + "'\nwait\n");
  fs::permissions(root / "bin/update-desktop-database", fs::perms::owner_all);
  set_registration_tool_bound_for_tests(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(register_url_scheme(context, "lumora"));
  set_registration_tool_bound_for_tests(kRegistrationToolBound);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_EQ(log(), "xdg-mime|default|lumora-handler.desktop|x-scheme-handler/lumora\n");
  std::ifstream in(pids);
  pid_t tool = 0, child = 0;
  ASSERT_TRUE(in >> tool >> child);
  // Ending just the shell would leave the sleep running, hence both ids.
  for (pid_t pid : {tool, child}) EXPECT_TRUE(ended(pid)) << pid;
}

TEST_F(SchemeRegistration, QuitEndsTheToolsStillRunning) {
  const fs::path pids = root / "pids";
  // The ids go to a temporary name that mv then renames, so once pids exists it holds both numbers
  // and the wait below cannot see half a file.
  write(root / "bin/update-desktop-database", "#!/bin/sh\n/bin/sleep 600 &\necho \"$$ $!\" > '" + pids.string() +
                                                  ".tmp'; /bin/mv '" + pids.string() + ".tmp' '" + pids.string() +
                                                  "'\nwait\n");
  fs::permissions(root / "bin/update-desktop-database", fs::perms::owner_all);
  std::atomic<bool> done{false};
  std::thread registration([&] {
    (void)register_url_scheme(context, "lumora");
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(pids) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Well inside the 30 s bound, so only the quit can end the tool.
  while (!done && std::chrono::steady_clock::now() < deadline) {
    // Repeated until the registration returns, which also covers a tool that starts after an
    // earlier call.
    end_registration_tools();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The thread uses locals of this test by reference and has to finish before they go.
  registration.join();
  ASSERT_TRUE(done);
  std::ifstream in(pids);
  pid_t tool = 0, child = 0;
  ASSERT_TRUE(in >> tool >> child);
  for (pid_t pid : {tool, child}) EXPECT_TRUE(ended(pid)) << pid;
}

}  // namespace
}  // namespace lumora
