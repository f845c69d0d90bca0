// Where the main window opens: its saved place when that is still on a
// monitor, else centred on the primary monitor and made to fit its work
// area. GTK's own centring uses the monitor under the pointer, which is not
// where the window belongs.
#pragma once
#include <vector>

#include "window/window_state.h"

namespace lumora {

// Pure: the top-left corner that centres a width x height window in area.
// A window larger than the area starts at the area's edge, so its title
// bar stays reachable.
Point centred_in(const Rect& area, int width, int height);

// Pure: the saved position when the window would lie on one of monitors
// there, else the centre of primary_area.
Point initial_position(const WindowState& saved, const std::vector<Rect>& monitors, const Rect& primary_area);

// The first window, with nothing saved, takes at most this share of the
// primary area each way. Desktops maximise a new window that covers most of
// the area (mutter: over 80% of it, title bar included; KWin: all of it),
// and the user's every later start would follow; a Wayland client learns
// the monitor, not its panels, so the share also leaves them room.
inline constexpr int kFirstSharePercent = 80;

// Pure: where and how large the first window opens: the default size, at
// most kFirstSharePercent of primary_area each way, never below the minimum
// size, centred there. An empty area (no monitor known) shrinks nothing.
Rect first_placement(const Rect& primary_area);

// Pure: where and how large the window opens. At its saved place it keeps
// its saved size; centred in primary_area it is shrunk to fit there, since
// desktops maximise a window larger than the area, but never below the
// minimum size. An empty area (no monitor known) shrinks nothing.
Rect initial_placement(const WindowState& saved, const std::vector<Rect>& monitors, const Rect& primary_area);

}  // namespace lumora
