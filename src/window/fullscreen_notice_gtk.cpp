#include "window/fullscreen_notice_gtk.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gobject_ptr_gtk.h"

namespace lumora {

namespace {

constexpr const char* kNotice = "Pressione Esc para sair da tela cheia";
// Long enough to read, short enough not to cover the player for long.
constexpr guint kShownSeconds = 4;
constexpr const char* kStyle =
    ".lumora-fullscreen-notice { background-color: rgba(0, 0, 0, 0.8); color: #ffffff; font-size: 16px;"
    " padding: 12px 24px; border-radius: 8px; margin-top: 32px; }";

// Held by the view, whose signals show and hide it; holds the revealer, so
// neither outlives the other on the way out.
struct Notice {
  GObjectPtr<GtkRevealer> revealer;
  guint timer = 0;

  ~Notice() {
    if (timer) g_source_remove(timer);
  }
  void hide() {
    if (timer) g_source_remove(timer);
    timer = 0;
    gtk_revealer_set_reveal_child(revealer.get(), FALSE);
  }
};

gboolean on_enter(WebKitWebView*, gpointer data) {
  auto* notice = static_cast<Notice*>(data);
  notice->hide();
  gtk_revealer_set_reveal_child(notice->revealer.get(), TRUE);
  notice->timer = g_timeout_add_seconds(
      kShownSeconds,
      [](gpointer p) {
        auto* shown = static_cast<Notice*>(p);
        shown->timer = 0;
        shown->hide();
        return G_SOURCE_REMOVE;
      },
      notice);
  return FALSE;  // WebKit goes on into full screen
}

gboolean on_leave(WebKitWebView*, gpointer data) {
  static_cast<Notice*>(data)->hide();
  return FALSE;
}

GtkWidget* notice_label() {
  GtkWidget* label = gtk_label_new(kNotice);
  g_autoptr(GtkCssProvider) css = gtk_css_provider_new();
  g_autoptr(GError) error = nullptr;
  if (!gtk_css_provider_load_from_data(css, kStyle, -1, &error))
    g_debug("full-screen notice style: %s", error->message);
  GtkStyleContext* style = gtk_widget_get_style_context(label);
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(style, "lumora-fullscreen-notice");
  return label;
}

}  // namespace

GtkWidget* add_fullscreen_notice(WebKitWebView* view) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  GtkWidget* revealer = gtk_revealer_new();
  gtk_widget_set_halign(revealer, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(revealer, GTK_ALIGN_START);
  gtk_container_add(GTK_CONTAINER(revealer), notice_label());
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), revealer);
  // The notice only tells: clicks and the pointer go on to the page.
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), revealer, TRUE);
  auto* notice = new Notice{GObjectPtr<GtkRevealer>::ref(GTK_REVEALER(revealer))};
  g_object_set_data_full(G_OBJECT(view), "lumora-fullscreen-notice", notice,
                         [](gpointer p) { delete static_cast<Notice*>(p); });
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(on_enter), notice);
  g_signal_connect(view, "leave-fullscreen", G_CALLBACK(on_leave), notice);
  return overlay;
}

}  // namespace lumora
