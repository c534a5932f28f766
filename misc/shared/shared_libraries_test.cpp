// A host of both shared libraries. The mapped-file kit is put in libcorvane.so alone and
// exported from there; libgeomesh.so uses that copy. So the process has one arena, and one
// misc::error type that the host catches whichever library threw it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "geomesh/scene/scene_file.h"
#include "misc/arena.h"
#include "misc/error.h"

namespace {

// The file of the loaded library that defines `symbol`, as the dynamic linker resolves it for a
// user of `library` (the library itself first, then what it links).
std::string definedIn(const char* library, const char* symbol) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return "(" + std::string(library) + " not loaded)";
  void* address = dlsym(handle, symbol);
  dlclose(handle);
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr)
    return "(not found)";
  std::string file = info.dli_fname;
  return file.substr(file.rfind('/') + 1);
}

TEST(SharedLibraries, TheKitHasOneCopyInTheProcess) {
  struct Case {
    const char* symbol;
  } cases[] = {
      {"_ZN4misc5arena8instanceEv"},     // misc::arena::instance()
      {"_ZN4misc5arena8allocateEm"},     // misc::arena::allocate(size_t)
      {"_ZN4misc5errorC1EPKcz"},         // misc::error::error(const char*, ...)
      {"_ZN4misc3mmf4OpenEPKcb"},        // misc::mmf::Open(const char*, bool)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    EXPECT_EQ(definedIn("libgeomesh.so.0", c.symbol), "libcorvane.so.0");
    EXPECT_EQ(definedIn("libcorvane.so.0", c.symbol), "libcorvane.so.0");
  }
}

TEST(SharedLibraries, TheHostCatchesMiscErrorThrownByEitherLibrary) {
  // Thrown inside libcorvane.so: the arena cannot give more than its whole range.
  misc::arena& arena = misc::arena::instance();
  try {
    arena.allocate(arena.size() + 1);
    ADD_FAILURE() << "no error";
  } catch (misc::error const& e) {
    ASSERT_NE(e.text(), nullptr);
    EXPECT_EQ(std::strncmp(e.text(), "Memory overflow", 15), 0) << e.text();
  }

  // Thrown inside libgeomesh.so: a scene file whose header counts -1 squares.
  const std::string path = testing::TempDir() + "shared_libraries_test.scene";
  std::vector<unsigned char> bytes(sizeof(SceneFileHeader), 0xFF);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
  SceneFile scene;
  try {
    scene.Open(path.c_str());
    ADD_FAILURE() << "no error";
  } catch (misc::error const& e) {
    ASSERT_NE(e.text(), nullptr);
    EXPECT_NE(std::strstr(e.text(), "try outside file access"), nullptr) << e.text();
  }
  std::remove(path.c_str());
}

}  // namespace
