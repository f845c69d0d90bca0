// Desktop-to-page events: the one channel from the shell into the page, a
// "lumora-desktop" CustomEvent dispatched on the page's window.
#pragma once
#include <string>
#include <string_view>

namespace lumora {

class App;

inline constexpr std::string_view kPageEventToggle = "toggle";
inline constexpr std::string_view kPageEventNext = "next";

// Pure: the script that dispatches the event with id as its detail. The id
// enters as an escaped string literal, so no id can break out of the script.
std::string page_event_script(std::string_view id);

// Dispatches the event in the main window's page, hidden or not; fire and
// forget. Without a main window the event is dropped. Any thread (posted
// to the GUI thread; events keep the order in which they were sent).
void send_page_event(App& app, std::string_view id);

}  // namespace lumora
