// The page's downloads: into the user's download folder, never over an
// existing file, and a notification at the end.
#pragma once

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitResponsePolicyDecision WebKitResponsePolicyDecision;

namespace lumora {
struct ShellConfig;
// Handles every download the context starts; only those that the user's
// input or the service's own top document started go ahead (DownloadGate).
// GUI thread, once, before view gets input; config outlives it.
void handle_downloads(WebKitWebContext* context, WebKitWebView* view, const ShellConfig& config);

// Whether a response of a frame may become a download: only from a user's
// recent input. A top document's response is judged when its download starts.
bool frame_may_download(WebKitWebView* view, WebKitResponsePolicyDecision* decision);
}  // namespace lumora
