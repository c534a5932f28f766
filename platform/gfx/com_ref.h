// An owning handle to one reference of a device object (texture, surface, vertex buffer): the
// reference goes back with Release when the handle is reset or goes, so no path of the caller,
// thrown exceptions included, keeps or loses one by mistake. One thread per handle.
#pragma once

#include <utility>

namespace platform::gfx {

template <class T>
class ComRef {
 public:
  ComRef() = default;
  // Adopts the reference the caller holds.
  explicit ComRef(T* object) : object_(object) {}
  ComRef(const ComRef& other) : object_(other.object_) {
    if (object_ != nullptr) object_->AddRef();
  }
  ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComRef& operator=(ComRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComRef() { reset(); }

  // A new reference to `object` (which the caller keeps its own).
  static ComRef share(T* object) {
    if (object != nullptr) object->AddRef();
    return ComRef(object);
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Releases what is held and gives the slot to a Create or Get call to fill.
  T** put() {
    reset();
    return &object_;
  }
  // Gives the reference to the caller.
  T* detach() { return std::exchange(object_, nullptr); }
  void reset() {
    if (T* o = std::exchange(object_, nullptr)) o->Release();
  }

 private:
  T* object_ = nullptr;
};

}  // namespace platform::gfx
