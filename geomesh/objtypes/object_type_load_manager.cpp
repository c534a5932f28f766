/*
 * Builds the object type manager. The constructor sums the times of the folder's ".sht" files and
 * tries the binary cache keyed by those sums, falling back to parsing the text. It then builds the
 * lower-cased index and writes a fresh cache only after a parse whose index was built, when a
 * cache path was given. Cache reads and writes go through Store and wrapped, which turn every
 * failure into a misc::error whose text lands in error_. After construction, lookups go through
 * index_, whose pointers point into tables_, which nothing changes afterwards.
 */
#include "geomesh/objtypes/object_type_load_manager.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <system_error>

#include "corvane/serial/persistors_manager.h"
#include "corvane/serial/storage_serializer.h"
#include "geomesh/frame/terra_positioning.h"
#include "geomesh/landscape_old/surface.h"
#include "geomesh/objtypes/object_type_load_manager_impl.h"
#include "misc/error.h"
#include "platform/atomic_file.h"
#include "platform/message_box.h"

using Velmora::Common::Persistor;
using Velmora::Common::Serializer;
using Velmora::Common::StorageSerializer;

namespace {

// "Не используется бинарная версии таблицы объектов" in Windows-1251.
constexpr const char* kNoCache =
    "\xcd\xe5 \xe8\xf1\xef\xee\xeb\xfc\xe7\xf3\xe5\xf2\xf1\xff \xe1\xe8\xed\xe0\xf0\xed\xe0\xff "
    "\xe2\xe5\xf0\xf1\xe8\xe8 \xf2\xe0\xe1\xeb\xe8\xf6\xfb \xee\xe1\xfa\xe5\xea\xf2\xee\xe2";

// Runs f; whatever it throws comes out as a misc::error with the cache's wrapped texts.
template <class F>
void wrapped(F&& f) {
  // Every text gets a trailing newline; a thrown C string is prefixed "error: " and anything else
  // becomes a fixed text, so callers need catch only misc::error.
  try {
    f();
  } catch (const misc::error& e) {
    throw misc::error("%s\n", e.text() != nullptr ? e.text() : "");
  } catch (const char* text) {
    throw misc::error("error: %s\n", text != nullptr ? text : "");
  } catch (...) {
    throw misc::error("unhandled error\n");
  }
}

// One reference to an open store, given back at the end of the scope.
class Store {
 public:
  Store() = default;
  ~Store() {
    if (p_ != nullptr) p_->Release();
  }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Opens name through the process's persistors manager, or as a StorageSerializer where there
  // is none. Throws on failure.
  Serializer& open(const std::string& name, Persistor::Mode mode) {
    if (globalPersistorsManager != nullptr) {
      globalPersistorsManager->query(&p_, name, mode);
    } else {
      // The reference is taken and p_ is set before open, so if open throws, the destructor still
      // releases it.
      auto* s = new StorageSerializer();
      s->AddRef();
      p_ = s;
      s->open(name, mode);
    }
    if (p_ == nullptr) throw misc::error("can't open %s", name.c_str());
    auto* s = dynamic_cast<Serializer*>(p_);
    if (s == nullptr) throw misc::error("%s is no serializer", name.c_str());
    return *s;
  }
  Persistor* get() const { return p_; }

 private:
  Persistor* p_ = nullptr;
};

bool readWhole(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

ObjectTypeLoadManagerImpl::ObjectTypeLoadManagerImpl(landscape_old::lSurface* surface,
                                                     const char* directory,
                                                     const char* shapesFile, const char* cacheFile)
    : surface_(surface),
      shapesFile_(shapesFile != nullptr ? shapesFile : ""),
      cacheFile_(cacheFile != nullptr ? cacheFile : ""),
      hasCache_(cacheFile != nullptr) {
  // A null directory is searched as an empty path; the shapes file is among the summed files, so
  // editing it also makes the cache stale.
  FindFilesByExtension(directory != nullptr ? directory : "", "sht", files_);
  for (const auto& [name, file] : files_) sums_.add(file.time);

  try {
    loadCache();
    fromCache_ = true;
  } catch (const misc::error& e) {
    // The cache's reason is stored here, but a successful parse leaves no error behind, as the
    // tests expect.
    error_ = e.text() != nullptr ? e.text() : "";
  }
  // A failed parse or index returns early, so no cache is written from tables that are incomplete
  // or refused.
  if (!fromCache_ && !parseText()) return;
  if (!buildIndex()) return;
  if (!fromCache_ && hasCache_) {
    try {
      // A failed save is reported in error_, but the index built above stays usable.
      saveCache();
    } catch (const misc::error& e) {
      error_ = e.text() != nullptr ? e.text() : "";
    }
  }
}

void ObjectTypeLoadManagerImpl::loadCache() {
  wrapped([&] {
    // With no cache path, the same fallback runs as for a bad cache.
    if (!hasCache_) throw misc::error("%s", kNoCache);
    Store store;
    Serializer& s = store.open(cacheFile_, Persistor::Read);
    readObjectTypeCache(s, sums_, shadows_, tables_);
  });
}

// The store is written beside the cache and then put in its place whole, so a reader never
// meets a cache cut short by a failed write.
void ObjectTypeLoadManagerImpl::saveCache() {
  const std::string target =
      globalPersistorsManager != nullptr ? globalPersistorsManager->getPath(cacheFile_) : cacheFile_;
  const std::string beside = target + ".new";
  std::error_code ec;
  try {
    wrapped([&] {
      {
        Store store;
        Serializer& s = store.open(beside, Persistor::Create);
        writeObjectTypeCache(s, sums_, shadows_, tables_);
        // Closed, and released at the end of the scope, before the file is read back, so the bytes
        // read are the whole stream.
        store.get()->close();
      }
      std::string bytes;
      if (!readWhole(beside, bytes)) throw misc::error("can't read %s", beside.c_str());
      if (!platform::replaceFile(target.c_str(), bytes.data(), bytes.size()))
        throw misc::error("can't write %s", target.c_str());
    });
  } catch (...) {
    // The error_code overloads of remove never throw, so cleaning up cannot replace the exception
    // being rethrown.
    std::filesystem::remove(beside, ec);
    throw;
  }
  std::filesystem::remove(beside, ec);
}

bool ObjectTypeLoadManagerImpl::buildIndex() {
  try {
    // tables_ is a map, so tables are indexed in name order. A later table overwrites a name an
    // earlier one entered, and a non-standard table stops the loop with the tables before it still
    // indexed; for example BombTable, MyTable, TreesTable indexes only BombTable.
    for (const auto& [table, types] : tables_) {
      if (!isStandardTableName(table)) {
        error_ = "Table " + table + " not standart";
        return false;
      }
      // Two spellings of one name within a table, such as "Oak" and "oak", fall on one key; the
      // later in map order, "oak", wins.
      for (const auto& [name, decl] : types) index_[toLowerAscii(name)] = &decl;
    }
  } catch (...) {
    error_ = "unhandled error\n";
    return false;
  }
  return true;
}

const ObjectTypeDecl* ObjectTypeLoadManagerImpl::find(const char* typeName) const {
  if (typeName == nullptr) return nullptr;
  // The whole name is folded and compared, so names of any length match only in full.
  auto it = index_.find(toLowerAscii(typeName));
  return it != index_.end() ? it->second : nullptr;
}

const char* ObjectTypeLoadManagerImpl::getFile(const char* typeName) {
  const ObjectTypeDecl* d = find(typeName);
  return d != nullptr ? d->file.c_str() : nullptr;
}

void ObjectTypeLoadManagerImpl::getPosition(Position3& out, const char* typeName,
                                            const cPosition& position, const Box& box) {
  const ObjectTypeDecl* d = find(typeName);
  // An unknown type returns before the surface is asked, leaving out as it was.
  if (d == nullptr) return;
  if (surface_ == nullptr) {  // no ground to fit to: as mode TP_NO
    out = position;
    return;
  }
  cPosition p = position;
  E3::Vector a, b, c, normal;
  // Only the face normal is used; the corner points a, b and c are filled and ignored.
  surface_->getFaceSpecs(p.p.x, p.p.z, a, b, c, normal);
  const float height = surface_->getHeight(p.p.x, p.p.z);
  lTerraPositioning(GetPositioningType(d->positioning.c_str()), p, normal, height, box);
  out = p;
}

const char* ObjectTypeLoadManagerImpl::GetError() {
  return error_.empty() ? nullptr : error_.c_str();
}

ObjectTypeLoadManager* CreateObjectTypeLoadManager(landscape_old::lSurface* surface,
                                                   const char* directory, const char* shapesFile,
                                                   const char* cacheFile) {
  try {
    return new ObjectTypeLoadManagerImpl(surface, directory, shapesFile, cacheFile);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

ObjectTypeMessageHook SetObjectTypeMessageHook(ObjectTypeMessageHook hook) {
  return platform::setMessageBoxHook(hook);
}
