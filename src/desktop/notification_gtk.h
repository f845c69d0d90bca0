// Notifications of our own, through the desktop's notification service.
#pragma once
#include <string>

namespace lumora {
struct ShellConfig;
struct DesktopNotice;
// Sends notice over org.freedesktop.Notifications on the session bus; never
// waits. A missing service or bus is dropped with a debug line. With
// reveal_uri (a saved file's URI), a click on the notification shows that
// file in the file manager. GUI thread.
void notify_desktop(const ShellConfig& config, const DesktopNotice& notice, std::string reveal_uri = {});
}  // namespace lumora
