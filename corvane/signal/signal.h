// Signal::Evoker: a list of plain-function call-backs, each with its user data and an optional
// clean-up function, called in order by evoke(). The list may change from inside a call-back:
// slots inserted during evoke() wait until the pass is over (they first run at the next
// evoke()), slots removed during it are skipped, and evoke() from inside a call-back is ignored.
//
// A slot's clean-up runs once, when the slot is released (by remove, clear or the destructor),
// after the slot has been emptied, so a clean-up may itself remove or insert slots. A call-back
// that throws ends the pass: the exception reaches the caller of evoke() and the evoker stays
// usable. One thread at a time.
#pragma once

#include "corvane/export.h"

namespace Signal {

class CORVANE_API Evoker {
 public:
  using Call = void (*)(void* data, void* argument);
  using Cleanup = void (*)(void* data);

  Evoker();
  ~Evoker();  // releases every slot
  Evoker(const Evoker&) = delete;
  Evoker& operator=(const Evoker&) = delete;

  // Adds a slot; a null call adds nothing.
  void insert(Call call, void* data, Cleanup cleanup);
  // Releases every slot whose call equals `call` (any call when null) and whose data matches:
  // when both data pointers are set, their first `size` bytes are equal; otherwise a slot matches
  // only when `data` is null. Answers the number of slots released; a negative size releases
  // nothing.
  int remove(Call call, void* data, int size);
  // Releases every slot.
  void clear();
  // Calls every slot in order with its data and `argument`.
  void evoke(void* argument);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace Signal
