/*
 * Reads the labels attached to a web view and its window, and writes one line to standard error
 * for each wrong key reported.
 */
#include "bridge/dispatch.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "app.h"

namespace lumora::bridge {

namespace {
std::string label_of(GObject* object) {
  auto* label = static_cast<const char*>(g_object_get_data(object, kLabelKey));
  return label ? label : "";
}
}  // namespace

std::optional<Labels> labels_of(WebKitWebView* view) {
  if (!view) return std::nullopt;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // A view not placed in a window gets an empty window label but keeps its own.
  return Labels{gtk_widget_is_toplevel(top) ? label_of(G_OBJECT(top)) : "", label_of(G_OBJECT(view))};
}

void report_wrong_key(std::string_view cmd) {
  std::string line = wrong_key_line(cmd);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace lumora::bridge
