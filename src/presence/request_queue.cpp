/*
 * Passes presence requests to a receiver through a single slot, so a newer request replaces one
 * not yet taken. One mutex guards the slot and the two closing flags, while an eventfd lets pop()
 * sleep in poll beside a second descriptor. pop() drains the eventfd, looks at the slot and the
 * flag, and only then sleeps.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <glib.h>

#include "presence/presence.h"

namespace lumora {

RequestQueue::RequestQueue() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wake_fd_ < 0) {
    g_debug("presence: no eventfd (%s); requests will be dropped", std::strerror(errno));
    receiver_gone_ = true;
  }
}

RequestQueue::~RequestQueue() {
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void RequestQueue::wake() {
  uint64_t one = 1;
  // Only fails when the counter is saturated, which wakes the receiver anyway.
  (void)!::write(wake_fd_, &one, sizeof one);
}

void RequestQueue::push(PresenceRequest r) {
  {
    std::lock_guard lock(mutex_);
    if (receiver_gone_) return;
    // Overwrites a request still waiting: push A, then B before a pop, and pop returns only B.
    waiting_ = std::move(r);
  }
  wake();
}

RequestQueue::Received RequestQueue::pop(std::chrono::steady_clock::duration wait, int watch_fd) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + wait;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // Cleared before looking, so a push after the look wakes the poll below.
      uint64_t count;
      (void)!::read(wake_fd_, &count, sizeof count);
      if (waiting_) return *std::exchange(waiting_, std::nullopt);
      // Checked after the slot, so a request pushed before the senders closed is still delivered.
      if (senders_gone_) return Closed{};
    }
    // Rounded up: with 0.4 ms left, truncation to 0 would report TimedOut before the deadline.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {watch_fd, POLLIN, 0}};
    int rc = ::poll(fds, watch_fd >= 0 ? 2 : 1, left > 0 ? static_cast<int>(left) : 0);
    if (rc == 0) return TimedOut{};
    // A wake-up wins over the watched descriptor. When poll fails, as with EINTR, the loop runs
    // again with the time that is left.
    if (rc > 0 && watch_fd >= 0 && fds[1].revents && !fds[0].revents) return WatchReady{};
  }
}

void RequestQueue::close_senders() {
  {
    std::lock_guard lock(mutex_);
    senders_gone_ = true;
  }
  wake();
}

void RequestQueue::close_receiver() {
  std::lock_guard lock(mutex_);
  receiver_gone_ = true;
  waiting_.reset();
}

std::optional<PresenceRequest> RequestQueue::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(waiting_, std::nullopt);
}

bool RequestQueue::receiver_gone() {
  std::lock_guard lock(mutex_);
  return receiver_gone_;
}

}  // namespace lumora
