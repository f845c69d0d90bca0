#include "page/web_bus_gtk.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <utility>
#include <vector>

#include "desktop/bus_names.h"
#include "desktop/session_bus_gtk.h"
#include "page/sandbox_gtk.h"
#include "page/web_bus.h"
#include "platform/env.h"

namespace lumora {
namespace {

// A filter that does not listen by then is taken as failed.
constexpr int kReadyBoundMs = 2000;

// Started before GTK, collected once before the first web view; the GUI
// thread alone touches it.
struct Filter {
  GPid pid = 0;
  int ready = -1;  // kept open for the process's life: its closing ends the filter
  std::string socket;
};
Filter filter;

void drop_filter(const char* why) {
  g_debug("the web engine keeps the session bus (its filter %s)", why);
  if (filter.pid) {
    ::kill(filter.pid, SIGKILL);
    ::waitpid(filter.pid, nullptr, 0);
  }
  if (filter.ready >= 0) ::close(filter.ready);
  filter = {};
}

void reap(GPid pid, int, gpointer) { g_spawn_close_pid(pid); }

bool engine_needs_filter() { return engine_has_own_player(webkit_get_major_version(), webkit_get_minor_version()); }

}  // namespace

void name_session_bus() {
  if (!engine_needs_filter() || env_value("DBUS_SESSION_BUS_ADDRESS")) return;
  const auto runtime_dir = env_value("XDG_RUNTIME_DIR");
  if (!runtime_dir) return;
  if (!g_file_test((*runtime_dir + "/bus").c_str(), G_FILE_TEST_EXISTS)) return;
  g_setenv("DBUS_SESSION_BUS_ADDRESS", session_bus_address(std::nullopt, runtime_dir, geteuid()).c_str(), TRUE);
}

void start_web_bus_filter(const std::string& app_id) {
  if (!engine_needs_filter() || session_bus_unresponsive()) return;
  const std::string bus = without_autolaunch(env_value("DBUS_SESSION_BUS_ADDRESS").value_or(""));
  if (bus.empty()) return;
  // The runtime folder is the session's to make; without one (and then
  // without the sandbox) the cache folder serves, as for the tray's icon.
  const auto runtime_dir = env_value("XDG_RUNTIME_DIR");
  const std::string base = runtime_dir_usable(runtime_dir) ? *runtime_dir : g_get_user_cache_dir();
  const std::string folder = base + "/" + app_id;
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    g_debug("the web engine keeps the session bus (no folder %s)", folder.c_str());
    return;
  }
  // One first instance at a time: a socket here was left by one that ended.
  std::string socket = folder + "/web-bus";
  ::unlink(socket.c_str());

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  constexpr int kChildFd = 3;
  std::vector<std::string> args = web_bus_filter_args(kChildFd, bus, socket);
  std::vector<char*> argv{const_cast<char*>(kDbusProxy)};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int source_fds[] = {ends[1]};
  const int target_fds[] = {kChildFd};
  g_autoptr(GError) error = nullptr;
  GPid pid = 0;
  const bool started = g_spawn_async_with_pipes_and_fds(
      nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
      nullptr, -1, -1, -1, source_fds, target_fds, 1, &pid, nullptr, nullptr, nullptr, &error);
  ::close(ends[1]);
  if (!started) {
    ::close(ends[0]);
    g_debug("the web engine keeps the session bus (cannot run %s: %s)", kDbusProxy, error->message);
    return;
  }
  filter = {pid, ends[0], std::move(socket)};
}

void give_web_engine_its_bus() {
  if (filter.ready < 0) return;
  pollfd ready{filter.ready, POLLIN, 0};
  if (::poll(&ready, 1, kReadyBoundMs) != 1) return drop_filter("did not listen in time");
  char byte = 0;
  if (::read(filter.ready, &byte, 1) != 1) return drop_filter("ended");
  // Reaped when it ends, with the process or before.
  g_child_watch_add(std::exchange(filter.pid, 0), reap, nullptr);
  point_engine_session_bus("unix:path=" + dbus_address_escape(filter.socket));
}

}  // namespace lumora
