#include "desktop/opener.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace lumora {

namespace {

constexpr const char* kWslTargetVariable = "LUMORA_OPEN_TARGET";
// Reads the target from the environment so it is never parsed as PowerShell.
constexpr const char* kWslScript =
    "$t = $env:LUMORA_OPEN_TARGET; "
    "if (Test-Path -LiteralPath $t) { Invoke-Item -LiteralPath $t } else { Start-Process $t }";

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

std::string os_error(int err) { return std::string(strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// Started through an intermediate child (GLib does this when the child is
// not reaped by us), so the launcher is never our child and outlives us.
Result<void> start_detached(const Launcher& launcher) {
  g_autofree char* path = g_find_program_in_path(launcher.program.c_str());
  if (!path) return Error{os_error(ENOENT)};
  std::vector<char*> argv{path};
  for (const auto& a : launcher.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  g_auto(GStrv) envp = g_get_environ();
  for (const auto& [name, value] : launcher.env) envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
  g_autoptr(GError) error = nullptr;
  auto flags = GSpawnFlags(G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_async(nullptr, argv.data(), envp, flags, [](gpointer) { setsid(); }, nullptr, nullptr, &error))
    return Error{error->message};
  return {};
}

}  // namespace

bool is_wsl_release(std::string_view text) {
  std::string lower(text);
  for (auto& c : lower) c = char(g_ascii_tolower(c));
  return lower.find("microsoft") != std::string::npos;
}

std::vector<Launcher> launcher_order(std::string_view target, Wsl wsl, std::string_view wslenv) {
  // A leading "-" must not be read as an option.
  std::string guarded = target.starts_with("-") ? "./" + std::string(target) : std::string(target);
  std::vector<Launcher> list;
  if (wsl == Wsl::Yes) {
    std::string shared = kWslTargetVariable;
    if (!wslenv.empty()) shared += ":" + std::string(wslenv);
    list.push_back({"powershell.exe",
                    {"-NoProfile", "-NonInteractive", "-Command", kWslScript},
                    {{kWslTargetVariable, std::string(target)}, {"WSLENV", shared}}});
  }
  list.push_back({"xdg-open", {guarded}, {}});
  list.push_back({"gio", {"open", guarded}, {}});
  list.push_back({"gnome-open", {guarded}, {}});
  list.push_back({"kde-open", {"--", std::string(target)}, {}});
  return list;
}

Result<void> open_url(std::string_view target) {
  const char* wslenv = g_getenv("WSLENV");
  Result<void> last;
  static const Wsl wsl = running_under_wsl();
  for (const auto& launcher : launcher_order(target, wsl, wslenv ? wslenv : "")) {
    last = start_detached(launcher);
    if (last) return last;
  }
  return last;
}

}  // namespace lumora
