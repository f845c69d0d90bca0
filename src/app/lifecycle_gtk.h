// The ways the program ends besides the tray's "Sair": a termination
// signal and the loss of the session bus. All of them take the one quit
// path, so nothing is left behind.
#pragma once
#include <array>
#include <csignal>

namespace lumora {

class App;

// Signals that end the program normally (logout, kill, Ctrl-C, a closed terminal).
inline constexpr std::array<int, 3> kQuitSignals{SIGTERM, SIGINT, SIGHUP};

inline constexpr const char* kBusClosedLine = "lumora: the session bus closed; quitting";

// The one quit path (the tray's "Sair", Ctrl+Q, a close with no tray, a
// signal, a lost bus): the tray icon's folder removed, running desktop
// database tools ended, the Discord activity cleared (not waited for),
// exit 0.
void quit_program(App& app);

// True once quit_program ran. GUI thread.
bool quit_requested();

// Catches kQuitSignals from here on; until then each ends the process by its
// default action, so it is the first thing the program does. A caught
// signal waits for the GUI loop, where it comes before the set-up step.
void catch_quit_signals();

// From the GUI loop's start, each caught signal takes app's quit path.
// Before the loop runs.
void quit_on_signals(App& app);

// Takes the shared session-bus connection (within the bus bound) and turns
// GDBus's exit-on-close off: a closed bus writes kBusClosedLine and takes
// the quit path. GUI thread, before any library gets the shared bus.
void quit_when_session_bus_closes(App& app);

}  // namespace lumora
