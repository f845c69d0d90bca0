// Lumora's own MPRIS2 player, org.mpris.MediaPlayer2.lumora: the page's
// Media Session shown to the desktop's media controls, which call the page's
// own action handlers back. Raise shows the window, Quit quits.
#pragma once

#include <string_view>

#include "app/app_gtk.h"

namespace lumora {

inline constexpr const char* kMprisBusName = "org.mpris.MediaPlayer2.lumora";

// The component that injects the page script, which reports the page's
// Media Session through the bridge (the internal command media_report).
Component media_player_component(const App& app);

// Once the main window exists: listens to the page and claims the bus name.
// GUI thread; a missing session bus leaves the program without a player.
void start_media_player(App& app);

// What the service's document reported of its Media Session (JSON text);
// the bridge has checked who sent it. GUI thread.
void report_media(App& app, std::string_view report);

}  // namespace lumora
