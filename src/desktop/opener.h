// Opens a URL with the desktop's default handler, outside the program.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace lumora {

struct Launcher {
  std::string program;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // extra environment for this launch
};

enum class Wsl { No, Yes };

// The launchers to try, in order, for target.
std::vector<Launcher> launcher_order(std::string_view target, Wsl wsl, std::string_view wslenv = {});

// Whether a kernel release text names Microsoft's WSL kernel.
bool is_wsl_release(std::string_view release_text);

// Starts the first launcher that can be started, detached; never waits for it.
Result<void> open_url(std::string_view target);

}  // namespace lumora
