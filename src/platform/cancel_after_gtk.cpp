/*
 * A helper thread waits for the bound or the destructor's done flag, whichever comes first, and
 * cancels only on the bound.
 */
#include "platform/cancel_after_gtk.h"

#include <gio/gio.h>

namespace lumora {

CancelAfter::CancelAfter(std::chrono::milliseconds bound) : cancellable_(g_cancellable_new()) {
  timer_ = std::thread([this, bound] {
    std::unique_lock lock(mutex_);
    if (done_changed_.wait_for(lock, bound, [this] { return done_; })) return;
    expired_ = true;
    g_cancellable_cancel(cancellable_.get());
  });
}

CancelAfter::~CancelAfter() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  done_changed_.notify_all();
  // Joining keeps the members alive until the thread has finished with them.
  timer_.join();
}

}  // namespace lumora
