// The three plain records of the Direct3D helper-library shape that our vector and matrix
// functions take: three floats, four floats and a 4x4 float matrix in rows. Layout only, no
// behaviour; any thread.
#pragma once

#include <cstddef>

#include "numerix/export.h"

struct NUMERIX_API D3DXVECTOR3 {
  float x, y, z;
};

struct NUMERIX_API D3DXVECTOR4 {
  float x, y, z, w;
};

// Row-major: m[3] holds the translation; a vector is transformed as a row (v' = v * M).
struct NUMERIX_API D3DXMATRIX {
  float m[4][4];
};

static_assert(sizeof(D3DXVECTOR3) == 12 && offsetof(D3DXVECTOR3, z) == 8);
static_assert(sizeof(D3DXVECTOR4) == 16 && offsetof(D3DXVECTOR4, w) == 12);
static_assert(sizeof(D3DXMATRIX) == 64);
