// The bridge's two transports, one file each: the ipc request scheme and
// the fallback message handler.
#pragma once
#include "bridge/bridge_state_gtk.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace lumora::bridge {

inline constexpr const char* kIpcScheme = "ipc";
inline constexpr const char* kMessageHandler = "ipc";

// The primary transport: POSTs on ipc://localhost/<command>.
void register_ipc_scheme(WebKitWebContext* context, Bridge& bridge);
// The fallback transport: the "ipc" script message handler.
void register_fallback(WebKitUserContentManager* content, Bridge& bridge);

}  // namespace lumora::bridge
