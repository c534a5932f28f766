/*
 * Defines the template symbols: nGeomesh starts at zero, and fnGeomesh returns 42.
 */
#include "geomesh/frame/geomesh.h"

CGeomesh::CGeomesh() = default;

int nGeomesh = 0;

int fnGeomesh() { return 42; }
