// An owning holder for one reference to a GObject, for class members:
// g_autoptr cannot be a member, and a hand-written unref in a destructor is
// easy to miss on a new path.
#pragma once
#include <glib-object.h>

#include <utility>

namespace lumora {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a "transfer full" result).
  explicit GObjectPtr(T* owned) : object_(owned) {}
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    reset(std::exchange(other.object_, nullptr));
    return *this;
  }
  ~GObjectPtr() { reset(); }

  // Adds a reference of its own to a borrowed object.
  static GObjectPtr ref(T* borrowed) {
    return GObjectPtr(borrowed ? static_cast<T*>(g_object_ref(borrowed)) : nullptr);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Drops the held reference and takes over owned.
  void reset(T* owned = nullptr) {
    if (T* old = std::exchange(object_, owned)) g_object_unref(old);
  }

 private:
  T* object_ = nullptr;
};

}  // namespace lumora
