// The local asset origin, lumora-app://localhost, on WebKit's side.
#pragma once

typedef struct _WebKitWebContext WebKitWebContext;

namespace lumora {
struct ShellConfig;
}

namespace lumora::bridge {

// Serves the compiled start page for every path of the local asset origin.
// Called once per context. GUI thread.
void register_asset_scheme(WebKitWebContext* context, const ShellConfig& config);

}  // namespace lumora::bridge
