// ClipVolumeCompound: a list of volumes that a host's derived class combines as it chooses;
// Prepare and the tests stay abstract. The parts are not owned: the caller keeps them alive.
#pragma once

#include <list>

#include "numerix/clip_volume.h"
#include "numerix/export.h"

class NUMERIX_API ClipVolumeCompound : public ClipVolume {
 public:
  std::list<ClipVolume*> parts;  // not owned

  virtual void AddPart(ClipVolume* part) { parts.push_back(part); }
};
