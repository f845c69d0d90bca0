// The text of the desktop-to-page event: a "lumora-desktop" CustomEvent
// dispatched on the page's window.
#pragma once
#include <string>
#include <string_view>

namespace lumora {

inline constexpr std::string_view kPageEventToggle = "toggle";
inline constexpr std::string_view kPageEventNext = "next";

// Pure: the script that dispatches the event with id as its detail. The id
// enters as an escaped string literal, so no id can break out of the script.
std::string page_event_script(std::string_view id);

}  // namespace lumora
