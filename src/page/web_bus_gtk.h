// The web engine's filtered session bus (page/web_bus.h), started and
// handed to the engine.
#pragma once
#include <string>

namespace lumora {

// First thing, before any thread starts, when this engine needs the
// filter: a session bus found in its usual place, the runtime folder, is
// named in DBUS_SESSION_BUS_ADDRESS, so that the variable exists when its
// value is changed later, with threads running.
void name_session_bus();

// Starts the filter when this engine needs one and a session bus is
// named: in the first instance, before GTK starts, so that it listens by
// the time the first web view is made.
void start_web_bus_filter(const std::string& app_id);

// Before the first web view: once the filter listens (within a bound),
// DBUS_SESSION_BUS_ADDRESS names it, for the engine's processes, from then
// on; the program keeps its own connection and the programs it starts get
// the real bus (desktop/session_bus_gtk.h). A filter that failed leaves the
// variable as it was, said in one debug line.
void give_web_engine_its_bus();

}  // namespace lumora
