// Notifications of our own, through the desktop's notification service.
#pragma once
#include <string>

namespace lumora {
struct ShellConfig;
struct DesktopNotice;
// Sends notice over org.freedesktop.Notifications on the session bus; never
// waits. A missing service or bus is dropped with a debug line. GUI thread.
void notify_desktop(const ShellConfig& config, const DesktopNotice& notice);
}  // namespace lumora
