/*
 * Decides how a target can be opened and how a failed start is worded, without starting a program.
 * launcher_order gives the candidates. For a failure, spawn_error_number recovers the errno behind
 * GLib's code and os_error_text turns it into a message.
 */
#include "desktop/opener.h"

#include <glib.h>

#include <cerrno>

namespace lumora {

namespace {

// The script below reads the variable by this literal name; a rename in one place alone would
// leave $t empty.
constexpr const char* kWslTargetVariable = "LUMORA_OPEN_TARGET";
// Reads the target from the environment so it is never parsed as PowerShell.
constexpr const char* kWslScript =
    "$t = $env:LUMORA_OPEN_TARGET; "
    "if (Test-Path -LiteralPath $t) { Invoke-Item -LiteralPath $t } else { Start-Process $t }";

}  // namespace

std::string os_error_text(int error_number) {
  // G_SPAWN_ERROR_NOENT maps to ENOENT, which on Linux reads "No such file or directory (os error
  // 2)". The words follow the user's locale; the number does not.
  return std::string(g_strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

std::optional<int> spawn_error_number(int spawn_error_code) {
  switch (spawn_error_code) {
    case G_SPAWN_ERROR_ACCES: return EACCES;
    case G_SPAWN_ERROR_PERM: return EPERM;
    case G_SPAWN_ERROR_TOO_BIG: return E2BIG;
    case G_SPAWN_ERROR_NOEXEC: return ENOEXEC;
    case G_SPAWN_ERROR_NAMETOOLONG: return ENAMETOOLONG;
    case G_SPAWN_ERROR_NOENT: return ENOENT;
    case G_SPAWN_ERROR_NOMEM: return ENOMEM;
    case G_SPAWN_ERROR_NOTDIR: return ENOTDIR;
    case G_SPAWN_ERROR_LOOP: return ELOOP;
    case G_SPAWN_ERROR_TXTBUSY: return ETXTBSY;
    case G_SPAWN_ERROR_IO: return EIO;
    case G_SPAWN_ERROR_NFILE: return ENFILE;
    case G_SPAWN_ERROR_MFILE: return EMFILE;
    case G_SPAWN_ERROR_INVAL: return EINVAL;
    case G_SPAWN_ERROR_ISDIR: return EISDIR;
    case G_SPAWN_ERROR_LIBBAD: return ELIBBAD;
    default: return std::nullopt;  // fork, read, chdir or an unknown failure: no errno is kept
  }
}

bool is_wsl_release(std::string_view text) {
  std::string lower(text);
  // Lowered first because the spelling varies: "Microsoft" and "microsoft" both match. The ASCII
  // version ignores the locale.
  for (auto& c : lower) c = char(g_ascii_tolower(c));
  return lower.find("microsoft") != std::string::npos;
}

// A target "-a.html" becomes "./-a.html", while a URL passes unchanged because it starts with its
// scheme.
std::vector<Launcher> launcher_order(std::string_view target, Wsl wsl, std::string_view wslenv) {
  // A leading "-" must not be read as an option.
  std::string guarded = target.starts_with("-") ? "./" + std::string(target) : std::string(target);
  std::vector<Launcher> list;
  if (wsl == Wsl::Yes) {
    std::string shared = kWslTargetVariable;
    if (!wslenv.empty()) shared += ":" + std::string(wslenv);
    // The target is passed unguarded in the environment, where a leading "-" cannot be taken for
    // an option. WSLENV must name the variable, or it would not reach the Windows process.
    list.push_back({"powershell.exe",
                    {"-NoProfile", "-NonInteractive", "-Command", kWslScript},
                    {{kWslTargetVariable, std::string(target)}, {"WSLENV", shared}}});
  }
  // These are listed in either case, so under WSL they still follow when powershell.exe cannot be
  // used.
  list.push_back({"xdg-open", {guarded}, {}});
  list.push_back({"gio", {"open", guarded}, {}});
  list.push_back({"gnome-open", {guarded}, {}});
  list.push_back({"kde-open", {"--", std::string(target)}, {}});
  return list;
}

}  // namespace lumora
