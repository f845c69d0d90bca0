// Which programs may open a URL on this desktop, in the order they are tried.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

struct Launcher {
  std::string program;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // extra environment for this launch
};

enum class Wsl { No, Yes };

// Pure: the launchers to try, in order, for target.
std::vector<Launcher> launcher_order(std::string_view target, Wsl wsl, std::string_view wslenv = {});

// Pure: a system error as the opener reports it, text and number:
// "Permission denied (os error 13)".
std::string os_error_text(int error_number);

// Pure: the errno from which GLib made a GSpawnError code, when it made it
// from one (GLib maps each errno of a failed exec to its own code).
std::optional<int> spawn_error_number(int spawn_error_code);

// Pure: whether a kernel release text names Microsoft's WSL kernel.
bool is_wsl_release(std::string_view release_text);

}  // namespace lumora
