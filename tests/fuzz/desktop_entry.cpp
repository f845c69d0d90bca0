// The handler desktop entry the program finds in the user's folder can hold
// anything. Whatever it holds, the updated text must be a finished update:
// run again over its own output, the updater has nothing left to do.
// Input: the file's bytes; a leading NUL byte instead means "unreadable",
// the rest being the program path. A path that is not UTF-8 cannot be
// written in a key file at all, so only the first run is checked for it.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <glib.h>

#include "desktop/desktop_entry.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Action = lumora::EntryUpdate::Action;
  const auto text = lumora::fuzz::as_text(data, size);
  std::optional<std::string> existing(text);
  std::string program = "/opt/Lumora $HOME/\"lumora\" 100%";
  if (!text.empty() && text[0] == '\0') {
    existing.reset();
    program = std::string(text.substr(1));
  }
  const std::string exec = lumora::exec_value(program);
  const std::string mime = lumora::scheme_mime_type("lumora");
  (void)lumora::handler_file_name(program);
  (void)lumora::escape_key_file_value(program);

  auto update = lumora::update_handler_entry(existing, "Lumora", exec, mime);
  const bool text_path = g_utf8_validate(program.data(), gssize(program.size()), nullptr);
  if (text_path && (update.action == Action::Create || update.action == Action::Rewrite)) {
    auto again = lumora::update_handler_entry(update.text, "Lumora", exec, mime);
    if (again.action != Action::Unchanged) std::abort();
  }
  return 0;
}
