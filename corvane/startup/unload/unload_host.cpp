// The host of the unload test: loads the plugin (and with it libcorvane.so) with dlopen, runs
// it, and then either unloads it with dlclose, after which the library must be gone and the
// process have the threads it had before, or calls exit() with the plugin's task and timer
// still running. Exit code 0 when all is well.
#include <dirent.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

int threadCount() {
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  int n = 0;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++n;
  closedir(dir);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[2], "dlclose") != 0 && std::strcmp(argv[2], "exit") != 0)) {
    std::fprintf(stderr, "usage: %s PLUGIN dlclose|exit\n", argv[0]);
    return 2;
  }
  const bool exitWhileRunning = std::strcmp(argv[2], "exit") == 0;
  std::thread([] {}).join();  // a sanitizer's own thread, started with the first thread, is there
  const int before = threadCount();
  if (dlopen("libcorvane.so.0", RTLD_NOW | RTLD_NOLOAD) != nullptr) {
    std::fprintf(stderr, "libcorvane.so is loaded before the plugin\n");
    return 1;
  }
  void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  auto run = reinterpret_cast<int (*)(int)>(dlsym(plugin, "corvanePluginRun"));
  if (run == nullptr || run(exitWhileRunning ? 1 : 0) != 0) return 1;
  const int during = threadCount();
  if (during < before + 2) {
    std::fprintf(stderr, "%d threads while the library runs, %d before: expected its two\n", during,
                 before);
    return 1;
  }
  if (exitWhileRunning) std::exit(0);

  if (dlclose(plugin) != 0) {
    std::fprintf(stderr, "dlclose: %s\n", dlerror());
    return 1;
  }
  if (void* still = dlopen("libcorvane.so.0", RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(still);
    std::fprintf(stderr, "libcorvane.so is still loaded after dlclose\n");
    return 1;
  }
  const int after = threadCount();
  std::printf("threads: %d before, %d while loaded, %d after unloading\n", before, during, after);
  return after == before ? 0 : 1;
}
