/*
 * Defines install_bridge with an empty body: calling it changes nothing.
 */
#include "bridge/transport.h"

namespace lumora {
void install_bridge(App&, WebKitWebContext*, WebKitUserContentManager*) {}
}  // namespace lumora
