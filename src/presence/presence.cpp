#include "presence/presence.h"

#include <pthread.h>

#include <thread>

#include <glib.h>

#include "platform/random.h"
#include "presence/activity.h"
#include "presence/socket_watch.h"

namespace lumora {

bool WorkerOptions::system_random(discord::Nonce& out) { return os_random(out).ok(); }

namespace {

using Clock = std::chrono::steady_clock;

// After a socket appears, its owner may not listen yet: a few quick tries.
constexpr int kQuickTries = 5;
constexpr auto kQuickTryGap = std::chrono::milliseconds(200);

class Worker {
 public:
  Worker(RequestQueue& queue, WorkerOptions& o)
      : queue_(queue), o_(o), budget_(o.rate_limit.count, o.rate_limit.window) {}

  void run() {
    for (;;) {
      const auto now = Clock::now();
      const auto idle_end = now + o_.idle;
      const bool idle_first = !due_ || *due_ >= idle_end;
      auto received = queue_.pop((idle_first ? idle_end : *due_) - now, watched_fd());
      if (std::holds_alternative<RequestQueue::Closed>(received)) return;  // drops the connection silently
      if (std::holds_alternative<RequestQueue::WatchReady>(received)) {
        if (connection_) {
          // A lost connection is tried again at once, with the folders
          // watched first, so a client restarting meanwhile is not missed.
          if (watch_connection()) continue;
        } else {
          if (!sockets_.take_events()) continue;
          o_.observe(WorkerEvent::SocketAppeared);
          quick_tries_ = kQuickTries;
        }
      } else if (std::holds_alternative<RequestQueue::TimedOut>(received)) {
        if (idle_first) {
          o_.observe(WorkerEvent::IdleTimeout);
        } else {
          due_.reset();
        }
      } else {
        remembered_ = std::move(std::get<PresenceRequest>(received));
        delivered_ = false;
      }
      if (!deliver()) return;
    }
  }

 private:
  // While a state waits for a connection, the socket folders are watched;
  // while connected, the connection itself.
  int watched_fd() {
    if (connection_) return connection_->fd();
    if (!remembered_ || delivered_ || !o_.watch_socket_folders) return -1;
    sockets_.arm(o_.socket_base());
    return sockets_.fd();
  }

  // Sends the remembered state unless Discord already has it. False when
  // the worker must end: no randomness for a nonce.
  bool deliver() {
    if (!remembered_ || delivered_) return true;
    if (!connection_) {
      // Watched before the attempt, so a socket that comes just after it is seen.
      if (o_.watch_socket_folders) sockets_.arm(o_.socket_base());
      if (!connect()) {
        if (quick_tries_ > 0) {
          --quick_tries_;
          due_ = Clock::now() + kQuickTryGap;
        }
        return true;
      }
    }
    // A connection can take seconds: what the page asked meanwhile is newer.
    if (auto newer = queue_.take()) remembered_ = std::move(*newer);
    const auto now = Clock::now();
    if (const auto allowed = budget_.next_allowed(now); allowed > now) {
      due_ = allowed;
      return true;
    }
    budget_.record(now);
    return carry_out();
  }

  bool connect() {
    auto opened = discord::Connection::open(o_.socket_base(), o_.client_id, o_.io_bound);
    if (!opened) {
      g_debug("Discord: %s", opened.error().c_str());
      o_.observe(WorkerEvent::ConnectFailed);
      return false;
    }
    connection_.emplace(std::move(*opened));
    quick_tries_ = 0;
    due_.reset();
    (void)sockets_.take_events();  // news from before the connection
    o_.observe(WorkerEvent::Connected);
    return true;
  }

  // Discord spoke or hung up while nothing was asked of it. A client that
  // quit or restarted is noticed here, so the remembered activity goes to
  // its next instance as soon as its socket appears (or after the idle
  // wait) instead of waiting for a new call.
  // True while the connection holds.
  bool watch_connection() {
    auto drained = connection_->drain();
    if (drained) return true;
    g_debug("Discord: connection lost while idle: %s", drained.error().c_str());
    connection_.reset();
    delivered_ = false;
    o_.observe(WorkerEvent::ConnectionLost);
    return false;
  }

  // False when the worker must end: no randomness for a nonce.
  bool carry_out() {
    discord::Nonce nonce;
    if (!o_.random(nonce)) {
      g_debug("presence: no random bytes for a nonce; the worker ends");
      return false;
    }
    nlohmann::json activity = nullptr;
    if (remembered_->playing)
      activity = build_activity(*remembered_->playing, unix_seconds(o_.wall_clock()), o_.service_origin);
    auto sent = connection_->set_activity(activity, nonce);
    if (sent) {
      delivered_ = true;
      o_.observe(WorkerEvent::Sent);
      return true;
    }
    g_debug("Discord: SET_ACTIVITY failed: %s", sent.error().c_str());
    // The request stays remembered for the next attempt on a fresh connection.
    connection_->close();
    connection_.reset();
    o_.observe(WorkerEvent::SendFailed);
    return true;
  }

  RequestQueue& queue_;
  WorkerOptions& o_;
  RateWindow budget_;
  discord::SocketWatch sockets_;
  std::optional<discord::Connection> connection_;
  // The newest state asked for, and whether Discord has it.
  std::optional<PresenceRequest> remembered_;
  bool delivered_ = false;
  // When the worker acts on its own next: the rate limit or a quick try.
  std::optional<Clock::time_point> due_;
  int quick_tries_ = 0;
};

}  // namespace

void run_presence_worker(const std::shared_ptr<RequestQueue>& queue, WorkerOptions options) {
  {
    Worker worker(*queue, options);
    worker.run();
  }
  queue->close_receiver();
  options.observe(WorkerEvent::Ended);
}

std::shared_ptr<Presence> start_presence(std::string client_id, std::string service_origin) {
  auto queue = std::make_shared<RequestQueue>();
  if (queue->receiver_gone()) return std::make_shared<Presence>(queue);
  WorkerOptions options;
  options.client_id = std::move(client_id);
  options.service_origin = std::move(service_origin);
  try {
    std::thread([queue, options = std::move(options)]() mutable {
      pthread_setname_np(pthread_self(), "presence");
      run_presence_worker(queue, std::move(options));
    }).detach();
  } catch (const std::system_error& e) {
    g_debug("presence: no worker thread (%s); requests will be dropped", e.what());
    queue->close_receiver();
  }
  return std::make_shared<Presence>(queue);
}

}  // namespace lumora
