// ObjectTypeLoadManager: the object type tables of a folder of ".sht" files (one of them the
// shapes file of shadow declarations), kept in a binary cache that is used while the files'
// times are unchanged. It answers which file draws a type and where an object of a type stands
// on the ground of a previous-generation surface.
// Hosts call the operations by slot: their order is fixed, with no virtual destructor among
// them (Release destroys the object). Everything is read in CreateObjectTypeLoadManager; one
// thread at a time afterwards (positions ask the surface, which fills caches).
#pragma once

#include "geomesh/export.h"
#include "numerix/box.h"
#include "numerix/position.h"
#include "numerix/position3.h"

namespace landscape_old {
class lSurface;
}

class GEOMESH_API ObjectTypeLoadManager {
 public:
  // The type's shape file (lower-cased), or null for an unknown type. Letter case of typeName
  // is ignored; names of any length. Valid until Release.
  virtual const char* getFile(const char* typeName) = 0;
  // out = position fitted to the ground under its origin by the type's positioning mode; with
  // no surface, position as it is. out is left alone for an unknown type.
  virtual void getPosition(Position3& out, const char* typeName, const cPosition& position,
                           const Box& box) = 0;
  // What went wrong while the tables were read, or null.
  virtual const char* GetError() = 0;
  virtual void Release() = 0;

 protected:
  ~ObjectTypeLoadManager() = default;  // Release destroys the object
};

// Reads the ".sht" files of directory: shapesFile is the lower-case name (with extension) of
// the one that declares the shadows; cacheFile the binary cache's store name (its path through
// globalPersistorsManager when there is one), or null for none. surface: not owned, may be
// null; the host keeps it alive while the object lives. Never throws; failures are in GetError.
GEOMESH_API ObjectTypeLoadManager* CreateObjectTypeLoadManager(landscape_old::lSurface* surface,
                                                               const char* directory,
                                                               const char* shapesFile,
                                                               const char* cacheFile);

// Shows a message to the person at the machine and returns at once: text (may hold several
// lines) and caption.
using ObjectTypeMessageHook = void (*)(const char* text, const char* caption);
// The hook that shows the names a table declares twice (caption "EROOR SHAPES"); null: the
// default, a line on standard error. Answers the previous hook. The call never waits.
GEOMESH_API ObjectTypeMessageHook SetObjectTypeMessageHook(ObjectTypeMessageHook hook);
