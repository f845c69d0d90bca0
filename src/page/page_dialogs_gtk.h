// WebKit's side of page_dialogs.h for the main web view.
#pragma once
#include "app/app_gtk.h"

typedef struct _WebKitWebView WebKitWebView;

namespace lumora {
struct ShellConfig;
// Guards the login and print dialogs of view. GUI thread, once, before the
// view gets input; config outlives the view.
void guard_page_dialogs(WebKitWebView* view, const ShellConfig& config);

// The print script: window.print() of the service's document asks through
// the bridge (print_page), which knows the caller.
Component print_component();

// Shows the print dialog for view's page, once the caller has returned.
// GUI thread.
void show_print_dialog(WebKitWebView* view);
}  // namespace lumora
