/*
 * Lists the commands that may open a target, in order of preference, without running them. Under
 * WSL the Windows side comes first and the Linux openers remain as fallbacks.
 */
#include "desktop/launchers.h"

#include <glib.h>

namespace lumora {

namespace {

// kWslScript spells this name out, so the two must change together.
constexpr const char* kWslTargetVariable = "LUMORA_OPEN_TARGET";
// Reads the target from the environment so it is never parsed as PowerShell.
constexpr const char* kWslScript =
    "$t = $env:LUMORA_OPEN_TARGET; "
    "if (Test-Path -LiteralPath $t) { Invoke-Item -LiteralPath $t } else { Start-Process $t }";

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
    // WSLENV is a colon-separated list of variables shared with Windows processes. The user's
    // entries are kept: "FOO" becomes "LUMORA_OPEN_TARGET:FOO".
    if (!wslenv.empty()) shared += ":" + std::string(wslenv);
    list.push_back({"powershell.exe",
                    {"-NoProfile", "-NonInteractive", "-Command", kWslScript},
                    {{kWslTargetVariable, std::string(target)}, {"WSLENV", shared}}});
  }
  list.push_back({"xdg-open", {guarded}, {}});
  list.push_back({"gio", {"open", guarded}, {}});
  list.push_back({"gnome-open", {guarded}, {}});
  // Here "--" ends the options, so the target goes in unguarded.
  list.push_back({"kde-open", {"--", std::string(target)}, {}});
  return list;
}

}  // namespace lumora
