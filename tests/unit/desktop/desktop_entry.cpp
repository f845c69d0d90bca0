/*
 * Covers the desktop entry that registers the program as the handler of a link scheme. A program
 * path is quoted by exec_value and then escaped again as a key file value when new_handler_entry
 * or update_handler_entry builds the text. The update works on text alone and returns an action
 * with the new content, so most cases need no files. Results are read back through GLib, which
 * shows what a desktop would understand and not just what was written. The last test goes further
 * and has GLib launch a real script from such an entry.
 */
#include "desktop/desktop_entry.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace lumora {
namespace {

namespace fs = std::filesystem;
using Action = EntryUpdate::Action;

// Inside the double quotes, the characters '"', '`', '$' and '\' take a backslash, and '%' is
// doubled because a single one starts a field code. %u stays outside the quotes, since field codes
// are not allowed in a quoted argument. This is the first of two layers: /a\b becomes "/a\\b"
// here, and the key file escaping later turns those two backslashes into four.
TEST(DesktopEntry, QuotesTheProgramPathAsOneExecArgument) {
  struct Case {
    std::string path, exec;
  } cases[] = {
      {"/usr/bin/lumora", R"("/usr/bin/lumora" %u)"},      {"/opt/My Apps/lumora", R"("/opt/My Apps/lumora" %u)"},
      {R"(/opt/a"b/lumora)", R"("/opt/a\"b/lumora" %u)"},  {R"(/opt/a\b/lumora)", R"("/opt/a\\b/lumora" %u)"},
      {"/opt/$HOME/lumora", R"("/opt/\$HOME/lumora" %u)"}, {"/opt/`id`/lumora", R"("/opt/\`id\`/lumora" %u)"},
      {"/opt/100%/lumora", R"("/opt/100%%/lumora" %u)"},   {"/opt/é/lumora", R"("/opt/é/lumora" %u)"},
  };
  for (const auto& c : cases) EXPECT_EQ(exec_value(c.path), c.exec) << c.path;
}

// Leading spaces are written as \s because a key file reader skips blanks after the '='. Inner and
// trailing spaces survive as they are, so "  lead and inner " changes only at its front.
TEST(DesktopEntry, EscapesKeyFileValues) {
  struct Case {
    std::string value, stored;
  } cases[] = {
      {"plain", "plain"},
      {R"(a\b)", R"(a\\b)"},
      {"two\nlines\tand\r", R"(two\nlines\tand\r)"},
      {"  lead and inner ", R"(\s\slead and inner )"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_key_file_value(c.value), c.stored) << c.value;
    // GLib's reader gives the value back.
    g_autoptr(GKeyFile) file = g_key_file_new();
    // The value has to fit on one line of the file: a raw newline would end it and leave the rest
    // as a broken line.
    std::string text = "[G]\nK=" + c.stored + "\n";
    ASSERT_TRUE(g_key_file_load_from_data(file, text.c_str(), text.size(), G_KEY_FILE_NONE, nullptr));
    // The string getter undoes the escapes, which makes this a round trip. The value getter would
    // return the stored text unchanged.
    g_autofree char* back = g_key_file_get_string(file, "G", "K", nullptr);
    EXPECT_STREQ(back, c.value.c_str());
  }
}

// The last path component is taken whole, spaces included. A byte that is not valid UTF-8 becomes
// U+FFFD, so the resulting name is valid text even when the path is not.
TEST(DesktopEntry, NamesTheHandlerFileAfterTheExecutable) {
  EXPECT_EQ(handler_file_name("/usr/bin/lumora"), "lumora-handler.desktop");
  EXPECT_EQ(handler_file_name("/opt/x/My App"), "My App-handler.desktop");
  EXPECT_EQ(handler_file_name("/opt/lu\xffmora"), "lu\uFFFDmora-handler.desktop");
}

// An absolute data folder wins, and a relative one is ignored in favour of .local/share under the
// home folder. A slash at the end of the home path is not doubled. With neither an absolute folder
// nor a home there is no answer, so callers must handle nullopt.
TEST(DesktopEntry, FindsTheUserDataFolder) {
  EXPECT_EQ(user_data_folder("/data/home", "/home/u"), "/data/home");
  EXPECT_EQ(user_data_folder("relative/data", "/home/u"), "/home/u/.local/share");
  EXPECT_EQ(user_data_folder("", "/home/u"), "/home/u/.local/share");
  EXPECT_EQ(user_data_folder(std::nullopt, "/home/u/"), "/home/u/.local/share");
  EXPECT_EQ(user_data_folder(std::nullopt, ""), std::nullopt);
  EXPECT_EQ(user_data_folder("rel", ""), std::nullopt);
}

// The whole text is compared, so key order and the final newline count too. The type is written
// just as it was passed, without a closing ';', whereas a rewrite that adds the type to a file
// ends the list with one.
TEST(DesktopEntry, NewFileHasExactlyEightLines) {
  EXPECT_EQ(new_handler_entry("Lumora", exec_value("/usr/bin/lumora"), "x-scheme-handler/lumora"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Lumora\n"
            "Exec=\"/usr/bin/lumora\" %u\n"
            "Terminal=false\n"
            "StartupNotify=true\n"
            "MimeType=x-scheme-handler/lumora\n"
            "NoDisplay=true\n");
  // A backslash is escaped twice: once for the quoted argument, once for the key file.
  auto text = new_handler_entry("Lumora", exec_value(R"(/a\b)"), "x-scheme-handler/lumora");
  EXPECT_NE(text.find(R"(Exec="/a\\\\b" %u)"), std::string::npos) << text;
}

// The four keys that a created or rewritten entry must get right. A key that is absent is held as
// an empty string.
struct Values {
  std::string mime, exec, type, notify;
};

// Failure to parse is an EXPECT because gtest's ASSERT macros return without a value and cannot be
// used in a function that returns one.
Values read_values(const std::string& text) {
  g_autoptr(GKeyFile) file = g_key_file_new();
  EXPECT_TRUE(g_key_file_load_from_data(file, text.c_str(), text.size(), G_KEY_FILE_NONE, nullptr)) << text;
  g_autofree char* mime = g_key_file_get_string(file, "Desktop Entry", "MimeType", nullptr);
  g_autofree char* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  g_autofree char* type = g_key_file_get_string(file, "Desktop Entry", "Type", nullptr);
  g_autofree char* notify = g_key_file_get_string(file, "Desktop Entry", "StartupNotify", nullptr);
  // GLib returns null for a key it cannot find, and a std::string must not be built from null.
  return {mime ? mime : "", exec ? exec : "", type ? type : "", notify ? notify : ""};
}

// Create discards what was there and is chosen when the text does not parse or does not start with
// a Desktop Entry group. Rewrite is for a usable entry in which the type, Exec, Type or
// StartupNotify is missing or differs. Types are compared as whole items, so lumorax does not
// count as lumora. A newly added type goes to the front of the list, but one already listed keeps
// its place.
TEST(DesktopEntry, UpdatesAnExistingHandlerFile) {
  const std::string exec = exec_value(R"(/opt/a b\c/lumora)");
  const std::string mime = "x-scheme-handler/lumora";
  // Escaped as the update itself would store it. The path holds a backslash, so an unescaped line
  // would read back differently and the "current" case would come out as Rewrite.
  const std::string current_exec = "Exec=" + escape_key_file_value(exec) + "\n";
  struct Case {
    std::string name;
    // nullopt means that there is no file, which is distinct from a file without content, though
    // both lead to Create.
    std::optional<std::string> existing;
    Action action;
    std::string mime_after;  // for Create and Rewrite
  } cases[] = {
      {"missing file", std::nullopt, Action::Create, mime},
      {"not a key file", std::string("this is [not an ini\n=\n"), Action::Create, mime},
      {"other MimeType", "[Desktop Entry]\nMimeType=text/plain;\n" + current_exec, Action::Rewrite,
       "x-scheme-handler/lumora;text/plain;"},
      {"no MimeType", "[Desktop Entry]\n" + current_exec, Action::Rewrite, "x-scheme-handler/lumora;"},
      {"a longer scheme is another type", "[Desktop Entry]\nMimeType=x-scheme-handler/lumorax\n" + current_exec,
       Action::Rewrite, "x-scheme-handler/lumora;x-scheme-handler/lumorax;"},
      {"ours, old Exec", "[Desktop Entry]\nMimeType=text/plain;x-scheme-handler/lumora\nExec=/old %u\n",
       Action::Rewrite, "text/plain;x-scheme-handler/lumora"},
      {"ours, no Exec", "[Desktop Entry]\nMimeType=x-scheme-handler/lumora;\n", Action::Rewrite,
       "x-scheme-handler/lumora;"},
      {"current",
       "[Desktop Entry]\nType=Application\nStartupNotify=true\nMimeType=x-scheme-handler/lumora;\n" + current_exec,
       Action::Unchanged, ""},
      {"current but no startup notification",
       "[Desktop Entry]\nType=Application\nMimeType=x-scheme-handler/lumora;\n" + current_exec, Action::Rewrite,
       "x-scheme-handler/lumora;"},
      {"current but startup notification off",
       "[Desktop Entry]\nType=Application\nStartupNotify=false\nMimeType=x-scheme-handler/lumora;\n" + current_exec,
       Action::Rewrite, "x-scheme-handler/lumora;"},
      {"current but no type", "[Desktop Entry]\nMimeType=x-scheme-handler/lumora;\n" + current_exec, Action::Rewrite,
       "x-scheme-handler/lumora;"},
      {"current but another type", "[Desktop Entry]\nType=Link\nMimeType=x-scheme-handler/lumora;\n" + current_exec,
       Action::Rewrite, "x-scheme-handler/lumora;"},
      {"no Desktop Entry section", std::string("[Other]\nMimeType=text/plain\n"), Action::Create, mime},
      {"Desktop Entry not first", "[Other]\nK=v\n[Desktop Entry]\nType=Application\n" + current_exec, Action::Create,
       mime},
      {"empty file", std::string(""), Action::Create, mime},
      {"binary garbage",
       std::string("\x7f"
                   "ELF\x02\x01\x00\xff\xfe\n",
                   10),
       Action::Create, mime},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto update = update_handler_entry(c.existing, "Lumora", exec, mime);
    EXPECT_EQ(update.action, c.action);
    if (c.action == Action::Create) {
      EXPECT_EQ(update.text, new_handler_entry("Lumora", exec, mime));
    }
    // A rewrite keeps foreign content, so its text has no single expected form. The keys are read
    // back instead, and a created entry must pass the same checks.
    if (c.action == Action::Create || c.action == Action::Rewrite) {
      EXPECT_TRUE(is_desktop_entry(update.text));
      auto values = read_values(update.text);
      EXPECT_EQ(values.type, "Application");
      EXPECT_EQ(values.notify, "true");
      EXPECT_EQ(values.mime, c.mime_after);
      // Reading undoes the key file layer only, so the value must equal the quoted argument, not
      // the bare path.
      EXPECT_EQ(values.exec, exec);
    } else {
      // Unchanged carries no text. A caller has to look at the action before writing, or it would
      // empty a file that was already right.
      EXPECT_EQ(update.text, "");
    }
  }
}

// Whether a link's final target is our own entry, to be written through.
TEST(DesktopEntry, OnlyOurOwnEntryIsWrittenThroughALink) {
  // Two conditions must both hold: the target's file name equals ours in full, and its content is
  // a desktop entry. A valid entry under another name is refused, and so is our name on plain
  // text, which keeps a link from leading a write into an unrelated file. A missing Type does not
  // matter, as the second row shows.
  const std::string entry = "[Desktop Entry]\nType=Application\nName=Mine\n";
  struct Case {
    const char* name;
    std::string target;
    std::optional<std::string> content;
    bool follow;
  } cases[] = {
      {"our entry in a dotfiles folder", "/home/u/dots/lumora-handler.desktop", entry, true},
      {"our entry, no type yet", "/home/u/dots/lumora-handler.desktop", std::string("[Desktop Entry]\nName=M\n"), true},
      {"a note", "/home/u/Documents/notes.txt", std::string("notes\n"), false},
      {"another program's launcher", "/usr/share/applications/other.desktop", entry, false},
      {"our name, but text", "/home/u/dots/lumora-handler.desktop", std::string("plain text\n"), false},
      {"our name, empty", "/home/u/dots/lumora-handler.desktop", std::string(""), false},
      {"our name, unreadable or missing", "/home/u/dots/lumora-handler.desktop", std::nullopt, false},
      {"a longer name", "/home/u/dots/xlumora-handler.desktop", entry, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(link_target_is_our_entry("lumora-handler.desktop", c.target, c.content), c.follow) << c.name;
}

// Returns the list as GLib splits it, with escapes undone: "a\;b;c" gives the two items "a;b" and
// "c".
std::vector<std::string> read_mime_list(const std::string& text) {
  g_autoptr(GKeyFile) file = g_key_file_new();
  EXPECT_TRUE(g_key_file_load_from_data(file, text.c_str(), text.size(), G_KEY_FILE_NONE, nullptr)) << text;
  g_autoptr(GError) error = nullptr;
  g_auto(GStrv) list = g_key_file_get_string_list(file, "Desktop Entry", "MimeType", nullptr, &error);
  // The streamed message is evaluated only when the check fails, so error is not dereferenced
  // while it is null.
  EXPECT_EQ(error, nullptr) << "MimeType unreadable: " << error->message << "\n" << text;
  std::vector<std::string> out;
  // The list is null when the read failed and otherwise ends with a null entry, hence both
  // conditions.
  for (auto** item = list; item && *item; ++item) out.emplace_back(*item);
  return out;
}

// Existing files whose MimeType text and GLib's reading of it differ: after
// the update GLib reads a list that holds our type, and the rest is kept.
TEST(DesktopEntry, AwkwardMimeTypeListsComeOutReadableWithOurType) {
  const std::string mime = "x-scheme-handler/lumora";
  // A program that exists: GLib's reader refuses an entry whose Exec does not.
  const std::string exec = exec_value("/bin/sh");
  // Everything but the MimeType line is already current, so that line alone decides the action.
  // The Other group holds a byte that is not UTF-8 and an invalid escape, to show that a rewrite
  // carries foreign values over without interpreting them.
  const std::string tail =
      "Type=Application\nStartupNotify=true\nName=Mine\nIcon=mine\nExec=" + escape_key_file_value(exec) +
      "\n[Other]\nK=\xff\\q\n";
  using List = std::vector<std::string>;
  struct Case {
    std::string name, mime_line;
    Action action;
    // Items as GLib reads them after a rewrite, and left empty for Unchanged. If GLib cannot read
    // the old list, our type replaces it alone. If it can, our type goes in front:
    // "x-scheme-handler/lumora\;text/plain;" is one item that merely contains our type, so it is
    // kept as the second.
    List after;
  } cases[] = {
      {"an escaped ';' hides our type inside one item",
       "MimeType=x-scheme-handler/lumora\\;text/plain;",
       Action::Rewrite,
       {mime, "x-scheme-handler/lumora;text/plain"}},
      {"an escaped ';' joins our type to the item before it",
       "MimeType=text/plain\\;x-scheme-handler/lumora",
       Action::Rewrite,
       {mime, "text/plain;x-scheme-handler/lumora"}},
      {"an escaped ';' before our type", "MimeType=text/plain\\;x;x-scheme-handler/lumora;", Action::Unchanged, {}},
      {"an invalid escape", "MimeType=text/plain;\\q;", Action::Rewrite, {mime}},
      {"an invalid escape beside our type", "MimeType=x-scheme-handler/lumora;\\q;", Action::Rewrite, {mime}},
      {"a byte that is not UTF-8", "MimeType=text/\xffplain;x-scheme-handler/lumora;", Action::Rewrite, {mime}},
      {"a trailing backslash", "MimeType=text/plain\\", Action::Rewrite, {mime}},
      {"escaped characters kept", "MimeType=a\\sb;c\\\\d;", Action::Rewrite, {mime, "a b", "c\\d"}},
      {"an empty item", "MimeType=;x-scheme-handler/lumora;", Action::Unchanged, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string existing = "[Desktop Entry]\n" + c.mime_line + "\n" + tail;
    auto update = update_handler_entry(existing, "Lumora", exec, mime);
    ASSERT_EQ(update.action, c.action) << update.text;
    // Unchanged comes with no text, so there is nothing to read back.
    if (c.action != Action::Rewrite) continue;
    EXPECT_EQ(read_mime_list(update.text), c.after) << update.text;
    g_autoptr(GKeyFile) file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_data(file, update.text.c_str(), update.text.size(), G_KEY_FILE_NONE, nullptr));
    g_autofree char* icon = g_key_file_get_value(file, "Desktop Entry", "Icon", nullptr);
    // Read raw, since the string getter would reject both the stray byte and the invalid escape in
    // this value.
    g_autofree char* other = g_key_file_get_value(file, "Other", "K", nullptr);
    EXPECT_STREQ(icon, "mine");
    EXPECT_STREQ(other, "\xff\\q");
    // The desktop's own reader takes the file as a handler of the scheme.
    g_autoptr(GDesktopAppInfo) info = g_desktop_app_info_new_from_keyfile(file);
    ASSERT_TRUE(info);
    // The array belongs to the app info, so it is not freed here.
    const char* const* types = g_app_info_get_supported_types(G_APP_INFO(info));
    ASSERT_TRUE(types && g_strv_contains(types, mime.c_str()));
  }
}

// The name passed in is for new files: the existing Name stays "Mine". Only the Exec of the main
// group is replaced, so the extra action keeps its old command line.
TEST(DesktopEntry, RewriteKeepsOtherKeysSectionsAndComments) {
  const std::string existing =
      "# made by hand\n"
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Mine\n"
      "Name[pt_BR]=Meu\n"
      "Icon=lumora\n"
      "Exec=/old/lumora %u\n"
      "MimeType=text/plain;\n"
      "\n"
      "[Desktop Action extra]\n"
      "Name=Extra\n"
      "Exec=/old/lumora --extra\n";
  auto update = update_handler_entry(existing, "Lumora", exec_value("/new/lumora"), "x-scheme-handler/lumora");
  ASSERT_EQ(update.action, Action::Rewrite);
  g_autoptr(GKeyFile) file = g_key_file_new();
  // Without the flag that keeps translations, GLib would drop Name[pt_BR] on load unless the test
  // ran in that locale, and the check below would blame the rewrite.
  ASSERT_TRUE(
      g_key_file_load_from_data(file, update.text.c_str(), update.text.size(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr));
  // Values are copied into a std::string before g_autofree releases them. The "(absent)" text
  // keeps a missing key apart from an empty one.
  auto get = [&](const char* group, const char* key) {
    g_autofree char* v = g_key_file_get_value(file, group, key, nullptr);
    return std::string(v ? v : "(absent)");
  };
  EXPECT_EQ(get("Desktop Entry", "Name"), "Mine");
  EXPECT_EQ(get("Desktop Entry", "Name[pt_BR]"), "Meu");
  EXPECT_EQ(get("Desktop Entry", "Icon"), "lumora");
  EXPECT_EQ(get("Desktop Entry", "Exec"), "\"/new/lumora\" %u");
  EXPECT_EQ(get("Desktop Action extra", "Exec"), "/old/lumora --extra");
  // Comments are not keys, so this one is looked for in the text itself.
  EXPECT_NE(update.text.find("# made by hand"), std::string::npos);
}

// The real test of the quoting: GLib's launcher starts the program at an
// awkward path with the URL as its one argument, from a new and from a
// rewritten entry.
TEST(DesktopEntry, TheDesktopLaunchesTheProgramAtAnAwkwardPath) {
  // No session bus for the launcher to announce itself on.
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", TRUE);
  // The process id keeps test processes that run at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("entry-" + std::to_string(getpid()));
  // No '%': GLib checks the Exec path before it expands "%%", so no form of
  // a percent sign in the path loads there.
  fs::path odd = dir / R"(a b"c\d$e`f)";
  fs::create_directories(odd);
  fs::path program = odd / "lumora";
  fs::path out = dir / "argv";
  {
    // The inner block closes the stream before the launch. Otherwise part of the script might
    // still be in the buffer, and Linux can refuse to execute a file that is open for writing.
    std::ofstream script(program);
    // Writes its own path and then each argument on a line of its own, so a wrongly split argument
    // shows up as an extra line. The output goes to a temporary name and is then renamed, which
    // means that the file is complete as soon as it exists.
    script << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << out.string() << ".tmp' && mv '" << out.string()
           << ".tmp' '" << out.string() << "'\n";
  }
  fs::permissions(program, fs::perms::owner_all);
  const std::string exec = exec_value(program.string());
  const std::string mime = "x-scheme-handler/lumora";
  std::string rewritten =
      update_handler_entry("[Desktop Entry]\nType=Application\nName=L\nExec=/old\n", "Lumora", exec, mime).text;
  for (const std::string& text : {new_handler_entry("Lumora", exec, mime), rewritten}) {
    // The result of the first round would otherwise satisfy the wait of the second at once.
    fs::remove(out);
    g_autoptr(GKeyFile) file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_data(file, text.c_str(), text.size(), G_KEY_FILE_NONE, nullptr)) << text;
    g_autoptr(GDesktopAppInfo) info = g_desktop_app_info_new_from_keyfile(file);
    ASSERT_TRUE(info) << text;
    // A single list node on the stack is a complete list of one, so there is nothing to free.
    GList uris{const_cast<char*>("lumora://auth?code=AbC123"), nullptr, nullptr};
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(g_app_info_launch_uris(G_APP_INFO(info), &uris, nullptr, &error)) << error->message;
    // The launch returns without waiting for the script to finish, so its output is polled for. If
    // the time runs out, the file cannot be opened, the text read is empty and the comparison
    // fails instead of hanging.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(out);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), program.string() + "\nlumora://auth?code=AbC123\n") << text;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace lumora
