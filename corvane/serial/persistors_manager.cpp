/*
 * Sets up the persistors manager: it registers the StorageSerializer factory, reads configuration
 * files into a table of store name to (persistor class, path), and answers queries by making a
 * persistor of the recorded class and opening it. configure runs at construction, so the table is
 * filled before any query; names never configured fall back to StorageSerializer and to the name
 * itself as path.
 */
#include "corvane/serial/persistors_manager.h"

#include <cstdio>
#include <cstring>

#include "corvane/config_parser/config_parser.h"
#include "corvane/diag/assertion.h"
#include "corvane/factory/standard_factory.h"
#include "corvane/log/async_log_file.h"
#include "corvane/serial/storage_serializer.h"

Velmora::Common::PersistorsManager* globalPersistorsManager = nullptr;

namespace Velmora::Common {

Identifier const& PersistorsManager::storageSerializerClass() {
  static const Identifier id(
      _GUID{0x41D1CFF0, 0x1696, 0x4FD0, {0x9A, 0x4B, 0xDA, 0x0C, 0x5C, 0x8E, 0x87, 0x71}});
  return id;
}

PersistorsManager::PersistorsManager()
    : PersistorsManager(std::vector<std::string>{"Persistors.cfg", "Localizer.cfg"}) {}

PersistorsManager::PersistorsManager(std::vector<std::string> const& configFiles) {
  add(new StandardFactory<StorageSerializer>(storageSerializerClass()));
  for (std::string const& file : configFiles) configure(file);
}

void PersistorsManager::dispose() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
  delete this;
#pragma GCC diagnostic pop
}

void PersistorsManager::configure(std::string const& file) {
  ConfigParser parser;
  if (!parser.parse(file)) {
    logWrite(globalLog, "%s %s\n", "Failed to parse ", file.c_str());
    return;
  }
  // Entries before any uuid item are recorded with a default-constructed Identifier.
  Identifier current;
  for (auto it = parser.begin(); it != parser.end(); ++it) {
    const std::string name = it.name();
    if (name == "uuid") {
      std::vector<int> values;
      it.getVector(values);
      // With more than four values the assertion reports and the first four are still used; with
      // fewer the item is skipped.
      if (!CORVANE_ASSERT(values.size() == 4)) {
        // A shorter list has no whole GUID: the class stays as it was.
        if (values.size() < 4) continue;
      }
      _GUID guid{};
      static_assert(sizeof guid == 4 * sizeof(int32_t));
      int32_t words[4] = {values[0], values[1], values[2], values[3]};
      std::memcpy(&guid, words, sizeof guid);
      current.setGUID(guid);
      continue;
    }
    std::string path;
    // Items whose value is no string are skipped.
    if (it.getString(path)) add(name, current, path);
  }
}

void PersistorsManager::add(std::string const& name, Identifier const& persistorClass,
                            std::string const& path, bool) {
  stores_.insert_or_assign(name, std::make_pair(persistorClass, path));
}

void PersistorsManager::remove(std::string const& name) { stores_.erase(name); }

std::string PersistorsManager::getPath(std::string const& name) {
  auto it = stores_.find(name);
  return it != stores_.end() ? it->second.second : name;
}

void PersistorsManager::query(Persistor** out, std::string const& name, Persistor::Mode mode) {
  if (out == nullptr) return;
  *out = nullptr;
  auto it = stores_.find(name);
  Identifier const& id = it != stores_.end() ? it->second.first : storageSerializerClass();
  Identifiable* made = create(id);
  if (made == nullptr) return;
  auto* persistor = dynamic_cast<Persistor*>(made);
  if (persistor == nullptr) {
    made->dispose();
    return;
  }
  // The reference is taken before open, so every failure path ends the persistor through Release.
  persistor->AddRef();
  try {
    // A store opened for writing gets the process's factory manager as its factory; one opened for
    // reading keeps whatever it had.
    if (mode != Persistor::Read) persistor->setFactory(globalFactoryManager);
    if (!persistor->open(name, mode)) {
      persistor->Release();
      return;
    }
  } catch (...) {
    persistor->Release();
    return;
  }
  *out = persistor;
}

void PersistorsManager::clear(std::string const& name) { std::remove(getPath(name).c_str()); }

}  // namespace Velmora::Common
