// WebKit glue of the bridge, one registration per file.
#pragma once
#include <string>
#include <vector>

#include "app/config.h"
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
// The local asset origin: the compiled start page for every path.
void register_asset_scheme(WebKitWebContext* context, const ShellConfig& config);

}  // namespace lumora::bridge
