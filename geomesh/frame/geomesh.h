// The library's project-template symbols. Nothing uses them; they stay for hosts that look
// them up.
#pragma once

#include "geomesh/export.h"

class GEOMESH_API CGeomesh {
 public:
  CGeomesh();
  CGeomesh& operator=(const CGeomesh&) = default;
};

extern GEOMESH_API int nGeomesh;

GEOMESH_API int fnGeomesh();
