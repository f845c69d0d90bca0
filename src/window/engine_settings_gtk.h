// Engine settings that make a one-page app lighter than a browser window.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace lumora {

// Paints the page without the GL compositor. Under Mesa's software GL the
// compositor's buffers and the GL driver in the web process weigh more than
// the rest of the page (measured: whole-app PSS about a third lower, first
// paint sooner, web process CPU lower in the soak). The page keeps the same
// APIs, WebGL included.
void apply_memory_settings(WebKitWebView* view);

}  // namespace lumora
