#include "page/web_bus.h"

namespace lumora {

bool engine_has_own_player(unsigned major, unsigned minor) { return major < 2 || (major == 2 && minor < 52); }

std::vector<std::string> web_bus_filter_args(int ready_fd, const std::string& bus_address,
                                             const std::string& socket_path) {
  // The network process keeps a login the user asked it to remember in the
  // Secret Service; the sandboxed web process gets no more than WebKit's own
  // proxy allows it, which is not that.
  return {
      "--fd=" + std::to_string(ready_fd), bus_address, socket_path, "--filter", "--talk=org.freedesktop.portal.Desktop",
      "--talk=org.freedesktop.secrets"};
}

}  // namespace lumora
