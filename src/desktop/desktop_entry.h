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

// The complete text of a new handler file (eight lines).
std::string new_handler_entry(std::string_view product_name, std::string_view exec, std::string_view mime_type);

// Whether text is a desktop entry as the desktop reads one: a key file whose
// first group is "Desktop Entry".
bool is_desktop_entry(std::string_view text);

// Whether a symbolic link's final target may be written through: only our
// own entry (file name handler_name, content a desktop entry). content:
// the target's bytes, nullopt when it cannot be read.
bool link_target_is_our_entry(std::string_view handler_name, std::string_view target,
                              const std::optional<std::string>& content);

// What to do with the handler file, given what it holds now.
struct EntryUpdate {
  enum class Action {
    Create,     // unreadable, or no desktop entry: write a new file
    Rewrite,    // write text back
    Unchanged,  // Type, MimeType and Exec are current
  };
  Action action;
  std::string text;  // the file's new content for Create and Rewrite
};

// existing: the file's bytes, or nullopt when it cannot be read. The file is
// ours by name, so anything that is no desktop entry is replaced whole; an
// entry keeps its other keys, sections and comments.
EntryUpdate update_handler_entry(const std::optional<std::string>& existing, std::string_view product_name,
                                 std::string_view exec, std::string_view mime_type);

}  // namespace lumora
