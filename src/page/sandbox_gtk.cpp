/*
 * Turns the web process's sandbox on when a row of checks finds no obstacle. enable_web_sandbox
 * asks sandbox_obstacle, which takes the first failing check from first_obstacle. The namespace
 * check is a child process whose pid waits in probe_pid: start_sandbox_probe may launch it early,
 * namespaces_usable collects it or launches one itself, and sandbox_obstacle ends one that nobody
 * collected. probe_pid has no lock, so these calls belong on one thread.
 */
#include "page/sandbox_gtk.h"

#include <gdk/gdk.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <csignal>
#include <string>
#include <utility>

#include "page/sandbox.h"

namespace lumora {
namespace {

// WebKit runs these by absolute path, never through PATH.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";

// WebKit makes the folders it binds, and stops when it cannot.
bool folder_made(const std::string& path) {
  // A folder that exists already passes as well; one made here is open to its user only.
  return !path.empty() && g_mkdir_with_parents(path.c_str(), 0700) == 0 &&
         g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
}

// The bubblewrap run that checks the namespaces, started early so that it
// overlaps GTK's start instead of holding up the window. 0: not started.
GPid probe_pid = 0;

// A bubblewrap that has not ended by then is taken as unable.
constexpr gint64 kProbeBound = gint64{2} * G_USEC_PER_SEC;

// True means only that bwrap was launched. Whether it could make the namespaces shows in its exit
// status, which namespaces_usable reads.
bool start_probe() {
  // The namespaces WebKit asks for, user namespace where it is allowed.
  const char* argv[] = {kBubblewrap, "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "true", nullptr};
  g_autoptr(GError) error = nullptr;
  // DO_NOT_REAP_CHILD leaves the child to our own waitpid; otherwise GLib would reap it and its
  // exit status would be lost.
  if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                     GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, &probe_pid, &error)) {
    g_debug("cannot run %s: %s", kBubblewrap, error->message);
    probe_pid = 0;
    return false;
  }
  return true;
}

// SIGKILL cannot be caught or ignored, so the blocking wait that reaps the child is expected to be
// short.
void stop_probe(GPid pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

bool namespaces_usable() {
  if (probe_pid == 0 && !start_probe()) return false;
  // Clearing probe_pid hands the child over to this function, so sandbox_obstacle does not signal
  // or wait for a pid that is already reaped.
  const GPid pid = std::exchange(probe_pid, 0);
  // The two seconds run from here, not from the launch, so a probe started early gets its head
  // start on top.
  const gint64 deadline = g_get_monotonic_time() + kProbeBound;
  int status = 0;
  // waitpid gives 0 while the child runs, its pid once it ended and -1 on an error. An error
  // leaves the loop at once and fails the comparison at the end, so it counts as unable.
  pid_t ended;
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && g_get_monotonic_time() < deadline) g_usleep(1000);
  if (ended == 0) {
    g_debug("%s did not end within %d s", kBubblewrap, int(kProbeBound / G_USEC_PER_SEC));
    stop_probe(pid);
    return false;
  }
  return ended == pid && g_spawn_check_wait_status(status, nullptr);
}

DisplayBackend display_backend() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return DisplayBackend::Other;
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) return DisplayBackend::Wayland;
#endif
  // Whatever is not Wayland ends up here, also when GDK was built without it;
  // wayland_socket_reachable treats X11 and Other alike.
  return DisplayBackend::X11;
}

// The view points into the environment's own storage, so use it before the variable can change. An
// unset variable gives nullopt, a set but empty one an empty view.
std::optional<std::string_view> env(const char* name) {
  const char* value = g_getenv(name);
  return value ? std::optional<std::string_view>(value) : std::nullopt;
}

SandboxObstacle first_obstacle(std::string_view data_folder) {
  if (!g_file_test(kBubblewrap, G_FILE_TEST_IS_EXECUTABLE)) return SandboxObstacle::NoBubblewrap;
  if (!g_file_test(kDbusProxy, G_FILE_TEST_IS_EXECUTABLE)) return SandboxObstacle::NoDbusProxy;
  if (!runtime_dir_usable(env("XDG_RUNTIME_DIR"))) return SandboxObstacle::NoRuntimeDir;
  if (!wayland_socket_reachable(display_backend(), env("WAYLAND_DISPLAY"), env("XDG_RUNTIME_DIR")))
    return SandboxObstacle::WaylandSocketOutside;
  if (!folder_made(std::string(data_folder)) || !folder_made(g_get_user_cache_dir()) ||
      !folder_made(g_get_user_config_dir()))
    return SandboxObstacle::NoUserFolders;
  if (!namespaces_usable()) return SandboxObstacle::NoNamespaces;
  return SandboxObstacle::None;
}

}  // namespace

const char* describe(SandboxObstacle obstacle) {
  switch (obstacle) {
    case SandboxObstacle::None: return "none";
    case SandboxObstacle::NoBubblewrap: return "bubblewrap (/usr/bin/bwrap) is not installed";
    case SandboxObstacle::NoDbusProxy: return "xdg-dbus-proxy (/usr/bin/xdg-dbus-proxy) is not installed";
    case SandboxObstacle::NoRuntimeDir: return "XDG_RUNTIME_DIR is not a usable folder";
    case SandboxObstacle::WaylandSocketOutside: return "WAYLAND_DISPLAY names a socket outside XDG_RUNTIME_DIR";
    case SandboxObstacle::NoUserFolders: return "the website data, cache or configuration folder cannot be made";
    case SandboxObstacle::NoNamespaces: return "bubblewrap cannot create namespaces here";
  }
  return "unknown";
}

bool runtime_dir_usable(std::optional<std::string_view> dir) {
  // The empty test must come before front(), which is undefined on an empty view.
  if (!dir || dir->empty() || dir->front() != '/') return false;
  // stat and access need a terminated string, which a string_view does not promise.
  const std::string path(*dir);
  struct stat st;
  // Creating a socket in a folder takes both write and search permission on it.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         ::access(path.c_str(), W_OK | X_OK) == 0;
}

void start_sandbox_probe() {
  // Without bwrap nothing is launched, and first_obstacle later reports NoBubblewrap.
  if (probe_pid == 0 && g_file_test(kBubblewrap, G_FILE_TEST_IS_EXECUTABLE)) start_probe();
}

SandboxObstacle sandbox_obstacle(std::string_view data_folder) {
  const SandboxObstacle obstacle = first_obstacle(data_folder);
  if (const GPid pid = std::exchange(probe_pid, 0)) stop_probe(pid);  // an earlier check decided: no zombie
  return obstacle;
}

void enable_web_sandbox(WebKitWebContext* context) {
  const char* data_folder =
      webkit_website_data_manager_get_base_data_directory(webkit_web_context_get_website_data_manager(context));
  const SandboxObstacle obstacle = sandbox_obstacle(data_folder ? data_folder : "");
  if (obstacle != SandboxObstacle::None) {
    g_debug("the web process runs without its sandbox: %s", describe(obstacle));
    return;
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace lumora
