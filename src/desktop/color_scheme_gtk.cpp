/*
 * Keeps GTK's dark-theme setting in step with the session through callbacks, without blocking.
 * follow_color_scheme notes GTK's own value and asks for the bus; on_bus subscribes to changes and
 * starts a read; on_read takes the answer, retries with the older method or turns to GNOME's
 * settings. Both sources end in apply, and a portal answer at any time retires the GNOME one. A
 * single Follower is the user data of all these callbacks and is never freed, so it outlives them.
 */
#include "desktop/color_scheme_gtk.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "desktop/color_scheme.h"

namespace lumora {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
constexpr const char* kGnomeSchema = "org.gnome.desktop.interface";
// The portal may be started on demand; past this GNOME's key answers.
constexpr int kPortalTimeoutMs = 5000;

// Lives as long as the process, like the window it styles.
struct Follower {
  // Borrowed from GTK, which owns the default settings object, so it is not unreferenced here.
  GtkSettings* gtk = nullptr;
  // The value found before apply first writes the setting. Reading it again later could return
  // what apply wrote instead of the user's choice.
  bool gtk_own_choice = false;
  // Limits the fallback to one retry: if Read is unknown too, on_read goes on to GNOME instead of
  // looping.
  bool tried_read = false;
  // Set only while GNOME's key is being followed: follow_gnome creates it and portal_answered
  // releases it.
  GSettings* gnome = nullptr;
};

void apply(Follower* follower, ColorScheme scheme) {
  const bool dark = prefers_dark_theme(scheme, follower->gtk_own_choice);
  gboolean now = FALSE;
  g_object_get(follower->gtk, "gtk-application-prefer-dark-theme", &now, nullptr);
  // An unchanged value is not written again, which spares GTK a needless property change.
  if (bool(now) == dark) return;
  g_debug("the session prefers the %s style", dark ? "dark" : "light");
  g_object_set(follower->gtk, "gtk-application-prefer-dark-theme", gboolean(dark), nullptr);
}

// The portal's value, wrapped once by ReadOne and twice by the older Read.
ColorScheme portal_scheme(GVariant* value) {
  g_autoptr(GVariant) inner = g_variant_ref(value);
  // A change signal's value arrives here already unwrapped, so it takes no rounds; ReadOne's reply
  // takes one and Read's two. The inner value is fetched before the outer reference is dropped,
  // because the outer one may be all that keeps it alive. A uint32 1 at the core gives Dark.
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  if (!g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) return scheme_from_portal(std::nullopt);
  return scheme_from_portal(g_variant_get_uint32(inner));
}

void on_gnome_changed(GSettings* settings, const char*, gpointer data) {
  g_autofree char* value = g_settings_get_string(settings, kKey);
  apply(static_cast<Follower*>(data), scheme_from_gnome(value));
}

void follow_gnome(Follower* follower) {
  if (follower->gnome) return;
  // The schema and key are looked up first because GSettings aborts the program when asked for a
  // schema or key that is not installed.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  g_autoptr(GSettingsSchema) schema = source ? g_settings_schema_source_lookup(source, kGnomeSchema, TRUE) : nullptr;
  if (!schema || !g_settings_schema_has_key(schema, kKey)) {
    g_debug("no colour scheme from the session: no portal and no %s %s", kGnomeSchema, kKey);
    return;
  }
  follower->gnome = g_settings_new_full(schema, nullptr, nullptr);
  g_signal_connect(follower->gnome, "changed::color-scheme", G_CALLBACK(on_gnome_changed), follower);
  // Called by hand to apply the current value at once. It must follow the connect: GSettings
  // reports changes only for a key that was read while a handler was connected.
  on_gnome_changed(follower->gnome, kKey, follower);
}

// The portal speaks for the session from its first word on.
void portal_answered(Follower* follower, GVariant* value) {
  // The handler is disconnected before the reference is dropped, so a late GNOME change cannot
  // override the portal even if something else still holds the object.
  if (follower->gnome) {
    g_signal_handlers_disconnect_by_data(follower->gnome, follower);
    g_clear_object(&follower->gnome);
  }
  apply(follower, portal_scheme(value));
}

void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                        gpointer data) {
  // g_variant_get requires a matching type, so a signal of another shape is ignored before
  // unpacking.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  // The two strings point into parameters and are not freed; value is a reference of its own,
  // released on return.
  const char *name_space = nullptr, *key = nullptr;
  g_autoptr(GVariant) value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  // The subscription filters on the namespace only, so changes to its other keys arrive here too
  // and are dropped by the key test.
  if (g_strcmp0(name_space, kNamespace) == 0 && g_strcmp0(key, kKey) == 0)
    portal_answered(static_cast<Follower*>(data), value);
}

void read_portal(GDBusConnection* bus, Follower* follower, const char* method);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* follower = static_cast<Follower*>(data);
  auto* bus = G_DBUS_CONNECTION(source);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(bus, result, &error);
  if (reply) {
    // The call demanded a reply of type (v), so child 0 exists and is still wrapped in a variant.
    g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
    portal_answered(follower, value);
    return;
  }
  // ReadOne came with version 2 of the interface; older portals have only Read.
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) && !follower->tried_read) {
    follower->tried_read = true;
    read_portal(bus, follower, "Read");
    return;
  }
  g_debug("the settings portal gave no colour scheme: %s", error->message);
  // Timeouts and a missing portal end here too. The subscription stays in place, so a later
  // SettingChanged signal still hands control back to the portal.
  follow_gnome(follower);
}

void read_portal(GDBusConnection* bus, Follower* follower, const char* method) {
  g_dbus_connection_call(bus, kPortal, kPortalPath, kSettings, method, g_variant_new("(ss)", kNamespace, kKey),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, nullptr, on_read, follower);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  auto* follower = static_cast<Follower*>(data);
  g_autoptr(GError) error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);  // kept for the subscription
  if (!bus) {
    g_debug("no session bus for the colour scheme: %s", error->message);
    // Without a bus there is no subscription either, so GNOME's key remains the only possible
    // source for this follower.
    follow_gnome(follower);
    return;
  }
  // Subscribed before reading, so a change in between is not lost.
  g_dbus_connection_signal_subscribe(bus, kPortal, kSettings, "SettingChanged", kPortalPath, kNamespace,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, follower, nullptr);
  read_portal(bus, follower, "ReadOne");
}

}  // namespace

void follow_color_scheme() {
  GtkSettings* gtk = gtk_settings_get_default();
  // GTK has no default settings without a default screen; nothing is followed then.
  if (!gtk) return;
  auto* follower = new Follower;
  follower->gtk = gtk;
  gboolean own = FALSE;
  g_object_get(gtk, "gtk-application-prefer-dark-theme", &own, nullptr);
  follower->gtk_own_choice = own;
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, follower);
}

}  // namespace lumora
