// One instance per user: the first claims a name on the session bus and
// serves the hand-off object; a later launch hands its arguments over and exits.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"

typedef struct _GDBusConnection GDBusConnection;

namespace lumora {

inline constexpr const char* kSingleInstanceInterface = "org.SingleInstance.DBus";
inline constexpr const char* kSingleInstanceMethod = "ExecuteCallback";

// Pure: "<app id>.SingleInstance".
std::string single_instance_bus_name(std::string_view app_id);

// Pure: dots to slashes, then dashes to underscores, with a leading "/".
std::string single_instance_object_path(std::string_view bus_name);

// Pure: where the session bus is: env_address when set, else the socket
// "bus" in runtime_dir, else in /run/user/<euid>.
std::string session_bus_address(std::optional<std::string_view> env_address,
                                std::optional<std::string_view> runtime_dir, unsigned euid);

// Pure: address without its "autolaunch:" entries, which would start a bus
// of their own; empty when nothing else is left.
std::string without_autolaunch(std::string_view address);

// Pure: the working directory as sent: "" when unknown or not UTF-8.
std::string handed_cwd(const std::optional<std::string>& cwd);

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
