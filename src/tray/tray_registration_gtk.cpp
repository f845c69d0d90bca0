/*
 * Offers the tray item to the panel's watcher for as long as the indicator does not report itself
 * connected. A timer runs check() every two seconds until the indicator is connected or no checks
 * are left. Each check first reads the item's Id over the bus and, when it matches, asks the
 * watcher to register that path. Both calls are asynchronous, so their replies arrive through the
 * main loop and the GUI thread does not wait for them.
 */
#include "tray/tray_registration_gtk.h"

#include <gio/gio.h>

#include <memory>

#include "desktop/session_bus_gtk.h"
#include "tray/tray_menu.h"

namespace lumora {

RegistrationRetry::RegistrationRetry(GObject* indicator, std::string id) : indicator_(indicator), id_(std::move(id)) {
  // Without this property check() could not tell when to stop, so no timer is started.
  if (!g_object_class_find_property(G_OBJECT_GET_CLASS(indicator_), "connected")) return;
  // Bounded: a frozen bus would otherwise hold the GUI thread.
  bus_.reset(shared_session_bus(kSessionBusBound));
  if (!bus_) {
    g_debug("tray: no session bus to register the item on");
    return;
  }
  source_ = g_timeout_add_seconds(
      2,
      [](gpointer p) -> gboolean {
        auto* self = static_cast<RegistrationRetry*>(p);
        if (self->check()) return G_SOURCE_CONTINUE;
        // Returning G_SOURCE_REMOVE destroys the source, so the id is cleared to keep the
        // destructor from removing it a second time.
        self->source_ = 0;
        return G_SOURCE_REMOVE;
      },
      this);
}

RegistrationRetry::~RegistrationRetry() {
  if (source_) g_source_remove(source_);
}

bool RegistrationRetry::check() {
  gboolean connected = FALSE;
  g_object_get(indicator_, "connected", &connected, nullptr);
  // Zero means the checks are used up or the watcher has accepted the item; either way the next
  // tick ends the timer.
  if (connected || checks_left_ == 0) return false;
  --checks_left_;
  // Only an object that really is our item goes to the watcher. The retry
  // lives as long as the process, so the calls may point at it.
  struct Pending {
    RegistrationRetry* self;
    std::string path;
  };
  auto pending = std::make_unique<Pending>(Pending{this, indicator_object_path(id_)});
  const char* path = pending->path.c_str();
  // Addressed to this connection's own unique name, so only an object exported by this process on
  // the shared connection can answer.
  g_dbus_connection_call(
      bus_.get(), g_dbus_connection_get_unique_name(bus_.get()), path, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Id"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply) {
          g_debug("tray: the item is not exported at %s yet: %s", pending->path.c_str(), error->message);
          return;
        }
        g_autoptr(GVariant) boxed = nullptr;
        g_variant_get(reply, "(v)", &boxed);
        RegistrationRetry* self = pending->self;
        // The type is tested first because g_variant_get_string needs a string variant.
        if (!g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING) || self->id_ != g_variant_get_string(boxed, nullptr))
          return;
        // NO_AUTO_START keeps the call from launching a watcher. If none is running the call
        // fails, and a later tick tries again while checks remain.
        g_dbus_connection_call(
            self->bus_.get(), kWatcherBusName, kWatcherPath, kWatcherBusName, "RegisterStatusNotifierItem",
            g_variant_new("(s)", pending->path.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              g_autoptr(GError) error = nullptr;
              g_autoptr(GVariant) ok = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
              if (ok)
                static_cast<RegistrationRetry*>(data)->checks_left_ = 0;
              else
                g_debug("tray: the watcher did not take the item: %s", error->message);
            },
            self);
      },
      pending.release());
  // Means that a check was started, not that it succeeded; the outcome arrives in the callbacks.
  return true;
}

}  // namespace lumora
