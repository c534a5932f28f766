// Four-component vector functions of the Direct3D helper-library shape, written for numerix:
// each writes into out and returns it (out may alias an input). Pure functions; any thread.
#pragma once

#include "numerix/d3dx_types.h"
#include "numerix/export.h"

// out = v1 + f * (v2 - v1) + g * (v3 - v1)
NUMERIX_API D3DXVECTOR4* D3DXVec4BaryCentric(D3DXVECTOR4* out, const D3DXVECTOR4* v1,
                                             const D3DXVECTOR4* v2, const D3DXVECTOR4* v3,
                                             float f, float g);
// The Catmull-Rom spline through v1 (s = 0) and v2 (s = 1).
NUMERIX_API D3DXVECTOR4* D3DXVec4CatmullRom(D3DXVECTOR4* out, const D3DXVECTOR4* v0,
                                            const D3DXVECTOR4* v1, const D3DXVECTOR4* v2,
                                            const D3DXVECTOR4* v3, float s);
// The four-dimensional cross product: a vector orthogonal to all three.
NUMERIX_API D3DXVECTOR4* D3DXVec4Cross(D3DXVECTOR4* out, const D3DXVECTOR4* u,
                                       const D3DXVECTOR4* v, const D3DXVECTOR4* w);
// Hermite spline from v1 with tangent t1 (s = 0) to v2 with tangent t2 (s = 1).
NUMERIX_API D3DXVECTOR4* D3DXVec4Hermite(D3DXVECTOR4* out, const D3DXVECTOR4* v1,
                                         const D3DXVECTOR4* t1, const D3DXVECTOR4* v2,
                                         const D3DXVECTOR4* t2, float s);
// Unit length; a zero vector gives the zero vector.
NUMERIX_API D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v);
// out = v * m (row vector).
NUMERIX_API D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v,
                                           const D3DXMATRIX* m);
