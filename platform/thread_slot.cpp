/*
 * Wraps a pthread key, so each thread's value goes to the cleanup function when that thread ends;
 * the destructor cleans up only the calling thread's value.
 */
#include "platform/thread_slot.h"

#include <pthread.h>

#include <type_traits>

namespace platform {

// key_ is declared unsigned, so the key type must match it exactly.
static_assert(std::is_same_v<pthread_key_t, unsigned>);

ThreadSlot::ThreadSlot(void (*cleanup)(void*)) noexcept : cleanup_(cleanup) {
  pthread_key_t key;
  if (pthread_key_create(&key, cleanup) == 0) {
    key_ = key;
    valid_ = true;
  }
}

ThreadSlot::~ThreadSlot() {
  if (!valid_) return;
  valid_ = false;
  void* value = pthread_getspecific(key_);
  // The value is cleared before the key is deleted and cleaned up only afterwards.
  pthread_setspecific(key_, nullptr);
  pthread_key_delete(key_);
  if (value != nullptr && cleanup_ != nullptr) cleanup_(value);
}

void* ThreadSlot::get() const noexcept { return valid_ ? pthread_getspecific(key_) : nullptr; }

bool ThreadSlot::set(void* value) noexcept {
  return valid_ && pthread_setspecific(key_, value) == 0;
}

}  // namespace platform
