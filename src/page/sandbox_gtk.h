// WebKit's own sandbox for the web process: bubblewrap puts it in namespaces
// of its own with a private view of the file system, and xdg-dbus-proxy
// filters the D-Bus it reaches.
#pragma once
#include <optional>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace lumora {

// WebKit runs its D-Bus proxy from here, never through PATH; so does the
// program's own filter (page/web_bus_gtk.h).
inline constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";

// What keeps the sandbox from running in this session.
enum class SandboxObstacle {
  None,
  NoBubblewrap,
  NoDbusProxy,
  NoRuntimeDir,
  WaylandSocketOutside,
  NoUserFolders,
  NoNamespaces
};

// The reason for the debug line, in English like every log line.
const char* describe(SandboxObstacle obstacle);

// The folder the D-Bus proxy puts its sockets in: set, absolute, and a
// directory of this user that the user can write.
bool runtime_dir_usable(std::optional<std::string_view> dir);

// Starts the namespace check in the background, to be collected by
// sandbox_obstacle; call it early, before GTK starts.
void start_sandbox_probe();

// Cheapest checks first: the two helpers WebKit runs, the runtime folder,
// the Wayland socket's place (sandbox.h), the website data, cache and
// configuration folders (WebKit makes and binds folders inside them), then
// one bubblewrap run that creates the namespaces
// the web process gets (the one start_sandbox_probe began, else a new one).
SandboxObstacle sandbox_obstacle(std::string_view data_folder);

// Before the context's first web view: the sandbox on where the session can
// run it; otherwise off, said in one debug line, so that the web process
// always starts.
void enable_web_sandbox(WebKitWebContext* context);

}  // namespace lumora
