// The world grid: the ground plane (x, z) is cut into squares of 10 km, regions of 2 x 2
// squares, and levels whose cells cover 2^s x 2^s squares. These free functions map world
// positions to cells and back; every file format and ground query addresses its data by cell.
// Pure functions of their arguments; any thread.
#pragma once

#include "geomesh/export.h"
#include "geomesh/frame/intpoint.h"
#include "numerix/e3_vector.h"

inline constexpr float SQUARE_SIZE = 10000.0f;  // side of a square, world units
inline constexpr float REGION_SIZE = 20000.0f;  // side of a region: 2 x 2 squares
inline constexpr float GRID_ORIGIN_X = -10 * SQUARE_SIZE;  // low-x edge of square column 0
inline constexpr float GRID_ORIGIN_Z = -16 * SQUARE_SIZE;  // low-z edge of square row 0
inline constexpr double INV_REGION_SIZE = 1.0 / 20000.0;

// Sides of a cell: 0 faces -z, 1 faces +z, 2 faces -x, 3 faces +x.
enum GridSide : short { kSideLowZ = 0, kSideHighZ = 1, kSideLowX = 2, kSideHighX = 3 };

// The region that holds (x, z) and its centre.
GEOMESH_API void GetRegion(float x, float z, int& rx, int& rz, E3::Vector& center);
GEOMESH_API intpoint GetRegion(float x, float z, E3::Vector& center);

// The square of a region that holds (x, z), as a local index 0 or 1 on each axis (a point below
// the region's low edge gives a negative index). center: in, the centre of the region that
// holds (x, z); out, the centre of the square.
GEOMESH_API void GetSquare(float x, float z, int& sx, int& sz, E3::Vector& center);
GEOMESH_API intpoint GetSquare(float x, float z, E3::Vector& center);

// The grid index of the square (or region) that holds (x, z); its centre when center is given.
GEOMESH_API intpoint GetAbsoluteSquare(float x, float z, E3::Vector* center);
GEOMESH_API intpoint GetAbsoluteRegion(float x, float z, E3::Vector* center);

// The scale s of a level: one cell covers 2^s x 2^s squares.
GEOMESH_API int GetLevelSize(int level);

// The cell next to p across side; any other side gives p.
GEOMESH_API intpoint Neighbour(intpoint p, short side);

// Centres of a square and of a region (y = 0).
GEOMESH_API E3::Vector GetSquarePosition(intpoint square);
GEOMESH_API E3::Vector GetRegionPosition(intpoint region);

// The cell at a scale that holds (x, z), computed in single precision.
GEOMESH_API intpoint GetLevelSquare(float x, float z, int scale);
// The centre of a level cell at a scale.
GEOMESH_API E3::Vector GetLevelSquarePosition(intpoint cell, int scale);
