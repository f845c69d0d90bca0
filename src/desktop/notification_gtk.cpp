#include "desktop/notification_gtk.h"

#include <gio/gio.h>

#include <memory>

#include "app/config.h"
#include "page/downloads.h"

namespace lumora {

namespace {

struct Pending {
  std::string app_name;
  std::string icon;
  DesktopNotice notice;
};

void on_notified(GObject* source, GAsyncResult* result, gpointer) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) g_debug("notification not shown: %s", error->message);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_finish(result, &error);
  if (!bus) {
    g_debug("notification not shown, no session bus: %s", error->message);
    return;
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(pending->icon.c_str()));
  g_dbus_connection_call(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", pending->app_name.c_str(), 0u, pending->icon.c_str(),
                    pending->notice.summary.c_str(), pending->notice.body.c_str(), nullptr, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notified, nullptr);
}

}  // namespace

void notify_desktop(const ShellConfig& config, const DesktopNotice& notice) {
  // The icon and the launcher entry are both named after the app id.
  auto* pending = new Pending{config.product_name, config.identifier, notice};
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, pending);
}

}  // namespace lumora
