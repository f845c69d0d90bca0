// Bringing the window forward for a later launch: the launch's activation
// token is what lets the desktop give a running program's window focus
// (Wayland's xdg-activation, X11's startup notification and user time).
#pragma once
#include "app/app_gtk.h"
#include "desktop/hand_off.h"

namespace lumora {

// Gives the main window (or its display) the token that matches the
// display, for the next present to use. GUI thread; nothing before the
// window exists or without a token.
void use_activation_token(App& app, const LaunchTokens& tokens);

}  // namespace lumora
