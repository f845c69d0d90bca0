// A stand-in for the Discord client: a real Unix socket in a temporary
// folder that records every frame byte for byte and misbehaves on demand.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fake {

// How the server answers the handshake of one connection.
enum class Reply {
  Normal,               // a READY-like JSON object
  EmptyPayload,         // length 0
  NotJson,              // "not json"
  NotUtf8,              // a JSON string holding a stray byte
  HugeLength,           // declares 4 GiB - 1 and sends nothing more
  CutShort,             // declares 100 bytes, sends 10, closes
  CloseOnAccept,        // closes before reading anything
  CloseAfterHandshake,  // normal reply, then closes: the next write fails
  Split,                // a normal reply sent in three pieces
  ErrorJson,            // a well-formed error object from the client
  Silent,               // reads everything, never answers: alive but frozen
  StopReading,          // normal reply, then never reads again
  CloseBeforeReply,     // normal reply, takes the first command, hangs up unanswered
  IgnoreCommands,       // normal reply, commands are read but never answered
  OtherFramesFirst,     // each command's reply comes after an event and a stranger's reply
  HugeCommandReply,     // a command's reply declares more than the cap
};

struct Frame {
  uint32_t opcode;
  std::string payload;
  std::string raw;  // header and payload as received
  bool whole;       // header and payload came in one read
};

struct Conn {
  std::vector<Frame> frames;
  bool ended = false;        // the server no longer holds the socket
  bool peer_closed = false;  // the client closed (end of stream seen)
};

// A temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/lumora-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class Server {
 public:
  // Listens on base/relative (folders are created).
  Server(const std::string& base, const std::string& relative = "discord-ipc-0") {
    path_ = base + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(listen_fd_, 16) != 0)
      throw std::runtime_error("fake discord: cannot listen on " + path_);
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    thread_ = std::thread([this] { loop(); });
  }
  ~Server() {
    char c = 'q';
    (void)!::write(wake_[1], &c, 1);
    thread_.join();
    for (auto& conn : live_) ::close(conn.fd);
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    ::unlink(path_.c_str());
  }

  // Replies for the next connections, in order; afterwards Normal.
  void replies(std::vector<Reply> next) {
    std::lock_guard lock(mutex_);
    for (auto r : next) plan_.push_back(r);
  }

  std::vector<Conn> connections() const {
    std::lock_guard lock(mutex_);
    return conns_;
  }

  // Waits until pred holds over the connections; false after the bound.
  bool wait(const std::function<bool(const std::vector<Conn>&)>& pred,
            std::chrono::seconds bound = std::chrono::seconds(20)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return pred(conns_); });
  }

  // Total SET_ACTIVITY frames over all connections.
  static size_t activity_frames(const std::vector<Conn>& conns) {
    size_t n = 0;
    for (auto& c : conns)
      for (auto& f : c.frames) n += f.opcode == 1;
    return n;
  }
  static bool all_ended(const std::vector<Conn>& conns) {
    for (auto& c : conns)
      if (!c.ended) return false;
    return true;
  }

  // Hangs up on every client at once, as a client that quits does; keeps
  // listening, as its next instance would.
  void hang_up_all() {
    std::lock_guard lock(mutex_);
    for (auto& c : live_) ::shutdown(c.fd, SHUT_RDWR);
  }

  // An event nobody asked for, to every client.
  void broadcast_event() {
    std::lock_guard lock(mutex_);
    const std::string event = R"({"cmd":"DISPATCH","data":{},"evt":"ACTIVITY_JOIN","nonce":null})";
    for (auto& c : live_) send_all(c.fd, frame(1, event.size(), event));
  }

  const std::string& path() const { return path_; }

 private:
  struct Live {
    int fd;
    size_t index;
    Reply reply;
    std::string buffer;
    bool answered = false;
    bool reading = true;
  };

  static void send_all(int fd, const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }
  static std::string frame(uint32_t op, uint32_t length, const std::string& payload) {
    std::string out(8, '\0');
    for (int i = 0; i < 4; ++i) {
      out[i] = static_cast<char>((op >> (8 * i)) & 0xFF);
      out[4 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    return out + payload;
  }

  void loop() {
    for (;;) {
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
      std::vector<size_t> which;  // live index of each fds entry after the first two
      for (size_t i = 0; i < live_.size(); ++i)
        if (live_[i].reading) {
          fds.push_back({live_[i].fd, POLLIN, 0});
          which.push_back(i);
        }
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents) return;
      // Walk back so erasing keeps the remaining indices valid.
      for (size_t i = fds.size(); i-- > 2;)
        if (fds[i].revents) serve(which[i - 2]);
      if (fds[1].revents & POLLIN) accept_one();
    }
  }

  void accept_one() {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::lock_guard lock(mutex_);
    Reply reply = Reply::Normal;
    if (!plan_.empty()) {
      reply = plan_.front();
      plan_.pop_front();
    }
    conns_.push_back({});
    if (reply == Reply::CloseOnAccept) {
      ::close(fd);
      conns_.back().ended = true;
    } else {
      live_.push_back({fd, conns_.size() - 1, reply, {}});
    }
    changed_.notify_all();
  }

  void end(size_t live_index, bool peer_closed) {
    Live& c = live_[live_index];
    ::close(c.fd);
    conns_[c.index].ended = true;
    conns_[c.index].peer_closed = peer_closed;
    live_.erase(live_.begin() + static_cast<long>(live_index));
  }

  void serve(size_t live_index) {
    Live& c = live_[live_index];
    char buf[1 << 16];
    ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    std::lock_guard lock(mutex_);
    if (n <= 0) {
      end(live_index, true);
      changed_.notify_all();
      return;
    }
    size_t fresh = c.buffer.size();  // where this read's bytes begin
    c.buffer.append(buf, static_cast<size_t>(n));
    size_t at = 0;
    bool close_now = false;
    while (c.buffer.size() - at >= 8) {
      auto u32 = [&](size_t off) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
          v |= static_cast<uint32_t>(static_cast<unsigned char>(c.buffer[off + i])) << (8 * i);
        return v;
      };
      uint32_t op = u32(at), len = u32(at + 4);
      if (c.buffer.size() - at - 8 < len) break;
      conns_[c.index].frames.push_back({op, c.buffer.substr(at + 8, len), c.buffer.substr(at, 8 + len), at >= fresh});
      at += 8 + len;
      if (!c.answered) {
        c.answered = true;
        close_now = answer(c);
      } else if (op == 1) {
        close_now = answer_command(c, conns_[c.index].frames.back().payload);
      }
      if (close_now || !c.reading) break;
    }
    c.buffer.erase(0, at);
    if (close_now) end(live_index, false);
    changed_.notify_all();
  }

  // Discord's answer to a command carries the command's nonce. Returns true
  // when the server hangs up instead.
  bool answer_command(Live& c, const std::string& payload) {
    auto nonce = nlohmann::json::parse(payload, nullptr, false).value("nonce", std::string());
    auto reply = [&](const std::string& n) {
      auto text = nlohmann::json{{"cmd", "SET_ACTIVITY"}, {"data", nullptr}, {"evt", nullptr}, {"nonce", n}}.dump();
      send_all(c.fd, frame(1, text.size(), text));
    };
    switch (c.reply) {
      case Reply::Silent:
      case Reply::IgnoreCommands: return false;
      case Reply::CloseBeforeReply: return true;
      case Reply::HugeCommandReply: send_all(c.fd, frame(1, 0x7FFFFFFFu, "")); return false;
      case Reply::OtherFramesFirst: {
        const std::string event = R"({"cmd":"DISPATCH","data":{},"evt":"ACTIVITY_JOIN","nonce":null})";
        send_all(c.fd, frame(1, event.size(), event));
        reply("00000000-0000-4000-8000-000000000000");
        send_all(c.fd, frame(1, 8, "not json"));
        break;
      }
      default: break;
    }
    reply(nonce);
    return false;
  }

  // Returns true when the server hangs up at once.
  bool answer(Live& c) {
    const std::string ready = R"({"cmd":"DISPATCH","data":{"v":1},"evt":"READY","nonce":null})";
    switch (c.reply) {
      case Reply::Normal: send_all(c.fd, frame(1, ready.size(), ready)); return false;
      case Reply::EmptyPayload: send_all(c.fd, frame(1, 0, "")); return false;
      case Reply::NotJson: send_all(c.fd, frame(1, 8, "not json")); return false;
      case Reply::NotUtf8: send_all(c.fd, frame(1, 4, std::string("\"a\xff\""))); return false;
      case Reply::HugeLength: send_all(c.fd, frame(1, 0xFFFFFFFFu, "")); return false;
      case Reply::CutShort: send_all(c.fd, frame(1, 100, "{\"evt\":\"RE")); return true;
      case Reply::CloseOnAccept: return true;
      case Reply::Silent: return false;
      case Reply::StopReading:
        c.reading = false;
        send_all(c.fd, frame(1, ready.size(), ready));
        return false;
      case Reply::CloseBeforeReply:
      case Reply::IgnoreCommands:
      case Reply::OtherFramesFirst:
      case Reply::HugeCommandReply: send_all(c.fd, frame(1, ready.size(), ready)); return false;
      case Reply::CloseAfterHandshake:
        // Shut reading first: a client quick enough to write before the
        // close still finds the peer gone.
        ::shutdown(c.fd, SHUT_RD);
        send_all(c.fd, frame(1, ready.size(), ready));
        return true;
      case Reply::ErrorJson: {
        const std::string err =
            R"({"cmd":"DISPATCH","data":{"code":4000,"message":"Invalid Client ID"},"evt":"ERROR"})";
        send_all(c.fd, frame(2, err.size(), err));
        return false;
      }
      case Reply::Split: {
        std::string all = frame(1, ready.size(), ready);
        // Pieces cut inside the header and inside the payload.
        for (auto [from, to] : {std::pair<size_t, size_t>{0, 5}, {5, 20}, {20, all.size()}}) {
          send_all(c.fd, all.substr(from, to - from));
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
      }
    }
    return false;
  }

  std::string path_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Reply> plan_;
  std::vector<Conn> conns_;
  std::vector<Live> live_;
};

// Number of open file descriptors of this process.
inline size_t open_fds() {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

}  // namespace fake
