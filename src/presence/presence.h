// The presence manager: a queue of requests from the page and the tray, and
// the worker thread that alone talks to Discord.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "platform/rate_window.h"
#include "presence/discord_connection.h"
#include "presence/playing.h"

namespace lumora {

// Show a track, or clear the activity (no track).
struct PresenceRequest {
  std::optional<Playing> playing;

  static PresenceRequest show(Playing p) { return {std::move(p)}; }
  static PresenceRequest clear() { return {}; }
  bool operator==(const PresenceRequest&) const = default;
};

// Longest wait for a request before a remembered one is retried.
inline constexpr int kReconnectIdleSeconds = 20;

// Many senders, one receiver, and room for one request: a request that
// waits is replaced by a newer one, since only the newest state (a track
// or a clear) is worth sending. The receiver waits on an eventfd so that
// it can watch a descriptor at the same time.
class RequestQueue {
 public:
  struct Closed {};
  struct TimedOut {};
  struct WatchReady {};  // the watched descriptor can be read or has hung up
  using Received = std::variant<PresenceRequest, TimedOut, Closed, WatchReady>;

  // Without an eventfd the queue starts with its receiver gone.
  RequestQueue();
  RequestQueue(const RequestQueue&) = delete;
  RequestQueue& operator=(const RequestQueue&) = delete;
  ~RequestQueue();

  // Replaces a waiting request. Dropped when the receiver is gone.
  void push(PresenceRequest r);
  // A waiting request is still handed out after the senders are gone, and
  // before anything on watch_fd (-1: watch nothing).
  Received pop(std::chrono::steady_clock::duration wait, int watch_fd = -1);
  // The waiting request, if any, without waiting.
  std::optional<PresenceRequest> take();
  void close_senders();
  void close_receiver();
  bool receiver_gone();

 private:
  void wake();

  std::mutex mutex_;
  int wake_fd_ = -1;
  std::optional<PresenceRequest> waiting_;
  bool senders_gone_ = false;
  bool receiver_gone_ = false;
};

// The shared sending end. When it is destroyed the worker ends.
class Presence {
 public:
  explicit Presence(std::shared_ptr<RequestQueue> queue) : queue_(std::move(queue)) {}
  Presence(const Presence&) = delete;
  Presence& operator=(const Presence&) = delete;
  ~Presence() { queue_->close_senders(); }

  // Never blocks and never fails; a request to an ended worker is lost.
  void enqueue(PresenceRequest request) const { queue_->push(std::move(request)); }

 private:
  std::shared_ptr<RequestQueue> queue_;
};

// What the worker does, for observers (tests).
enum class WorkerEvent {
  IdleTimeout,
  ConnectFailed,
  Connected,
  Sent,
  SendFailed,
  ConnectionLost,
  SocketAppeared,  // the folder watch saw a socket (or its folder) appear
  Ended
};

// Discord's developer documentation gives activity updates "a rate limit of
// 5 updates per 20 seconds" (discord.com/developers/docs/game-sdk/activities,
// UpdateActivity, which the client's SET_ACTIVITY command serves).
struct RateLimit {
  std::size_t count = 5;  // 0: no limit (benchmarks of the path alone)
  std::chrono::steady_clock::duration window = std::chrono::seconds(20);
};

struct WorkerOptions {
  std::string client_id;
  std::string service_origin;
  std::chrono::steady_clock::duration idle = std::chrono::seconds(kReconnectIdleSeconds);
  // Bound of each connect, handshake and command with its reply.
  std::chrono::steady_clock::duration io_bound = discord::kIoBound;
  RateLimit rate_limit;
  // Off: only the idle retry finds a client that starts later, as when the
  // system has no inotify instance to spare.
  bool watch_socket_folders = true;
  std::function<std::chrono::system_clock::time_point()> wall_clock = [] { return std::chrono::system_clock::now(); };
  // Read again for every connection attempt.
  std::function<std::string()> socket_base = [] { return discord::socket_base(discord::process_env()); };
  // Fills a nonce; false when the system has no randomness to give.
  std::function<bool(discord::Nonce&)> random = system_random;
  std::function<void(WorkerEvent)> observe = [](WorkerEvent) {};

  static bool system_random(discord::Nonce& out);
};

// Runs the worker loop on the calling thread until the queue closes (or no
// nonce can be made). Closes the receiving end when it returns.
void run_presence_worker(const std::shared_ptr<RequestQueue>& queue, WorkerOptions options);

// Creates the queue and starts the detached worker; returns the sending end.
std::shared_ptr<Presence> start_presence(std::string client_id, std::string service_origin);

}  // namespace lumora
