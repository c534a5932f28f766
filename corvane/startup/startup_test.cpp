#include "corvane/startup/common_starter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "corvane/factory/factory_manager.h"
#include "corvane/filemgr/file_manager.h"
#include "corvane/localizer/localizer_services.h"
#include "corvane/parallel/task_manager.h"
#include "corvane/serial/persistors_manager.h"
#include "corvane/timer/time_keeper.h"

namespace Velmora::Common {
namespace {

// The threads of this process (the test's own is one).
int threadCount() {
  int n = 0;
  for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The library's load step has run before main: the managers are there.
TEST(CommonStarter, TheLoadStepMakesTheManagersAndASecondInitializeChangesNothing) {
  ASSERT_TRUE(CommonStarter::started());
  IManager* files = globalFileManager;
  FactoryManager* factories = globalFactoryManager;
  PersistorsManager* persistors = globalPersistorsManager;
  ASSERT_NE(files, nullptr);
  ASSERT_NE(factories, nullptr);
  ASSERT_NE(persistors, nullptr);
  CommonStarter::initialize();
  EXPECT_EQ(globalFileManager, files);
  EXPECT_EQ(globalFactoryManager, factories);
  EXPECT_EQ(globalPersistorsManager, persistors);
}

TEST(CommonStarter, UninitializeClearsThePointersAndGivesTheStartUpReferencesBack) {
  FactoryManager* factories = globalFactoryManager;
  PersistorsManager* persistors = globalPersistorsManager;
  ASSERT_NE(factories, nullptr);
  ASSERT_NE(persistors, nullptr);
  // Held here too, so that the objects outlive uninitialize and their counts can be read.
  EXPECT_EQ(factories->AddRef(), 2u);
  EXPECT_EQ(persistors->AddRef(), 2u);
  CommonStarter::uninitialize();
  EXPECT_FALSE(CommonStarter::started());
  EXPECT_EQ(globalFileManager, nullptr);
  EXPECT_EQ(globalFactoryManager, nullptr);
  EXPECT_EQ(globalPersistorsManager, nullptr);
  EXPECT_EQ(persistors->Release(), 0u);  // ours was the last: it ends here
  EXPECT_EQ(factories->Release(), 0u);
  CommonStarter::uninitialize();  // not started: nothing
  EXPECT_EQ(globalFactoryManager, nullptr);

  CommonStarter::initialize();  // a fresh set
  EXPECT_TRUE(CommonStarter::started());
  EXPECT_NE(globalFileManager, nullptr);
  EXPECT_NE(globalFactoryManager, nullptr);
  EXPECT_NE(globalPersistorsManager, nullptr);
  IReader* reader = globalFileManager->createReader("no such file here");
  ASSERT_NE(reader, nullptr);
  EXPECT_FALSE(reader->isOpen());
  reader->release();
}

TEST(CommonStarter, AFactoryManagerMadeOnDemandBeforeStartUpIsTheOneKept) {
  CommonStarter::uninitialize();
  FactoryManager* early = obtainGlobalFactoryManager();  // as a Registrator would
  CommonStarter::initialize();
  EXPECT_EQ(globalFactoryManager, early);
  EXPECT_EQ(early->AddRef(), 2u);  // the one process reference, and this one
  CommonStarter::uninitialize();
  EXPECT_EQ(early->Release(), 0u);
}

TEST(CommonStarter, TheLocaliserFindsItsStoresThroughThePersistorsManager) {
  ASSERT_NE(globalPersistorsManager, nullptr);
  LocalizerServices services = localizerServices();
  ASSERT_NE(services.getPath, nullptr);
  EXPECT_EQ(services.getPath("Simbols"), "Simbols");  // no configuration names it
  globalPersistorsManager->add("Simbols", PersistorsManager::storageSerializerClass(), "lang/sym.cfg");
  EXPECT_EQ(services.getPath("Simbols"), "lang/sym.cfg");
  CommonStarter::uninitialize();
  EXPECT_EQ(services.getPath("Simbols"), "Simbols");  // no manager: the name itself
  CommonStarter::initialize();
}

class CountingTask final : public Task {
 public:
  void startTask() override {}
  bool stepTask() override {
    ++steps;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return false;  // never finishes: the unload step has to stop it
  }
  void stopTask() override { stopped = true; }
  std::atomic<int> steps{0};
  std::atomic<bool> stopped{false};
};

class CountingListener final : public TimeKeeper::TimeListener {
 public:
  void onTime() override { ++calls; }
  std::atomic<int> calls{0};
};

template <class Predicate>
bool waitFor(Predicate done) {
  for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

TEST(CommonStarter, TheUnloadStepJoinsTheThreadsAndReleasesTheManagers) {
  std::thread([] {}).join();  // a sanitizer's own thread, started with the first thread, is there
  const int before = threadCount();
  CountingTask task;
  CountingListener listener;
  TimeKeeper keeper;
  ASSERT_NE(TaskManager::instance, nullptr);
  TaskManager::instance->add(&task, 1.0f);
  ASSERT_TRUE(keeper.set(&listener, true, 5, 1));
  ASSERT_TRUE(waitFor([&] { return task.steps > 0 && listener.calls > 0; }));
  EXPECT_EQ(threadCount(), before + 2);

  unloadLibrary();
  EXPECT_EQ(threadCount(), before);
  EXPECT_TRUE(task.stopped);
  EXPECT_FALSE(CommonStarter::started());
  EXPECT_EQ(globalFileManager, nullptr);
  EXPECT_EQ(globalFactoryManager, nullptr);
  EXPECT_EQ(globalPersistorsManager, nullptr);
  const int calls = listener.calls;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(listener.calls, calls);          // no call-back after unload
  EXPECT_FALSE(keeper.set(&listener, true, 5, 1));  // the timer thread refuses new events
  unloadLibrary();                           // again: nothing
  EXPECT_EQ(threadCount(), before);
}

}  // namespace
}  // namespace Velmora::Common
