/*
 * Runs an Activator's activate() on a std::thread started by resume(), with lock_ guarding thread_
 * against the readers. A small shared state, held through a shared_ptr by both the object and the
 * thread, carries the finished flag. This lets the thread mark its end even after the Thread
 * object is gone, and lets the destructor choose between joining and detaching.
 */
#include "corvane/parallel/thread.h"

#include <system_error>
#include <utility>

#include "corvane/diag/assertion.h"

namespace Velmora::Common {

void Activator::body(void* p) {
  if (p != nullptr) static_cast<Activator*>(p)->activate();
}

// shared arrives by value, so the thread holds its own reference and the flag outlives the object.
void Thread::run(Activator* target, std::shared_ptr<Shared> shared) {
  Activator::body(target);
  // From here on the object may be gone: only the shared state is touched.
  shared->finished.store(true, std::memory_order_release);
}

bool Thread::resume() {
  std::lock_guard<std::mutex> guard(lock_);
  // A joinable thread_ means it was already started: once made it stays joinable until the
  // destructor, so a finished thread is never restarted.
  if (thread_.joinable()) return true;
  try {
    thread_ = std::thread(&Thread::run, static_cast<Activator*>(this), shared_);
  } catch (std::system_error const&) {
    CORVANE_REPORT("Thread::resume: no thread could be made");
    return false;
  }
  return true;
}

bool Thread::suspend() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!thread_.joinable()) return true;
  CORVANE_REPORT("Thread::suspend: a running thread cannot be suspended");
  return false;
}

std::thread::native_handle_type Thread::getHandle() const {
  std::lock_guard<std::mutex> guard(lock_);
  // native_handle() is not const, hence the cast.
  return thread_.joinable() ? const_cast<std::thread&>(thread_).native_handle()
                            : std::thread::native_handle_type{};
}

std::thread::id Thread::getThreadId() const {
  std::lock_guard<std::mutex> guard(lock_);
  return thread_.get_id();
}

bool Thread::finished() const { return shared_->finished.load(std::memory_order_acquire); }

Thread::~Thread() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!thread_.joinable()) return;
  // Joining from the thread itself would fail, and joining a running body would block, so both are
  // detached; a finished body leaves only the tail of run() to wait for.
  if (thread_.get_id() == std::this_thread::get_id() || !finished())
    thread_.detach();
  else
    thread_.join();
}

}  // namespace Velmora::Common
