#include "desktop/session_bus_gtk.h"

#include <gio/gio.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "platform/cancel_after_gtk.h"

namespace lumora {

namespace {

std::atomic<bool> unresponsive{false};

// The address the programs we start get once the engine has a bus of its
// own; any thread may start a program.
std::mutex programs_bus_lock;
std::optional<std::string> programs_bus;

// True when the call failed by running out of time.
bool note_expiry(const CancelAfter& guard, const GError* error) {
  if (!guard.expired() || !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return false;
  mark_session_bus_unresponsive();
  return true;
}

}  // namespace

GDBusConnection* connect_to_bus(const std::string& address, std::chrono::milliseconds bound) {
  if (unresponsive) return nullptr;
  CancelAfter guard(bound);
  g_autoptr(GError) error = nullptr;
  GDBusConnection* connection =
      g_dbus_connection_new_for_address_sync(address.c_str(),
                                             GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, guard.cancellable(), &error);
  if (!connection && !note_expiry(guard, error)) g_debug("cannot connect to the session bus: %s", error->message);
  return connection;
}

GDBusConnection* shared_session_bus(std::chrono::milliseconds bound) {
  if (unresponsive) return nullptr;
  CancelAfter guard(bound);
  g_autoptr(GError) error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, guard.cancellable(), &error);
  if (!connection && !note_expiry(guard, error)) g_debug("no shared session-bus connection: %s", error->message);
  return connection;
}

bool session_bus_unresponsive() { return unresponsive; }

void mark_session_bus_unresponsive() {
  // One line for the first expiry; later callers stay quiet.
  if (unresponsive.exchange(true)) return;
  g_debug("the session bus did not answer within %lld s; running as without a bus",
          static_cast<long long>(kSessionBusBound.count()));
  // GTK and the indicator library call g_bus_get_sync themselves, with no
  // bound (GTK on creating the web view, for the document portal); GLib
  // keeps no failed shared connection and reads this variable on every try,
  // so only an address that fails at once keeps them from hanging. The
  // variable already exists or the array is fresh, so glibc frees nothing a
  // concurrent getenv could be reading.
  g_setenv("DBUS_SESSION_BUS_ADDRESS", kNoBusAddress, TRUE);
}

void point_engine_session_bus(const std::string& address) {
  const char* real = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!real) return;  // a variable added now could move the array a concurrent getenv reads
  {
    std::lock_guard lock(programs_bus_lock);
    programs_bus = real;
  }
  g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
}

char** with_programs_session_bus(char** envp) {
  if (unresponsive) return g_environ_setenv(envp, "DBUS_SESSION_BUS_ADDRESS", kNoBusAddress, TRUE);
  std::lock_guard lock(programs_bus_lock);
  return programs_bus ? g_environ_setenv(envp, "DBUS_SESSION_BUS_ADDRESS", programs_bus->c_str(), TRUE) : envp;
}

}  // namespace lumora
