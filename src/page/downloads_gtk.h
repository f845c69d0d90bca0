// The page's downloads: into the user's download folder, never over an
// existing file, and a notification at the end.
#pragma once

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace lumora {
struct ShellConfig;
// Handles every download the context starts; only those of the service's
// own documents go ahead (DownloadGate).
// GUI thread, once, before view gets input; config outlives it.
void handle_downloads(WebKitWebContext* context, WebKitWebView* view, const ShellConfig& config);

}  // namespace lumora
