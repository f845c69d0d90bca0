// The page bridge: injected scripts, the ipc request scheme, the fallback
// message handler and the local asset scheme.
#pragma once

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace lumora {
class App;
// Registers the schemes on the context and the scripts and message handler
// on the content manager. Called once, before the first load. GUI thread.
void install_bridge(App& app, WebKitWebContext* context, WebKitUserContentManager* content);
}  // namespace lumora
