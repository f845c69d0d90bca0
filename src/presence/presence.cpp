#include "presence/presence.h"

#include <pthread.h>

#include <cerrno>
#include <thread>

#include "platform/random.h"
#include "presence/activity.h"

namespace lumora {

void RequestQueue::push(PresenceRequest r) {
  {
    std::lock_guard lock(mutex_);
    if (receiver_gone_) return;
    items_.push_back(std::move(r));
  }
  ready_.notify_one();
}

RequestQueue::Received RequestQueue::pop(std::chrono::steady_clock::duration wait) {
  std::unique_lock lock(mutex_);
  auto deadline = std::chrono::steady_clock::now() + wait;
  if (!ready_.wait_until(lock, deadline, [&] { return !items_.empty() || senders_gone_; })) return TimedOut{};
  if (items_.empty()) return Closed{};
  PresenceRequest r = std::move(items_.front());
  items_.pop_front();
  return r;
}

void RequestQueue::close_senders() {
  {
    std::lock_guard lock(mutex_);
    senders_gone_ = true;
  }
  ready_.notify_all();
}

void RequestQueue::close_receiver() {
  std::lock_guard lock(mutex_);
  receiver_gone_ = true;
  items_.clear();
}

bool WorkerOptions::system_random(discord::Nonce& out) { return os_random(out).ok(); }

namespace {

class Worker {
 public:
  Worker(RequestQueue& queue, WorkerOptions& o) : queue_(queue), o_(o) {}

  void run() {
    for (;;) {
      auto received = queue_.pop(o_.idle);
      if (std::holds_alternative<RequestQueue::Closed>(received)) return;  // drops the connection silently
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
    connection_ = discord::Connection::open(o_.socket_base(), o_.client_id);
    o_.observe(connection_ ? WorkerEvent::Connected : WorkerEvent::ConnectFailed);
    return connection_.has_value();
  }

  // False when the worker must end: no randomness for a nonce.
  bool carry_out() {
    discord::Nonce nonce;
    if (!o_.random(nonce)) return false;
    nlohmann::json activity = nullptr;
    if (remembered_->playing)
      activity = build_activity(*remembered_->playing, unix_seconds(o_.wall_clock()), o_.service_origin);
    if (connection_->set_activity(activity, nonce)) {
      o_.observe(WorkerEvent::Sent);
      return true;
    }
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
  WorkerOptions options;
  options.client_id = std::move(client_id);
  options.service_origin = std::move(service_origin);
  try {
    std::thread([queue, options = std::move(options)]() mutable {
      pthread_setname_np(pthread_self(), "presence");
      run_presence_worker(queue, std::move(options));
    }).detach();
  } catch (const std::system_error&) {
    // No worker: requests are dropped instead of piling up.
    queue->close_receiver();
  }
  return std::make_shared<Presence>(queue);
}

}  // namespace lumora
