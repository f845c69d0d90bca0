// One instance per user: the first claims a name on the session bus and
// serves the hand-off object; a later launch hands its arguments over and exits.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "app/app_gtk.h"
#include "desktop/bus_names.h"

typedef struct _GDBusConnection GDBusConnection;

namespace lumora {

// Held by the application: the name (always) and, for the first instance, the
// connection that owns it, held open until the process ends.
struct SingleInstanceState {
  std::string bus_name;
  GDBusConnection* connection = nullptr;
};

// Runs on the bus dispatch thread for each call received, one at a time.
using HandOffCallback = std::function<void(App&, const std::vector<std::string>& argv, const std::string& cwd)>;

// Start-up component: claims the name, or hands off and exits 0.
Component single_instance_component(HandOffCallback on_hand_off);

}  // namespace lumora
