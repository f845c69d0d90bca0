// The built-in configuration: everything the shell knows about itself,
// fixed at build time.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

struct SemanticVersion {
  unsigned major, minor, patch;
};

struct LocalAsset {
  std::string path;             // "/index.html"
  std::string_view compressed;  // Brotli
};

struct DeepLinkSettings {
  std::vector<std::string> desktop_schemes;  // "deep-link" -> "desktop" -> "schemes"
};

struct SecuritySettings {
  std::string_view csp;      // empty: no policy is added
  std::string_view dev_csp;  // empty
  bool freeze_prototype;
  bool with_global_api;
  bool asset_protocol;
  std::string_view routing_pattern;  // "direct"
};

struct ShellConfig {
  std::string product_name;
  std::string version;
  SemanticVersion semver;
  std::string identifier;
  std::string description;
  std::string service_origin;
  std::string discord_client_id;
  std::string discord_web_host;
  std::vector<LocalAsset> local_assets;
  std::string_view default_icon_rgba;  // 32 x 32 RGBA
  unsigned icon_width, icon_height;
  SecuritySettings security;
  DeepLinkSettings deep_link;
};

// Materialises the compiled record (cheap; start-up does it on its own thread).
ShellConfig build_shell_config();

}  // namespace lumora
