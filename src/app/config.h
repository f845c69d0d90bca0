// The built-in configuration: everything the shell knows about itself,
// fixed at build time.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

struct LocalAsset {
  std::string path;             // "/index.html"
  std::string_view compressed;  // Brotli
};

struct DeepLinkSettings {
  std::vector<std::string> desktop_schemes;  // "deep-link" -> "desktop" -> "schemes"
};

struct ShellConfig {
  std::string product_name;
  std::string identifier;
  std::string service_origin;
  std::string discord_client_id;
  std::string discord_web_host;
  std::vector<LocalAsset> local_assets;
  std::string_view default_icon_rgba;  // 32 x 32 RGBA
  unsigned icon_width, icon_height;
  DeepLinkSettings deep_link;
};

// Materialises the compiled record.
ShellConfig build_shell_config();

}  // namespace lumora
