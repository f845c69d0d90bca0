// Reaching the session bus with a bound: a frozen bus daemon (stopped, or
// a listener that never answers) must not hold start-up without a window.
#pragma once
#include <chrono>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace lumora {

// How long connecting and claiming the name may take before the program
// runs without the bus, as when there is none.
inline constexpr std::chrono::seconds kSessionBusBound{5};

// A private message-bus connection to address, or null when it fails or
// does not complete within bound. Once a connection has run out of time,
// later calls give up at once: the bus is taken as absent.
GDBusConnection* connect_to_bus(const std::string& address, std::chrono::milliseconds bound);

// The process's shared session-bus connection (the one g_bus_get hands to
// every library), got within bound, or null. Same give-up rule as above.
GDBusConnection* shared_session_bus(std::chrono::milliseconds bound);

// True once a call to the session bus has run out of time.
bool session_bus_unresponsive();

// The session-bus address once the bus has run out of time: a transport
// no D-Bus library knows, so every later connection fails at once.
inline constexpr const char* kNoBusAddress = "disabled:";

// For a call that ran out of time elsewhere (the name claim). Also points
// DBUS_SESSION_BUS_ADDRESS at kNoBusAddress for the rest of the process
// and the programs it starts.
void mark_session_bus_unresponsive();

// Points DBUS_SESSION_BUS_ADDRESS, which must be set, at the web engine's
// filtered bus (page/web_bus_gtk.h) for the rest of the process; the
// process keeps its own connection, and the programs it starts get the
// address the variable had before.
void point_engine_session_bus(const std::string& address);

// envp with the session bus the programs we start get.
char** with_programs_session_bus(char** envp);

}  // namespace lumora
