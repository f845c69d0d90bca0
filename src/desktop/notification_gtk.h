// Notifications of our own, through the desktop's notification service.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace lumora {
struct ShellConfig;
struct DesktopNotice;

// Sends notice over org.freedesktop.Notifications on the session bus; never
// waits. A missing service or bus is dropped with a debug line. With
// reveal_uri (a saved file's URI), a click on the notification shows that
// file in the file manager. GUI thread.
void notify_desktop(const ShellConfig& config, const DesktopNotice& notice, std::string reveal_uri = {});

// What becomes of a notification on the desktop; any part may be empty.
// Each is called on the GUI thread, at most once.
struct NoticeEvents {
  std::function<void(std::uint32_t id)> shown;  // the service gave it this id
  std::function<void()> clicked;                // the user clicked it
  std::function<void()> closed;                 // the service closed it: the user, a timeout
  std::function<void()> failed;                 // no bus, no service, or an error answered
};

// Sends notice as above with a default action, and tells events what
// becomes of it until it closes. GUI thread.
void notify_desktop(const ShellConfig& config, const DesktopNotice& notice, NoticeEvents events);

// Asks the service to close notification id; its events are done with.
// GUI thread; never waits.
void close_desktop_notice(std::uint32_t id);

}  // namespace lumora
