// Fitting an object's frame to the ground: the object keeps its heading and is placed on the
// ground by one of a few modes, from a ground height and normal the caller has already taken
// from the surface. The mode names form a table that the object type tables read their modes
// from. Pure functions over constant tables; any thread.
#pragma once

#include <cstdint>

#include "geomesh/export.h"
#include "numerix/box.h"
#include "numerix/e3_vector.h"
#include "numerix/position.h"

// How an object is fitted to the ground. Stored and passed as a 32-bit value; values outside
// the list are valid and leave the position unchanged.
enum TYPE_POSITINING : int32_t {
  TP_BYNORMAL = 1,    // heading kept, up axis along the ground normal, at the ground height
  TP_ONLYHEIGTH = 2,  // heading kept, upright, at the ground height
  TP_BY_XZ = 3,       // heading kept, x and z axes laid into the ground plane, at the ground height
  TP_NO = 4,          // left unchanged
  TP_ADD_HEIGHT = 5,  // orientation kept, the height added to the current height (no name)
};

// One row of the name table; the last row has a null name.
struct PositioningDef {
  const char* name;  // null in the terminating row
  TYPE_POSITINING type;
};

// The first row: "BYNORMAL", "ONLYHEIGTH", "BY_XZ", "NO"; walk until the row whose name is null.
GEOMESH_API const PositioningDef* GetPositioningList();
// The mode of a name, letter case ignored; TP_NO when name is null, empty or not in the table.
GEOMESH_API TYPE_POSITINING GetPositioningType(const char* name);

// Rewrites position for the ground under it: height in metres, normal the ground's normal
// (unit length expected; longer or shorter normals give finite frames, not tilted by their
// true slope), box the object's extent (not used by any mode). Headings are taken from the
// z axis (polarZX, radians from +z towards +x).
GEOMESH_API void lTerraPositioning(TYPE_POSITINING mode, cPosition& position, const E3::Vector& normal,
                                   float height, const Box& box);
