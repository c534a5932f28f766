// misc::IRefCounter and misc::pIRefCounter<T>: a reference-counted base that deletes itself
// when its last reference goes, and the smart pointer that holds such references. Used by the
// per-square objects a surface hands out. Not thread-safe: one thread per object.
#pragma once

#include <cstdint>

#include "geomesh/export.h"

namespace misc {

class GEOMESH_API IRefCounter {
 public:
  IRefCounter() = default;
  IRefCounter(const IRefCounter&) = delete;
  IRefCounter& operator=(const IRefCounter&) = delete;
  virtual ~IRefCounter() = default;

  // One more reference.
  virtual void AddRef() { ++refs_; }
  // One reference fewer; the object deletes itself when fewer than one remain.
  virtual void Release() {
    if (--refs_ < 1) delete this;
  }
  // One reference fewer, without deleting.
  virtual void Drop() { --refs_; }

  int32_t refCount() const { return refs_; }

 private:
  int32_t refs_ = 0;
};

template <class T>
class pIRefCounter {
 public:
  pIRefCounter() = default;
  pIRefCounter(T* p) : p_(p) {  // NOLINT: takes a reference like a pointer
    if (p_) p_->AddRef();
  }
  pIRefCounter(const pIRefCounter& o) : pIRefCounter(o.p_) {}
  pIRefCounter(pIRefCounter&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ~pIRefCounter() { reset(); }
  pIRefCounter& operator=(const pIRefCounter& o) { return *this = o.p_; }
  pIRefCounter& operator=(pIRefCounter&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  pIRefCounter& operator=(T* p) {
    if (p) p->AddRef();  // first, so that assigning the held object keeps it alive
    reset();
    p_ = p;
    return *this;
  }
  void reset() {
    T* p = p_;
    p_ = nullptr;
    if (p) p->Release();
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  operator T*() const { return p_; }  // NOLINT
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace misc
