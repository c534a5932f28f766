#include "corvane/signal/signal.h"

#include <cstring>
#include <vector>

namespace Signal {

namespace {

struct Slot {
  Evoker::Call call = nullptr;  // null: an empty slot, free for reuse
  void* data = nullptr;
  Evoker::Cleanup cleanup = nullptr;
};

bool matches(const Slot& s, Evoker::Call call, void* data, int size) {
  if (s.call == nullptr) return false;
  if (call != nullptr && call != s.call) return false;
  if (s.data != nullptr && data != nullptr) return std::memcmp(s.data, data, static_cast<size_t>(size)) == 0;
  return data == nullptr;
}

}  // namespace

struct Evoker::Impl {
  bool evoking = false;
  std::vector<Slot> slots;
  std::vector<Slot> pending;  // inserted during evoke()

  void place(const Slot& s) {
    for (Slot& free : slots) {
      if (free.call == nullptr) {
        free = s;
        return;
      }
    }
    slots.push_back(s);
  }

  // Empties the slot first, so that a clean-up that comes back here finds it gone.
  static void release(std::vector<Slot>& v, size_t i) {
    Slot s = v[i];
    v[i] = Slot();
    if (s.cleanup != nullptr) s.cleanup(s.data);
  }

  int removeFrom(std::vector<Slot>& v, Call call, void* data, int size) {
    int released = 0;
    // Slots that clean-ups add meanwhile are not looked at; the vector may grow under us.
    const size_t n = v.size();
    for (size_t i = 0; i < n && i < v.size(); ++i) {
      if (matches(v[i], call, data, size)) {
        release(v, i);
        ++released;
      }
    }
    return released;
  }

  void endPass() {
    evoking = false;
    std::vector<Slot> waiting;
    waiting.swap(pending);
    for (const Slot& s : waiting)
      if (s.call != nullptr) place(s);
  }
};

Evoker::Evoker() : impl_(new Impl) {}

Evoker::~Evoker() {
  clear();
  delete impl_;
}

void Evoker::insert(Call call, void* data, Cleanup cleanup) {
  if (call == nullptr) return;
  Slot s{call, data, cleanup};
  if (impl_->evoking) impl_->pending.push_back(s);
  else impl_->place(s);
}

int Evoker::remove(Call call, void* data, int size) {
  if (size < 0) return 0;
  int released = impl_->removeFrom(impl_->slots, call, data, size);
  released += impl_->removeFrom(impl_->pending, call, data, size);
  return released;
}

void Evoker::clear() { remove(nullptr, nullptr, 0); }

void Evoker::evoke(void* argument) {
  Impl& m = *impl_;
  if (m.evoking) return;
  m.evoking = true;
  try {
    // Nothing is appended to slots during the pass (insertions wait in pending), but a slot's
    // contents may change: read it afresh each time.
    for (size_t i = 0; i < m.slots.size(); ++i) {
      const Slot s = m.slots[i];
      if (s.call != nullptr) s.call(s.data, argument);
    }
  } catch (...) {
    m.endPass();
    throw;
  }
  m.endPass();
}

}  // namespace Signal
