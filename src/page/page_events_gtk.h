// Desktop-to-page events: the one channel from the shell into the page.
#pragma once
#include <string_view>

#include "page/page_events.h"

namespace lumora {

class App;

// Dispatches the event in the main window's page, hidden or not; fire and
// forget. Without a main window the event is dropped. Any thread (posted
// to the GUI thread; events keep the order in which they were sent).
void send_page_event(App& app, std::string_view id);

}  // namespace lumora
