#include "corvane/parallel/task_manager.h"

#include <cmath>
#include <system_error>
#include <vector>

#include "corvane/diag/assertion.h"
#include "platform/thread_priority.h"

namespace Velmora::Common {

TaskManager* TaskManager::instance = nullptr;

namespace {

// The process's manager: made when the library loads, its thread stopped when it unloads.
// At process exit static destructors run before the library's unload step: the manager is
// stopped here then, and the unload step finds instance null.
struct ProcessTaskManager {
  TaskManager_Impl manager;
  ProcessTaskManager() { TaskManager::instance = &manager; }
  ~ProcessTaskManager() { TaskManager::instance = nullptr; }
} processTaskManager;

}  // namespace

void stopProcessTaskManager() {
  if (TaskManager::instance == &processTaskManager.manager) processTaskManager.manager.shutdown();
}

TaskManager_Impl::~TaskManager_Impl() { shutdown(); }

void TaskManager_Impl::shutdown() {
  {
    std::lock_guard<std::mutex> q(queueMutex_);
    quit_ = true;
    wake_.store(true, std::memory_order_release);
  }
  queued_.notify_all();
  if (worker_.joinable()) {
    if (worker_.get_id() == std::this_thread::get_id())
      worker_.detach();  // ended by its own task: it leaves at its next pass
    else
      worker_.join();
  }
  std::lock_guard<std::mutex> exec(execMutex_);
  Queue left;
  {
    std::lock_guard<std::mutex> q(queueMutex_);
    left.swap(queue_);
    index_.clear();
  }
  for (auto& [priority, e] : left) retire(*e);
}

void TaskManager_Impl::startWorker() {
  if (worker_.joinable() || quit_) return;
  try {
    worker_ = std::thread(&TaskManager_Impl::work, this);
    workerId_.store(worker_.get_id(), std::memory_order_release);
  } catch (std::system_error const&) {
    CORVANE_REPORT("TaskManager: no thread could be made");
  }
}

void TaskManager_Impl::add(Task* task, float priority, TaskListener* listener) {
  if (!CORVANE_ASSERT(task != nullptr)) return;
  if (std::isnan(priority)) {
    CORVANE_REPORT("TaskManager::add: a NaN priority; the task is ignored");
    return;
  }
  {
    std::lock_guard<std::mutex> q(queueMutex_);
    if (quit_) return;
    startWorker();
    auto found = index_.find(task);
    if (found == index_.end()) {
      auto e = std::make_shared<Entry>(Entry{task, priority, listener});
      index_[task] = queue_.emplace(priority, std::move(e));
    } else if (found->second->second->priority < priority) {
      std::shared_ptr<Entry> e = found->second->second;
      queue_.erase(found->second);
      e->priority = priority;
      found->second = queue_.emplace(priority, std::move(e));
    }
    wake_.store(true, std::memory_order_release);
  }
  queued_.notify_one();
}

std::shared_ptr<TaskManager_Impl::Entry> TaskManager_Impl::takeOut(Task* task, Entry const* only) {
  auto found = index_.find(task);
  if (found == index_.end()) return nullptr;
  std::shared_ptr<Entry> e = found->second->second;
  if (only != nullptr && e.get() != only) return nullptr;
  queue_.erase(found->second);
  index_.erase(found);
  return e;
}

void TaskManager_Impl::retire(Entry& e) {
  if (e.started) {
    if (e.listener != nullptr) e.listener->taskEnded(e.task, false);
    e.task->stopTask();
  }
}

void TaskManager_Impl::remove(Task* task) {
  if (task == nullptr) return;
  wake_.store(true, std::memory_order_release);
  // On the manager's own thread (a task's operation) the pass is already held.
  const bool onWorker = workerId_.load(std::memory_order_acquire) == std::this_thread::get_id();
  std::unique_lock<std::mutex> exec(execMutex_, std::defer_lock);
  if (!onWorker) {
    {
      std::lock_guard<std::mutex> q(queueMutex_);
      ++removing_;  // the worker starts no pass and no step while a removal waits
    }
    exec.lock();
  }
  std::shared_ptr<Entry> e;
  {
    std::lock_guard<std::mutex> q(queueMutex_);
    e = takeOut(task);
    if (!onWorker) --removing_;
  }
  if (!onWorker) queued_.notify_all();
  if (e == nullptr) return;
  if (e->listener != nullptr) e->listener->taskEnded(task, false);
  retire(*e);
}

void TaskManager_Impl::work() {
  platform::lowerCurrentThreadPriority();
  for (;;) {
    {
      // Idle waits hold no pass, so removals never wait for an idle thread.
      std::unique_lock<std::mutex> q(queueMutex_);
      queued_.wait(q, [this] { return quit_ || (!queue_.empty() && removing_ == 0); });
      if (quit_) return;
    }
    std::lock_guard<std::mutex> exec(execMutex_);
    std::shared_ptr<Entry> e;
    {
      std::lock_guard<std::mutex> q(queueMutex_);
      if (quit_) return;
      // A change noted before this pick is answered by it.
      wake_.store(false, std::memory_order_release);
      if (queue_.empty()) continue;
      e = queue_.begin()->second;
    }
    if (!e->started) {
      e->task->startTask();
      e->started = true;
    }
    while (!wake_.load(std::memory_order_acquire) && removing_.load(std::memory_order_acquire) == 0) {
      if (!e->task->stepTask()) continue;
      // Finished, unless a removal from inside the step took it out already.
      bool queued;
      {
        std::lock_guard<std::mutex> q(queueMutex_);
        queued = takeOut(e->task, e.get()) != nullptr;
      }
      if (queued) {
        if (e->listener != nullptr) e->listener->taskEnded(e->task, true);
        retire(*e);
      }
      break;
    }
  }
}

}  // namespace Velmora::Common
