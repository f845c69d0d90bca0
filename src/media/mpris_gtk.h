// Lumora's own MPRIS2 player, org.mpris.MediaPlayer2.lumora: the page's
// Media Session shown to the desktop's media controls, which call the page's
// own action handlers back. Raise shows the window, Quit quits.
#pragma once

#include "app/app_gtk.h"

namespace lumora {

inline constexpr const char* kMprisBusName = "org.mpris.MediaPlayer2.lumora";

// The component that injects the page script (its channel's token is made here).
Component media_player_component(const App& app);

// Once the main window exists: listens to the page and claims the bus name.
// GUI thread; a missing session bus leaves the program without a player.
void start_media_player(App& app);

}  // namespace lumora
