/*
 * Copies the value, since a later g_setenv may invalidate GLib's pointer.
 */
#include "platform/env.h"

#include <glib.h>

namespace lumora {

std::optional<std::string> env_value(const char* name) {
  const char* value = g_getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace lumora
