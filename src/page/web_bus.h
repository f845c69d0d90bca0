// The session bus the web engine's processes reach. WebKit before 2.52
// puts a player of its own on the session bus whenever media plays, with no
// title and buttons that raise nothing, beside the program's; its sandbox
// grants the web process that name on whatever bus the program's
// DBUS_SESSION_BUS_ADDRESS names. The engine is given a bus through a
// filter of ours instead: it may talk to the desktop portal (the settings
// GTK reads in the web process) and the Secret Service (the network
// process's remembered logins), and may own no name.
#pragma once
#include <string>
#include <vector>

namespace lumora {

// Pure: whether this engine version puts a player of its own on the bus.
bool engine_has_own_player(unsigned major, unsigned minor);

// Pure: the filter's arguments after its program name. It listens on
// socket_path, reaches bus_address, writes a byte to ready_fd once it
// listens and ends when ready_fd's other end closes.
std::vector<std::string> web_bus_filter_args(int ready_fd, const std::string& bus_address,
                                             const std::string& socket_path);

}  // namespace lumora
