#include "tray/tray_gtk.h"

#include <gtk/gtk.h>

#include <memory>

#include "app/app_gtk.h"
#include "app/lifecycle_gtk.h"
#include "page/page_events_gtk.h"
#include "tray/tray_indicator_gtk.h"
#include "window/main_window_gtk.h"

namespace lumora {

void run_tray_action(App& app, TrayAction action) {
  switch (action) {
    case TrayAction::ShowWindow: show_main_window(app); break;
    case TrayAction::PageEventToggle: send_page_event(app, kPageEventToggle); break;
    case TrayAction::PageEventNext: send_page_event(app, kPageEventNext); break;
    case TrayAction::Quit: quit_program(app); break;
    case TrayAction::None: break;
  }
}

namespace {

struct MenuItemData {
  App* app;
  std::string_view id;
};

GtkWidget* build_menu(App& app) {
  GtkWidget* menu = gtk_menu_new();
  for (const TrayItem& item : kTrayItems) {
    const std::string label(item.label);
    GtkWidget* widget = gtk_menu_item_new_with_label(label.c_str());
    gtk_widget_set_name(widget, std::string(item.id).c_str());
    auto* data = new MenuItemData{&app, item.id};
    g_signal_connect_data(
        widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
          auto* d = static_cast<MenuItemData*>(p);
          run_tray_action(*d->app, menu_action(d->id));
        }),
        data, [](gpointer p, GClosure*) { delete static_cast<MenuItemData*>(p); }, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  // The exported menu lists only visible items.
  gtk_widget_show_all(menu);
  return menu;
}

Result<void> show_indicator(App& app) {
  const ShellConfig& config = app.config();
  IconImage image{config.default_icon_rgba, config.icon_width, config.icon_height};
  auto indicator =
      Indicator::create("lumora-tray", config.product_name, image, config.identifier, GTK_MENU(build_menu(app)));
  if (!indicator) return Error{indicator.error()};
  app.set_indicator(std::move(*indicator));
  return {};
}

void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer data) {
  App& app = *static_cast<App*>(data);
  if (app.indicator()) return;
  if (auto r = show_indicator(app); !r) g_debug("tray: %s", r.error().c_str());
}

// By type name: gdkx.h's Xlib macros (None) clash with TrayAction's names.
bool is_x11(GdkDisplay* display) {
  const GType x11 = g_type_from_name("GdkX11Display");
  return x11 != 0 && G_TYPE_CHECK_INSTANCE_TYPE(display, x11);
}

}  // namespace

Result<void> create_tray(App& app) {
  if (is_x11(gdk_display_get_default())) return show_indicator(app);
  // Without a watcher the library stands in GTK's status icon, which has a
  // place only on X11 and elsewhere logs a Gtk-CRITICAL: the item waits for
  // a watcher instead. The library must still load now, as on X11.
  if (auto loaded = Indicator::load(); !loaded) return loaded;
  g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherBusName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared, nullptr,
                   &app, nullptr);
  return {};
}

}  // namespace lumora
