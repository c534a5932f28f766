// ObjectTypeLoadManagerImpl: the tables read from text or from the cache, and the lower-cased
// index over them. Built whole by its constructor; one thread at a time afterwards.
#pragma once

#include <map>
#include <string>

#include "geomesh/frame/find_files.h"
#include "geomesh/objtypes/object_type_decl.h"
#include "geomesh/objtypes/object_type_load_manager.h"

class ObjectTypeLoadManagerImpl final : public ObjectTypeLoadManager {
 public:
  // surface: not owned, may be null.
  ObjectTypeLoadManagerImpl(landscape_old::lSurface* surface, const char* directory,
                            const char* shapesFile, const char* cacheFile);
  ObjectTypeLoadManagerImpl(const ObjectTypeLoadManagerImpl&) = delete;
  ObjectTypeLoadManagerImpl& operator=(const ObjectTypeLoadManagerImpl&) = delete;

  const char* getFile(const char* typeName) override;
  void getPosition(Position3& out, const char* typeName, const cPosition& position,
                   const Box& box) override;
  const char* GetError() override;
  void Release() override { delete this; }

  // For tests and the tool: what was read.
  const ShadowMap& shadows() const { return shadows_; }
  const TableMap& tables() const { return tables_; }
  const std::string& duplicates() const { return duplicates_; }
  // Whether the maps came from the cache.
  bool fromCache() const { return fromCache_; }

 private:
  ~ObjectTypeLoadManagerImpl() = default;

  // Both throw misc::error with the reason.
  void loadCache();
  void saveCache();
  // False with the reason in error_.
  bool parseText();
  void parseShapes(const std::string& path);
  void parseTable(const std::string& path);
  // False with the reason in error_ (the index keeps what was entered before).
  bool buildIndex();
  const ObjectTypeDecl* find(const char* typeName) const;

  landscape_old::lSurface* surface_;  // not owned
  std::string shapesFile_;
  std::string cacheFile_;
  bool hasCache_ = false;
  bool fromCache_ = false;
  FoundFiles files_;
  TimeSums sums_;

  ShadowMap shadows_;
  TableMap tables_;
  std::string error_;
  std::string duplicates_;
  std::map<std::string, const ObjectTypeDecl*> index_;  // lower-cased name -> into tables_
};
