// Unknown<T>: the reference counting of the concrete classes of the object framework
// (Unknown<IClassFactory> under every factory, Unknown<Serializer> under the serializers). It
// implements IUnknown's three slots over an atomic count that starts at 0, so references may be
// added and given back from any thread; the last Release ends the object through dispose, the
// slot that T declares where a destructor would stand (or, for an interface without one, the
// first slot after T's own).
#pragma once

#include <atomic>
#include <utility>

#include "corvane/diag/assertion.h"
#include "platform/com.h"

namespace Velmora::Common {

template <class T>
class Unknown : public T {
 public:
  // No interface is given out: *out becomes null and the answer is E_NOINTERFACE.
  HRESULT QueryInterface(REFIID, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Adds 1 and answers the new count.
  ULONG AddRef() override {
    return static_cast<ULONG>(refCount_.fetch_add(1, std::memory_order_relaxed) + 1);
  }
  // Takes 1 away; when the count falls below 1, ends the object (a count below 0, a Release
  // of an object nobody held, is reported first). Touches nothing of the object afterwards.
  ULONG Release() override {
    const int count = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count < 0) CORVANE_REPORT("Release of an object whose reference count was 0");
    if (count < 1) this->dispose();
    return static_cast<ULONG>(count);
  }

  int referenceCount() const { return refCount_.load(std::memory_order_relaxed); }

 protected:
  template <class... Args>
  explicit Unknown(Args&&... args) : T(std::forward<Args>(args)...) {}
  ~Unknown() = default;

 public:
  // Ends the object at once (its class's own `delete this`): T's slot, or a new one after
  // T's own when T has none.
  virtual void dispose() = 0;

 private:
  std::atomic<int> refCount_{0};
};

}  // namespace Velmora::Common
