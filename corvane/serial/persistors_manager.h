// PersistorsManager: maps store names to the class of persistor that serves them and to their
// files, and opens stores on request. It is a FactoryManager: the persistor classes are made
// through the factories registered with it (StorageSerializer's from the start, under the GUID
// {41D1CFF0-1696-4FD0-9A4B-DA0C5C8E8771}).
//
// The configuration files are the configuration language: top-level items in order, where
// `uuid = {a, b, c, d};` (four integers, their 16 bytes in memory order) sets the GUID of the
// class of the entries that follow, and any other `name = "path";` records the store name with
// that class and path. A file that does not parse is written to globalLog.
//
// Slots after FactoryManager's: add(name, class, path, bool), remove, getPath, query, clear.
// Made with new; ends through its last Release. Set up at start-up, then used from one thread
// at a time.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "corvane/export.h"
#include "corvane/factory/factory_manager.h"
#include "corvane/serial/persistor.h"

namespace Velmora::Common {

class CORVANE_API PersistorsManager : public FactoryManager {
 public:
  // The class identifier StorageSerializer is made under.
  static Identifier const& storageSerializerClass();

  // Registers StorageSerializer's factory and reads "Persistors.cfg" and "Localizer.cfg" of
  // the current directory.
  PersistorsManager();
  // The same with these configuration files.
  explicit PersistorsManager(std::vector<std::string> const& configFiles);

  using FactoryManager::add;
  using FactoryManager::remove;
  using FactoryManager::clear;

  // Records (persistorClass, path) for name, replacing an earlier entry; the last argument is
  // not used.
  virtual void add(std::string const& name, Identifier const& persistorClass,
                   std::string const& path, bool unused = false);
  virtual void remove(std::string const& name);
  // The recorded path of name, else name itself.
  virtual std::string getPath(std::string const& name);
  // *out = the store name opened in mode, with one reference: a persistor of the recorded
  // class (StorageSerializer for a name not recorded), made through the factories and given
  // globalFactoryManager as its factory unless loading. Null when it cannot be made or opened
  // (what was made is released).
  virtual void query(Persistor** out, std::string const& name, Persistor::Mode mode);
  // Deletes the file at getPath(name).
  virtual void clear(std::string const& name);

 protected:
  ~PersistorsManager() = default;
  // Ends a PersistorsManager; a derived class ends its own objects.
  void dispose() override;

 private:
  void configure(std::string const& file);

  std::map<std::string, std::pair<Identifier, std::string>> stores_;
};

}  // namespace Velmora::Common

// The process's persistors manager: null until the library's start-up makes one.
CORVANE_API extern Velmora::Common::PersistorsManager* globalPersistorsManager;
