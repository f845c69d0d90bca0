// Which programs may open a URL on this desktop, in the order they are tried.
#pragma once
#include <map>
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

// Pure: whether a kernel release text names Microsoft's WSL kernel.
bool is_wsl_release(std::string_view release_text);

}  // namespace lumora
