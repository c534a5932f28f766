// CommonStarter: the library's start-up. It makes the three process-wide managers when the
// library is loaded into a process and releases them when it is unloaded: the file manager
// (globalFileManager), the factory manager (globalFactoryManager) and the persistors manager
// (globalPersistorsManager). Everything else reaches them through those pointers.
//
// On this platform the load and unload steps are the shared library's constructor and
// destructor functions. Load runs initialize and points the localiser's store paths at the
// persistors manager; a failure is reported, never thrown out of the load. Unload stops and
// joins the task manager's thread and the timer thread, releases the managers, and closes the
// library's own files (the debug stream's "Error.log" and a trace file). It touches nothing the host owns: globalLog and the other
// pointers the host sets are left alone, and so are the host's tasks and keepers, which the
// host ends before it unloads the library.
//
// Both run while the library is loaded and unloaded, before and after any other use: no lock.
#pragma once

#include "corvane/export.h"

namespace Velmora::Common {

class CORVANE_API CommonStarter {
 public:
  // Makes the managers, once: nothing while started. Each step makes its manager only when it
  // is missing, so after a failure (the exception passes on; managers already made stay) a new
  // call completes the set. A factory manager made earlier on demand (by a Registrator) is the
  // one kept, with the start-up's reference.
  static void initialize();
  // Releases them in the reverse order, clearing the three pointers: the persistors manager
  // and the factory manager lose the reference start-up took, the file manager is ended.
  // Nothing when not started.
  static void uninitialize();
  static bool started();
};

// The unload step (the library's destructor function calls it; tests call it themselves):
// threads stopped and joined, managers released, the library's files closed. Again: nothing
// more.
void unloadLibrary();

}  // namespace Velmora::Common
