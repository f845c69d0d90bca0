#include "presence/presence.h"

#include <pthread.h>

#include <thread>

#include <glib.h>

#include "platform/random.h"
#include "presence/activity.h"

namespace lumora {

bool WorkerOptions::system_random(discord::Nonce& out) { return os_random(out).ok(); }

namespace {

class Worker {
 public:
  Worker(RequestQueue& queue, WorkerOptions& o) : queue_(queue), o_(o) {}

  void run() {
    for (;;) {
      auto received = queue_.pop(o_.idle, connection_ ? connection_->fd() : -1);
      if (std::holds_alternative<RequestQueue::Closed>(received)) return;  // drops the connection silently
      if (std::holds_alternative<RequestQueue::WatchReady>(received)) {
        watch_connection();
        continue;
      }
      if (std::holds_alternative<RequestQueue::TimedOut>(received)) {
        o_.observe(WorkerEvent::IdleTimeout);
        if (connection_ || !remembered_) continue;
      } else {
        remembered_ = std::move(std::get<PresenceRequest>(received));
      }
      if (!connection_ && !connect()) continue;
      if (!carry_out()) return;
    }
  }

 private:
  bool connect() {
    auto opened = discord::Connection::open(o_.socket_base(), o_.client_id, o_.io_bound);
    if (!opened) {
      g_debug("Discord: %s", opened.error().c_str());
      o_.observe(WorkerEvent::ConnectFailed);
      return false;
    }
    connection_.emplace(std::move(*opened));
    o_.observe(WorkerEvent::Connected);
    return true;
  }

  // Discord spoke or hung up while nothing was asked of it. A client that
  // quit or restarted is noticed here, so the remembered activity goes to
  // its next instance after the idle wait instead of waiting for a new call.
  void watch_connection() {
    if (auto drained = connection_->drain(); !drained) {
      g_debug("Discord: connection lost while idle: %s", drained.error().c_str());
      connection_.reset();
      o_.observe(WorkerEvent::ConnectionLost);
    }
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
  std::optional<discord::Connection> connection_;
  std::optional<PresenceRequest> remembered_;
};

}  // namespace

void run_presence_worker(std::shared_ptr<RequestQueue> queue, WorkerOptions options) {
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
