// viObjectManager: the host's object manager, as the terrain library calls it when it places
// objects (scene files, the objects of road and railway networks). The host implements it; we
// call it by slot position, so the order of the virtual operations below is fixed and holds no
// virtual destructor. Slots the terrain never calls are placeholders that keep the positions.
// The host's objects are opaque here: we only count, compare and hand back their pointers.
// Called on the thread that loads the scene.
#pragma once

#include <cstdint>
#include <string>

#include "geomesh/export.h"

// The host's object; never dereferenced by the terrain.
class viObject;

class GEOMESH_API viObjectManager {
 public:
  // Slots 0 to 7: the host's own operations.
  virtual void reservedSlot0() {}
  virtual void reservedSlot1() {}
  virtual void reservedSlot2() {}
  virtual void reservedSlot3() {}
  virtual void reservedSlot4() {}
  virtual void reservedSlot5() {}
  virtual void reservedSlot6() {}
  virtual void reservedSlot7() {}
  // Slot 8. Creates an object of a type at a placement: position points to a 48-byte frame
  // (cPosition: axes x, y, z, origin), 4-byte aligned, valid for the call (the host copies
  // what it keeps); type is a terminated name. Null when the host cannot create it. Files
  // pass (1, 0) for the two flags; the road manager's own loading passes (0, 0).
  virtual viObject* CreateObject(const char* type, const void* position, int flag, int reserved) = 0;
  // Slot 9. The value of a created object that a link record stores as its end.
  virtual void* GetLinkTarget(viObject* object) = 0;
  // Slot 10: the host's own.
  virtual void reservedSlot10() {}
  // Slot 11. The object of a name standing at (x, z) in world metres; null when none.
  virtual viObject* FindObject(const char* name, float x, float z) = 0;

 protected:
  // The host owns its manager; the terrain never destroys one.
  ~viObjectManager() = default;
};

namespace BinarySceneAndTree {

// A link between two ends of the host's scene tree, such as a placed object and the network
// that placed it.
struct LinkDecl {
  struct End {
    int32_t kind = 0;
    std::string name;
    void* object = nullptr;  // not owned: the host's
  };
  End first, second;
};

}  // namespace BinarySceneAndTree
