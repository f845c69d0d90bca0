// Workaround for libayatana-appindicator 0.5.92 (Debian 12): the library
// can find the panel's StatusNotifierWatcher before its own session-bus
// connection is ready; it then logs a g_dbus_proxy_new critical, never
// calls RegisterStatusNotifierItem, and the icon never shows, although the
// item object is exported once the connection arrives. No upstream report
// is known to us. Drop this file when the library orders the two steps:
// its bus connection first, then the watcher's registration.
#pragma once
#include <string>

#include "platform/gobject_ptr_gtk.h"

typedef struct _GDBusConnection GDBusConnection;

namespace lumora {

// While the indicator's "connected" property stays false, registers its
// exported item with the watcher ourselves: every 2 s, at most 5 times.
// Lives as long as the indicator it watches.
class RegistrationRetry {
 public:
  // Does nothing when the library has no "connected" property or no
  // session bus can be reached.
  RegistrationRetry(GObject* indicator, std::string id);
  RegistrationRetry(const RegistrationRetry&) = delete;
  RegistrationRetry& operator=(const RegistrationRetry&) = delete;
  ~RegistrationRetry();

 private:
  bool check();  // false once nothing is left to do
  GObject* indicator_;
  std::string id_;
  GObjectPtr<GDBusConnection> bus_;
  unsigned checks_left_ = 5;
  unsigned source_ = 0;
};

}  // namespace lumora
