// The text of the handler desktop entry that makes the program the
// desktop's handler of a URL scheme. Pure functions over plain strings.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// path as one quoted argument of an Exec line: inside double quotes, '"',
// '`', '$' and '\' get a backslash; '%' is doubled so it is not read as a
// field code.
std::string quote_exec_argument(std::string_view path);

// The Exec value: the quoted program path followed by " %u".
std::string exec_value(std::string_view program_path);

// A string value as a key file stores it: '\' becomes "\\", line breaks and
// tabs their escapes, a leading space "\s".
std::string escape_key_file_value(std::string_view value);

// "<executable file name>-handler.desktop"; invalid UTF-8 becomes U+FFFD.
std::string handler_file_name(std::string_view executable_path);

// "x-scheme-handler/<scheme>".
std::string scheme_mime_type(std::string_view scheme);

// The user's data folder: XDG_DATA_HOME when absolute, else .local/share
// in the home folder; nullopt without a usable home.
std::optional<std::string> user_data_folder(std::optional<std::string_view> xdg_data_home, std::string_view home);

// The complete text of a new handler file (seven lines).
std::string new_handler_entry(std::string_view product_name, std::string_view exec, std::string_view mime_type);

// What to do with the handler file, given what it holds now.
struct EntryUpdate {
  enum class Action {
    Create,     // unreadable or not a key file: write a new file
    Rewrite,    // write text back
    Unchanged,  // MimeType and Exec are current
    Untouched,  // a key file without a "Desktop Entry" section
  };
  Action action;
  std::string text;  // the file's new content for Create and Rewrite
};

// existing: the file's bytes, or nullopt when it cannot be read.
EntryUpdate update_handler_entry(const std::optional<std::string>& existing, std::string_view product_name,
                                 std::string_view exec, std::string_view mime_type);

}  // namespace lumora
