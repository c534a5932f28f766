/*
 * Makes the file manager, the factory manager and the persistors manager when the shared library
 * is loaded, and releases them, after stopping the library's threads and before closing its files,
 * when it is unloaded. initialize records what it made in its own pointers beside the global ones,
 * so uninitialize ends exactly those objects even if a host has since changed a global. started_
 * makes repeated initialize or uninitialize calls do nothing. The load step also gives the
 * localiser a path lookup that asks the persistors manager.
 */
#include "corvane/startup/common_starter.h"

#include <exception>
#include <new>
#include <string>

#include "corvane/diag/assertion.h"
#include "corvane/diag/dprintf.h"
#include "corvane/factory/factory_manager.h"
#include "corvane/filemgr/file_manager.h"
#include "corvane/localizer/localizer_services.h"
#include "corvane/log/trace.h"
#include "corvane/parallel/task_manager.h"
#include "corvane/serial/persistors_manager.h"
#include "corvane/timer/timer_thread.h"

namespace Velmora::Common {
namespace {

// Set only once all three steps have returned, so a throwing step leaves it false and a later
// initialize can try again.
bool started_ = false;
// What start-up made, by their own classes: each is ended as what it is, never through an
// interface whose destructor is not virtual, and also when a host has changed the global
// pointer since.
Manager* fileManager = nullptr;
PersistorsManager* persistorsManager = nullptr;

// Reads the global on every call, so after uninitialize it returns the name unchanged: "Simbols"
// with no manager gives "Simbols".
std::string persistorsPath(std::string const& name) {
  return globalPersistorsManager != nullptr ? globalPersistorsManager->getPath(name) : name;
}

}  // namespace

void CommonStarter::initialize() {
  if (started_) return;
  if (fileManager == nullptr) {
    fileManager = new Manager;
    globalFileManager = fileManager;
  }
  obtainGlobalFactoryManager();
  if (persistorsManager == nullptr) {
    auto* made = new PersistorsManager;
    // Start-up's own reference, taken before the pointer is published and given back by the
    // Release in uninitialize.
    made->AddRef();
    persistorsManager = made;
    globalPersistorsManager = made;
  }
  started_ = true;
}

void CommonStarter::uninitialize() {
  if (!started_) return;
  // Both pointers are cleared before Release, so nothing reaches the object through them while it
  // ends.
  if (PersistorsManager* p = persistorsManager) {
    persistorsManager = nullptr;
    globalPersistorsManager = nullptr;
    p->Release();
  }
  releaseGlobalFactoryManager();
  if (Manager* m = fileManager) {
    fileManager = nullptr;
    globalFileManager = nullptr;
    delete m;
  }
  started_ = false;
}

bool CommonStarter::started() { return started_; }

// Threads stop first, so no task or timer call-back runs while the managers are being released;
// the log files close last.
void unloadLibrary() {
  stopProcessTaskManager();
  timer_thread::shutdown();
  CommonStarter::uninitialize();
  closeErrorLog();
  trace_shutdown();
}

namespace {

// Runs when the library is loaded; every exception is caught here, so a failure is reported and
// the load still finishes.
__attribute__((constructor)) void loadLibrary() {
  try {
    CommonStarter::initialize();
  } catch (std::bad_alloc const&) {
    CORVANE_REPORT("CommonStarter: out of memory while the managers were made");
  } catch (std::exception const& e) {
    CORVANE_REPORTF("CommonStarter: the managers were not made: %s", e.what());
  } catch (...) {
    CORVANE_REPORT("CommonStarter: the managers were not made");
  }
  LocalizerServices services = localizerServices();
  // Installs the lookup only when none is set, so one a host set first is kept.
  if (services.getPath == nullptr) {
    services.getPath = &persistorsPath;
    setLocalizerServices(services);
  }
}

__attribute__((destructor)) void unloadLibraryStep() { unloadLibrary(); }

}  // namespace

}  // namespace Velmora::Common
