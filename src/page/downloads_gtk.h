// The page's downloads: into the user's download folder, never over an
// existing file, and a notification at the end.
#pragma once

typedef struct _WebKitWebContext WebKitWebContext;

namespace lumora {
struct ShellConfig;
// Handles every download the context starts. GUI thread; config outlives it.
void handle_downloads(WebKitWebContext* context, const ShellConfig& config);
}  // namespace lumora
