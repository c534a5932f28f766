// The task manager: a background thread at the lowest priority that steps prioritised tasks
// cooperatively. It steps the highest-priority task until the task finishes or the queue
// changes; then it picks the highest again (tasks of equal priority in the order added).
//
// TaskManager::instance is the process's manager, made when the library loads; its thread
// starts with the first task and is stopped and joined when the library unloads (tasks still
// queued then are stopped). add() never waits for a step; remove() waits until the thread is
// between steps, so after it returns the task is not stepped again. Both may be called from any
// thread, also from a task's own operations on the manager's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "corvane/export.h"

namespace Velmora::Common {

// A task of the manager. Called on the manager's thread.
class CORVANE_API Task {
 public:
  // Once, before the first step.
  virtual void startTask() = 0;
  // One step of work; true when the task has finished.
  virtual bool stepTask() = 0;
  // When a started task leaves the manager (finished, removed or left at unload).
  virtual void stopTask() = 0;

 protected:
  ~Task() = default;
};

// Told when a task leaves the manager: with true when it finished; with false when it is
// removed; and with false (again) when the entry of a started task goes, after a finish, a
// removal or at unload, just before the task is stopped.
class CORVANE_API TaskListener {
 public:
  virtual void taskEnded(Task* task, bool finished) = 0;

 protected:
  ~TaskListener() = default;
};

class CORVANE_API TaskManager {
 public:
  // Queues task at priority (higher first), or moves a queued task up to a higher priority (a
  // lower one changes nothing). The listener, when given, is kept with a new entry. A null task
  // or a NaN priority is reported and ignored.
  virtual void add(Task* task, float priority, TaskListener* listener = nullptr) = 0;
  // Takes task out: its listener is told (false), and a started task is stopped.
  virtual void remove(Task* task) = 0;

  static TaskManager* instance;

 protected:
  ~TaskManager() = default;
};

class CORVANE_API TaskManager_Impl final : public TaskManager {
 public:
  TaskManager_Impl() = default;
  ~TaskManager_Impl();  // shutdown()
  TaskManager_Impl(TaskManager_Impl const&) = delete;
  TaskManager_Impl& operator=(TaskManager_Impl const&) = delete;

  void add(Task* task, float priority, TaskListener* listener = nullptr) override;
  void remove(Task* task) override;

  // Stops and joins the thread (unless the caller is the thread itself: it leaves at its next
  // pass) and stops the tasks still queued; tasks added later are kept but never stepped.
  // Again: nothing more.
  void shutdown();

 private:
  struct Entry {
    Task* task;
    float priority;
    TaskListener* listener;
    bool started = false;  // under execMutex_
  };
  using Queue = std::multimap<float, std::shared_ptr<Entry>, std::greater<float>>;

  void work();
  void startWorker();  // under queueMutex_
  // Takes the entry of task out of the queue (under queueMutex_); null when there is none, or
  // when it is not `only` (when given).
  std::shared_ptr<Entry> takeOut(Task* task, Entry const* only = nullptr);
  // The entry has left the queue: tells its listener (false) and stops a started task.
  static void retire(Entry& e);

  std::mutex execMutex_;   // held around each pass of the worker and around removals; first
  std::mutex queueMutex_;  // guards the queue, the index and the flags below; second
  std::condition_variable queued_;
  Queue queue_;
  std::unordered_map<Task*, Queue::iterator> index_;
  std::atomic<bool> wake_{false};  // the queue changed: stop stepping and pick again
  std::atomic<int> removing_{0};    // removals waiting for the pass (changed under queueMutex_)
  bool quit_ = false;
  std::thread worker_;
  std::atomic<std::thread::id> workerId_{};
};

// The library unloads: shuts the process's manager down (TaskManager::instance) while the
// library's static objects still live. Nothing when they are already gone (process exit).
void stopProcessTaskManager();

}  // namespace Velmora::Common
