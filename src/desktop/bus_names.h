// The single-instance guard's names and addresses, derived from plain values.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// A later launch of any version calls these names: they stay as they are.
inline constexpr const char* kSingleInstanceInterface = "org.SingleInstance.DBus";
inline constexpr const char* kSingleInstanceMethod = "ExecuteCallback";

// Pure: "<app id>.SingleInstance".
std::string single_instance_bus_name(std::string_view app_id);

// Pure: dots to slashes, then dashes to underscores, with a leading "/".
std::string single_instance_object_path(std::string_view bus_name);

// Pure: value escaped for a D-Bus address: bytes other than ASCII letters,
// digits and "-_/\." become "%XX", as GDBus escapes them.
std::string dbus_address_escape(std::string_view value);

// Pure: where the session bus is: env_address when set, else the socket
// "bus" in runtime_dir, else in /run/user/<euid>.
std::string session_bus_address(std::optional<std::string_view> env_address,
                                std::optional<std::string_view> runtime_dir, unsigned euid);

// Pure: address without its "autolaunch:" entries, which would start a bus
// of their own; empty when nothing else is left.
std::string without_autolaunch(std::string_view address);

// Pure: the working directory as sent: "" when unknown or not UTF-8.
std::string handed_cwd(const std::optional<std::string>& cwd);

}  // namespace lumora
