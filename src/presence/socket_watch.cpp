#include "presence/socket_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <glib.h>

#include "presence/discord_ipc.h"

namespace lumora::discord {

std::vector<std::string> socket_watch_folders(std::string_view base,
                                              const std::function<bool(const std::string&)>& exists) {
  std::vector<std::string> out;
  for (std::string_view folder : kSocketFolders) {
    // Walk up from the folder to base until one exists; base always counts.
    std::string relative(folder);
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    for (;;) {
      const std::string path = relative.empty() ? std::string(base) : join_path(base, relative);
      if (relative.empty() || exists(path)) {
        if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
        break;
      }
      auto slash = relative.rfind('/');
      relative.erase(slash == std::string::npos ? 0 : slash);
    }
  }
  return out;
}

bool may_bring_socket(std::string_view name) {
  constexpr std::string_view prefix = "discord-ipc-";
  if (name.size() == prefix.size() + 1 && name.starts_with(prefix) && name.back() >= '0' && name.back() <= '9')
    return true;
  for (std::string_view folder : kSocketFolders) {
    // Every component of a socket folder's path.
    while (!folder.empty()) {
      if (folder.back() == '/') folder.remove_suffix(1);
      auto slash = folder.rfind('/');
      if (folder.substr(slash == std::string_view::npos ? 0 : slash + 1) == name) return true;
      folder = slash == std::string_view::npos ? std::string_view() : folder.substr(0, slash);
    }
  }
  return false;
}

SocketWatch::SocketWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (fd_ < 0) g_debug("Discord: no folder watch (%s); a client is found by the idle retry", std::strerror(errno));
}

SocketWatch::~SocketWatch() {
  if (fd_ >= 0) ::close(fd_);
}

void SocketWatch::arm(const std::string& base) {
  if (fd_ < 0) return;
  if (base != base_) {
    // A new base leaves the old watches behind: start over.
    ::close(fd_);
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    base_ = base;
    watched_.clear();
    if (fd_ < 0) return;
  }
  auto is_folder = [](const std::string& path) {
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  for (const auto& folder : socket_watch_folders(base, is_folder)) {
    if (std::find(watched_.begin(), watched_.end(), folder) != watched_.end()) continue;
    // An empty base means the working folder, as for the candidates.
    const char* path = folder.empty() ? "." : folder.c_str();
    if (::inotify_add_watch(fd_, path, IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
      g_debug("Discord: cannot watch %s: %s", path, std::strerror(errno));
      continue;
    }
    watched_.push_back(folder);
  }
}

bool SocketWatch::take_events() {
  if (fd_ < 0) return false;
  bool relevant = false;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
      // A lost event or a watched folder gone: look again to be safe.
      if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED)) relevant = true;
      if (event->len && may_bring_socket(event->name)) relevant = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  // A folder that went away must be watched again once it is back.
  if (relevant) watched_.clear();
  return relevant;
}

}  // namespace lumora::discord
