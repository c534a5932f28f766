#include "corvane/timer/timer_thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <queue>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Velmora::Common::timer_thread {
namespace {

using Clock = std::chrono::steady_clock;

struct Due {
  Clock::time_point when;
  unsigned id;
  unsigned generation;  // an entry of an earlier arming of the event is stale
  bool operator>(const Due& other) const { return when > other.when; }
};

struct Event {
  Target* target;
  unsigned period;  // milliseconds; 0 for a one-shot event
  unsigned generation;
};

class Thread {
 public:
  unsigned start(Target* target, unsigned delay, bool periodic) {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_) return 0;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    unsigned id;
    do {
      id = ++lastId_;
    } while (id == 0 || events_.count(id) != 0);
    unsigned generation = ++generation_;
    events_[id] = Event{target, periodic ? delay : 0, generation};
    due_.push(Due{Clock::now() + std::chrono::milliseconds(delay), id, generation});
    wake_.notify_one();
    return id;
  }

  void stop(unsigned id) {
    std::lock_guard<std::mutex> guard(lock_);
    events_.erase(id);  // its heap entry is dropped when it comes up
  }

  void waitIdle(Target* target) {
    if (onTimerThread()) return;
    std::unique_lock<std::mutex> guard(lock_);
    idle_.wait(guard, [&] { return running_ != target; });
  }

  bool onTimerThread() {
    std::lock_guard<std::mutex> guard(lock_);
    return thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
  }

  // At unload: the events left are dropped, with the memory that held them, and the thread is
  // joined. Again later: nothing.
  void shutdown() {
    std::thread thread;
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopped_ = true;
      decltype(events_)().swap(events_);
      decltype(due_)().swap(due_);
      wake_.notify_one();
      thread = std::move(thread_);
    }
    if (thread.joinable()) {
      if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
      } else {
        thread.join();
      }
    }
  }

 private:
  void run() {
    std::unique_lock<std::mutex> guard(lock_);
    while (!stopped_) {
      if (due_.empty()) {
        wake_.wait(guard);
        continue;
      }
      Due next = due_.top();
      auto found = events_.find(next.id);
      if (found == events_.end() || found->second.generation != next.generation) {
        due_.pop();
        continue;
      }
      Clock::time_point now = Clock::now();
      if (now < next.when) {
        wake_.wait_until(guard, next.when);
        continue;
      }
      due_.pop();
      Event event = found->second;
      if (event.period != 0) {
        unsigned generation = ++generation_;
        found->second.generation = generation;
        Clock::time_point when = next.when + std::chrono::milliseconds(event.period);
        if (when < now) when = now + std::chrono::milliseconds(event.period);  // fell behind
        due_.push(Due{when, next.id, generation});
      } else {
        events_.erase(found);
      }
      running_ = event.target;
      guard.unlock();
      event.target->timerFired(next.id);
      guard.lock();
      running_ = nullptr;
      idle_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::thread thread_;
  bool stopped_ = false;
  unsigned lastId_ = 0;
  unsigned generation_ = 0;
  std::unordered_map<unsigned, Event> events_;
  std::priority_queue<Due, std::vector<Due>, std::greater<Due>> due_;
  Target* running_ = nullptr;
};

// Never destroyed, so that a keeper destroyed after unload (by a static destructor that runs
// later, or at process exit) finds it, stopped. It lives in the library's own storage, not on
// the heap: once stopped it holds no memory, and a library unloaded with dlclose leaves nothing.
Thread& instance() {
  alignas(Thread) static unsigned char storage[sizeof(Thread)];
  static Thread* thread = new (storage) Thread;
  return *thread;
}

// At process exit static destructors run before the library's unload step: the thread is joined
// here, before the library's other static objects go.
struct Joiner {
  ~Joiner() { instance().shutdown(); }
} joiner;

}  // namespace

void shutdown() { instance().shutdown(); }

unsigned start(Target* target, unsigned delay, bool periodic) {
  return instance().start(target, delay, periodic);
}
void stop(unsigned id) { instance().stop(id); }
void waitIdle(Target* target) { instance().waitIdle(target); }
bool onTimerThread() { return instance().onTimerThread(); }

}  // namespace Velmora::Common::timer_thread
