// The plugin of the unload test: it uses the library's task manager, timer thread, parser and
// managers, as a host's module would.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "corvane/config_parser/config_parser.h"
#include "corvane/filemgr/file_manager.h"
#include "corvane/parallel/task_manager.h"
#include "corvane/serial/persistors_manager.h"
#include "corvane/timer/time_keeper.h"

namespace {

using namespace Velmora::Common;

// A task that finishes on its count-th step: Steps(3) returns false, false, then true as left goes
// 2, 1, 0; each step sleeps 1 ms.
class Steps final : public Task {
 public:
  explicit Steps(int count) : left(count) {}
  void startTask() override {}
  bool stepTask() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return --left <= 0;
  }
  // The run waits on this flag to know the task manager has ended the task.
  void stopTask() override { stopped = true; }
  std::atomic<int> left;
  std::atomic<bool> stopped{false};
};

// Counts timer call-backs; the counter is atomic because the run reads it from its own thread.
class Ticks final : public TimeKeeper::TimeListener {
 public:
  void onTime() override { ++calls; }
  std::atomic<int> calls{0};
};

template <class Predicate>
bool waitFor(Predicate done) {
  // Polls up to 10000 times with a 1 ms sleep, about ten seconds, then checks once more so a
  // success during the last sleep counts.
  for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

// Prints the reason and gives the failure code 1; 0 is success.
int fail(const char* what) {
  std::fprintf(stderr, "plugin: %s\n", what);
  return 1;
}

// Left running on purpose by the exit() case: the process ends with them.
Steps* endless = nullptr;
// Heap objects in namespace scope, so they outlive this call when the exit case leaves them
// running.
Ticks* running = nullptr;
TimeKeeper* runningKeeper = nullptr;

}  // namespace

extern "C" __attribute__((visibility("default"))) int corvanePluginRun(int leaveRunning) {
  if (globalFileManager == nullptr || globalFactoryManager == nullptr ||
      globalPersistorsManager == nullptr)
    return fail("the library did not make its managers when it loaded");

  const char text[] = "name = \"value\";\r\nlist = {1, 2, 3};\r\n";
  ConfigParser parser;
  // The parser takes the length as int32_t, without the terminating zero.
  if (!parser.parse(text, static_cast<int32_t>(std::strlen(text)))) return fail("no parse");

  Steps steps(3);
  TaskManager::instance->add(&steps, 1.0f);
  // steps lives on this stack frame, so the run must not return before the task manager has
  // stopped it.
  if (!waitFor([&] { return steps.stopped.load(); })) return fail("the task did not finish");

  if (leaveRunning != 0) {
    // 1 << 30 steps of at least 1 ms each cannot finish before the host exits.
    endless = new Steps(1 << 30);
    TaskManager::instance->add(endless, 1.0f);
    running = new Ticks;
    runningKeeper = new TimeKeeper;
    if (!runningKeeper->set(running, true, 5, 1)) return fail("no timer");
    if (!waitFor([] { return running->calls > 2; })) return fail("the timer did not fire");
    return 0;
  }
  Ticks ticks;
  TimeKeeper keeper;
  if (!keeper.set(&ticks, true, 5, 1)) return fail("no timer");
  if (!waitFor([&] { return ticks.calls > 2; })) return fail("the timer did not fire");
  // The listener is handed to kill before ticks and keeper leave scope at the return.
  keeper.kill(&ticks);
  return 0;
}
