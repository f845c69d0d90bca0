// Noticing a Discord socket as it appears, so that a client that starts or
// restarts gets the activity at once instead of at the next idle retry.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::discord {

// Pure: the folders to watch so that a socket appearing under base is seen.
// Each socket folder that exists; for one that does not (a sandboxed client
// not yet started), its deepest parent under base that does, where the
// missing folder will appear. No duplicates; "" stands for base itself.
std::vector<std::string> socket_watch_folders(std::string_view base,
                                              const std::function<bool(const std::string&)>& exists);

// Pure: whether an entry created in a watched folder can bring a socket: a
// socket's own name, or a folder on the way to one.
bool may_bring_socket(std::string_view name);

// An inotify watch over socket_watch_folders. Without inotify (the user's
// instance limit reached) it watches nothing and the idle retry remains.
class SocketWatch {
 public:
  SocketWatch();
  SocketWatch(const SocketWatch&) = delete;
  SocketWatch& operator=(const SocketWatch&) = delete;
  ~SocketWatch();

  // Watches the folders for base, adding the ones that appeared since the
  // last call. Cheap when nothing changed.
  void arm(const std::string& base);
  // Readable when something was created in a watched folder; -1 without inotify.
  int fd() const { return fd_; }
  // Reads what is pending; true when it may have brought a socket.
  bool take_events();

 private:
  int fd_ = -1;
  std::string base_;
  std::vector<std::string> watched_;
};

}  // namespace lumora::discord
