/*
 * Builds and repairs the text of a handler desktop entry; it reads and writes no file itself. An
 * Exec value passes through two layers: exec_value quotes the path for the launcher, and the
 * key-file escaping is added on top when the value is stored. update_handler_entry takes the
 * file's present bytes, loads them through GLib and answers with a fresh text, an edited text or
 * no change. Callers pass exec quoted but not key-file escaped, since both the comparison and the
 * storing count on that form.
 */
#include "desktop/desktop_entry.h"

#include <glib.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace lumora {

std::string quote_exec_argument(std::string_view path) {
  std::string out = "\"";
  for (char c : path) {
    // The path /opt/a$b%1 comes out as "/opt/a\$b%%1", quotes included. Stored in a key file, its
    // backslash is doubled once more by escape_key_file_value.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    // Launchers expand field codes before unquoting, even inside quotes.
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

// The field code is added after the quoting: inside quote_exec_argument its '%' would be doubled
// and the launcher would pass a literal %u instead of the URL.
std::string exec_value(std::string_view program_path) { return quote_exec_argument(program_path) + " %u"; }

std::string escape_key_file_value(std::string_view value) {
  std::string out;
  bool leading = true;
  for (char c : value) {
    // Only the run of spaces at the very start is escaped, because a key-file reader strips blanks
    // there. Two spaces followed by "a b" become "\s\sa b"; the inner space stays plain.
    if (c != ' ') leading = false;
    switch (c) {
      case ' ': out += leading ? "\\s" : " "; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

// A path without a slash is used whole, and one ending in a slash gives just "-handler.desktop".
std::string handler_file_name(std::string_view executable_path) {
  auto slash = executable_path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? executable_path : executable_path.substr(slash + 1);
  // The length is passed because a string_view need not end in a NUL. GLib returns a new string,
  // which g_autofree releases after the copy below.
  g_autofree char* valid = g_utf8_make_valid(base.data(), gssize(base.size()));
  return std::string(valid) + "-handler.desktop";
}

std::string scheme_mime_type(std::string_view scheme) { return "x-scheme-handler/" + std::string(scheme); }

std::optional<std::string> user_data_folder(std::optional<std::string_view> xdg_data_home, std::string_view home) {
  // A relative or empty XDG_DATA_HOME counts as unset and falls through to the home folder.
  if (xdg_data_home && xdg_data_home->starts_with('/')) return std::string(*xdg_data_home);
  if (home.empty()) return std::nullopt;
  std::string folder(home);
  // Keeps exactly one slash at the join when home ends in one: "/" gives "/.local/share" and
  // "/home/u" gives "/home/u/.local/share".
  if (!folder.ends_with('/')) folder += '/';
  return folder + ".local/share";
}

// exec must already carry its quoting, as exec_value returns it; only the key-file escaping is
// added here. A literal ';' in mime_type would be read back as a list separator.
std::string new_handler_entry(std::string_view product_name, std::string_view exec, std::string_view mime_type) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         escape_key_file_value(product_name) +
         "\n"
         "Exec=" +
         escape_key_file_value(exec) +
         "\n"
         "Terminal=false\n"
         "StartupNotify=true\n"
         "MimeType=" +
         escape_key_file_value(mime_type) +
         "\n"
         "NoDisplay=true\n";
}

namespace {

// The MimeType list as GLib reads it (unescaped, split at unescaped ';');
// empty when GLib cannot read it (a bad escape, bytes that are not UTF-8),
// since no GLib-based desktop sees any type in it then.
std::vector<std::string> mime_list(GKeyFile* file, const char* group) {
  std::vector<std::string> list;
  g_autoptr(GError) error = nullptr;
  g_auto(GStrv) items = g_key_file_get_string_list(file, group, "MimeType", nullptr, &error);
  // A missing key is an ordinary case and stays quiet; other errors are logged, because the caller
  // then replaces the list and its old types are lost.
  if (error && !g_error_matches(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_KEY_NOT_FOUND))
    g_debug("the handler file's MimeType cannot be read, so it is replaced: %s", error->message);
  // items is null after an error, so the loop does not run and the list stays empty.
  for (auto** item = items; item && *item; ++item) list.emplace_back(*item);
  return list;
}

}  // namespace

namespace {

constexpr const char* kGroup = "Desktop Entry";

// Loaded as GLib's desktop reader would load it; nullptr when that reader
// would refuse it for its shape.
GKeyFile* load_desktop_entry(std::string_view text) {
  g_autoptr(GKeyFile) file = g_key_file_new();
  // Comments and translations are kept so that g_key_file_to_data can write them back in a
  // rewrite; without the flags, editing one key would drop them.
  if (!g_key_file_load_from_data(file, text.data(), text.size(),
                                 GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS), nullptr))
    return nullptr;
  // An empty text, or one with comments alone, parses without error but has no first group, so it
  // is refused here.
  g_autofree char* start = g_key_file_get_start_group(file);
  if (!start || std::string_view(start) != kGroup) return nullptr;
  // Empties the autoptr so that it does not free the file on return; the caller now owns it.
  return std::exchange(file, nullptr);
}

}  // namespace

bool is_desktop_entry(std::string_view text) {
  g_autoptr(GKeyFile) file = load_desktop_entry(text);
  return file != nullptr;
}

bool link_target_is_our_entry(std::string_view handler_name, std::string_view target,
                              const std::optional<std::string>& content) {
  // The name must match exactly and the content must parse. Either alone is not enough: a foreign
  // entry has another name, and a file of our name may hold something else.
  auto slash = target.rfind('/');
  std::string_view name = slash == std::string_view::npos ? target : target.substr(slash + 1);
  return name == handler_name && content && is_desktop_entry(*content);
}

// product_name matters only for a new file. In an existing entry Name is neither compared nor
// changed, so an edited name survives.
EntryUpdate update_handler_entry(const std::optional<std::string>& existing, std::string_view product_name,
                                 std::string_view exec, std::string_view mime_type) {
  using Action = EntryUpdate::Action;
  EntryUpdate create{Action::Create, new_handler_entry(product_name, exec, mime_type)};
  if (!existing) return create;
  g_autoptr(GKeyFile) file = load_desktop_entry(*existing);
  if (!file) return create;
  constexpr const char* group = kGroup;

  bool changed = false;
  std::vector<std::string> list = mime_list(file, group);
  if (std::find(list.begin(), list.end(), mime_type) == list.end()) {
    // The type goes to the front and the others keep their order: "text/html;" becomes
    // "x-scheme-handler/foo;text/html;".
    list.insert(list.begin(), std::string(mime_type));
    std::vector<const char*> items;
    items.reserve(list.size());
    // These pointers borrow from list, which must not change until GLib has taken the values.
    for (const auto& item : list) items.push_back(item.c_str());
    g_key_file_set_string_list(file, group, "MimeType", items.data(), items.size());
    changed = true;
  }
  // Compared unescaped: the file holds the key-file form of the value.
  g_autofree char* old_exec = g_key_file_get_string(file, group, "Exec", nullptr);
  // old_exec is null when the key is absent or its value cannot be unescaped; both lead to a fresh
  // value.
  if (!old_exec || exec != old_exec) {
    // GLib needs a NUL-terminated string, which a string_view does not promise.
    // g_key_file_set_string escapes the value itself, so escape_key_file_value here would escape
    // it twice.
    std::string value(exec);
    g_key_file_set_string(file, group, "Exec", value.c_str());
    changed = true;
  }
  // Without it the desktop's reader refuses the entry and no link opens.
  g_autofree char* type = g_key_file_get_string(file, group, "Type", nullptr);
  if (!type || std::string_view(type) != "Application") {
    g_key_file_set_string(file, group, "Type", "Application");
    changed = true;
  }
  // Without it GLib gives the launch no activation token, so a link the
  // desktop opens cannot bring the window forward.
  g_autofree char* notify = g_key_file_get_string(file, group, "StartupNotify", nullptr);
  if (!notify || std::string_view(notify) != "true") {
    g_key_file_set_string(file, group, "StartupNotify", "true");
    changed = true;
  }
  // Nothing is serialised when all the checked keys were current, so an up-to-date file need not
  // be written again.
  if (!changed) return {Action::Unchanged, {}};
  gsize length = 0;
  g_autofree char* text = g_key_file_to_data(file, &length, nullptr);
  return {Action::Rewrite, std::string(text, length)};
}

}  // namespace lumora
