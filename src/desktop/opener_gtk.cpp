#include "desktop/opener_gtk.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "desktop/opener.h"
#include "desktop/session_bus_gtk.h"
#include "platform/env.h"

namespace lumora {

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Wsl running_under_wsl() {
  std::string release = read_file("/proc/sys/kernel/osrelease");
  if (release.empty()) release = read_file("/proc/version");
  if (!is_wsl_release(release)) return Wsl::No;
  return access("/.dockerenv", F_OK) == 0 ? Wsl::No : Wsl::Yes;
}

// Started through an intermediate child (GLib does this when the child is
// not reaped by us), so the launcher is never our child and outlives us.
Result<void> start_detached(const Launcher& launcher) {
  g_autofree char* path = g_find_program_in_path(launcher.program.c_str());
  if (!path) return Error{os_error_text(ENOENT)};
  std::vector<char*> argv{path};
  for (const auto& a : launcher.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  g_auto(GStrv) envp = with_programs_session_bus(g_get_environ());
  for (const auto& [name, value] : launcher.env) envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
  g_autoptr(GError) error = nullptr;
  auto flags = GSpawnFlags(G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  GSpawnChildSetupFunc new_session = [](gpointer) { setsid(); };
  if (!g_spawn_async(nullptr, argv.data(), envp, flags, new_session, nullptr, nullptr, &error)) {
    // Found but not started: report the system's error, as for one not found.
    if (error->domain == G_SPAWN_ERROR)
      if (auto number = spawn_error_number(error->code)) return Error{os_error_text(*number)};
    return Error{error->message};
  }
  return {};
}

}  // namespace

Result<void> open_url(std::string_view target) {
  const std::string wslenv = env_value("WSLENV").value_or("");
  Result<void> last;
  static const Wsl wsl = running_under_wsl();
  for (const auto& launcher : launcher_order(target, wsl, wslenv)) {
    last = start_detached(launcher);
    if (last) return last;
  }
  return last;
}

}  // namespace lumora
