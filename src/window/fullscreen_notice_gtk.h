// How to leave full screen, shown over the page when it enters full screen,
// as browsers say it: a page must not take the whole screen unannounced.
#pragma once

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace lumora {

// Puts view in an overlay that shows the notice for a few seconds each time
// the page enters full screen, and hides it when the page leaves. Returns
// the overlay, to add to the window in place of view. GUI thread, once.
GtkWidget* add_fullscreen_notice(WebKitWebView* view);

}  // namespace lumora
