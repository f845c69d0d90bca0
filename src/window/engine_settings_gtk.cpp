/*
 * Sets WebKit's hardware acceleration policy to never on the settings object the given view
 * already uses.
 */
#include "window/engine_settings_gtk.h"

#include <webkit2/webkit2.h>

namespace lumora {

void apply_memory_settings(WebKitWebView* view) {
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace lumora
