// Makes the program the desktop's handler of its URL schemes: a handler
// desktop entry in the user's data folder, then the desktop database tools.
#pragma once
#include <chrono>
#include <optional>
#include <string>

#include "app/app_gtk.h"
#include "platform/result.h"

namespace lumora {

// What the registration reads from the process and its environment.
struct RegistrationContext {
  std::string executable_path;          // the running executable
  std::optional<std::string> appimage;  // APPIMAGE, when set
  std::optional<std::string> xdg_data_home;
  std::string home;  // empty when there is no home folder
  std::string product_name;
};

// The context of this process (/proc/self/exe, the environment).
Result<RegistrationContext> current_registration_context(const ShellConfig& config);

// How long each database tool may run before it is ended.
inline constexpr std::chrono::seconds kRegistrationToolBound{30};

// Writes or updates the handler entry for scheme (through a symbolic link
// only to our own entry; a link to anything else is replaced by our file),
// then runs update-desktop-database and xdg-mime, each waited for up to
// kRegistrationToolBound. Blocks.
Result<void> register_url_scheme(const RegistrationContext& context, const std::string& scheme);

// The set-up step's part: registers every configured scheme in order on a
// worker thread, stopping at the first failure, which is dropped.
void start_scheme_registration(App& app);

// Ends the database tools still running, with what they started. At quit.
void end_registration_tools();

// Tests only: a shorter bound than kRegistrationToolBound.
void set_registration_tool_bound_for_tests(std::chrono::milliseconds bound);

}  // namespace lumora
