// A time bound for a blocking GIO call: the cancellable given to the call
// is cancelled when the bound passes before the guard is dropped.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/gobject_ptr_gtk.h"

typedef struct _GCancellable GCancellable;

namespace lumora {

class CancelAfter {
 public:
  explicit CancelAfter(std::chrono::milliseconds bound);
  CancelAfter(const CancelAfter&) = delete;
  CancelAfter& operator=(const CancelAfter&) = delete;
  ~CancelAfter();

  GCancellable* cancellable() const { return cancellable_.get(); }
  bool expired() const { return expired_; }

 private:
  GObjectPtr<GCancellable> cancellable_;
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::atomic<bool> expired_{false};
  std::thread timer_;
};

}  // namespace lumora
