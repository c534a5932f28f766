// ThreadSlot: one value per thread, cleaned up when its thread ends. Unlike a C++ thread_local
// object with a destructor, it does not hold the shared library that uses it in the process:
// the run-time library keeps such a library loaded, even after dlclose, until every thread
// that touched the object has ended.
//
// Make the slot once (a static object of the library) and use it from any thread. When it
// goes, the calling thread's value is cleaned up; values other threads still hold are left as
// they are (their clean-up no longer runs).
#pragma once

namespace platform {

class ThreadSlot {
 public:
  explicit ThreadSlot(void (*cleanup)(void* value)) noexcept;
  ~ThreadSlot();
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;

  // Whether the slot could be made (and has not gone).
  bool valid() const noexcept { return valid_; }
  // The calling thread's value; null when none was set.
  void* get() const noexcept;
  // Sets the calling thread's value (cleaned up when the thread ends, when not null). False
  // when the slot is not valid or the system refused.
  bool set(void* value) noexcept;

 private:
  void (*cleanup_)(void*);
  unsigned key_ = 0;
  bool valid_ = false;
};

}  // namespace platform
