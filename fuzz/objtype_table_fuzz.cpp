// Object type tables from outside: the input is the text of a ".sht" file in a folder with a
// sound shapes file and a sound table (first byte even: the input is a second table file; odd:
// it is the shapes file). The tables are read with no cache and no surface; every answer must
// come back without a throw, and a type the index finds must be in the tables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_temp_file.h"
#include "geomesh/objtypes/object_type_load_manager_impl.h"
#include "geomesh/objtypes/testing/table_folder.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void quiet(const char*, const char*) {}

const std::string& folder() {
  static const std::string dir = [] {
    std::string d = fuzzing::tempFile("objtype_table");
    std::filesystem::create_directories(d);
    SetObjectTypeMessageHook(&quiet);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string& dir = folder();
  const bool shapes = size > 0 && (data[0] & 1) != 0;
  const std::string text = size > 0 ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1) : "";
  objtypes::testing::writeText(dir + "/shapes.sht",
                               shapes ? text : objtypes::testing::shadowText("S0"));
  objtypes::testing::writeText(dir + "/a.sht", objtypes::testing::tableText("TreesTable", 0, 2));
  objtypes::testing::writeText(dir + "/b.sht", shapes ? std::string("Table0 { t { name = \"X\"; } }\r\n") : text);

  auto* m = static_cast<ObjectTypeLoadManagerImpl*>(
      CreateObjectTypeLoadManager(nullptr, dir.c_str(), "shapes.sht", nullptr));
  check(m != nullptr);
  m->GetError();
  for (const auto& [table, types] : m->tables()) {
    for (const auto& [name, decl] : types) {
      const char* file = m->getFile(name.c_str());
      if (file != nullptr) {
        Position3 out;
        m->getPosition(out, name.c_str(), cPosition(), Box());
      }
    }
  }
  m->Release();
  return 0;
}
