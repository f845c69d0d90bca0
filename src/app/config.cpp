/*
 * Fills the shell's configuration from build-time definitions and embedded data; the asset and
 * icon are views of compiled-in bytes, and the icon size must match its pixel data.
 */
#include "app/config.h"

#include "app/embedded.h"
#include "build_config.h"

namespace lumora {

ShellConfig build_shell_config() {
  ShellConfig c;
  c.product_name = "Lumora";
  c.identifier = LUMORA_APP_ID;
  c.service_origin = LUMORA_SERVICE_ORIGIN;
  c.discord_client_id = LUMORA_DISCORD_CLIENT_ID;
  c.discord_web_host = LUMORA_DISCORD_WEB_HOST;
  c.local_assets = {{"/index.html", embedded::index_html_br}};
  c.default_icon_rgba = embedded::_32x32_rgba;
  c.icon_width = c.icon_height = 32;
  c.deep_link.desktop_schemes = {LUMORA_SCHEME};
  return c;
}

}  // namespace lumora
