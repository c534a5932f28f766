// 4x4 matrix products and inverses of the Direct3D helper-library shape, written for numerix.
// Matrices are 16 values in rows; vectors are rows (v' = v * M). Outputs may alias inputs.
// Pure functions; any thread.
#pragma once

#include "numerix/d3dx_types.h"
#include "numerix/export.h"

// out = a * b.
NUMERIX_API D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a,
                                           const D3DXMATRIX* b);
// out = the inverse of m; det (when not null) receives the determinant. A singular matrix
// (determinant 0) has no inverse: null is returned and out is left alone.
NUMERIX_API D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* det, const D3DXMATRIX* m);

extern "C" {
// out = a * b, 16 doubles each.
NUMERIX_API void gD3DMultMatrix44d(const double* a, const double* b, double* out);
// out = (p.x, p.y, p.z, 1) * m: three floats in, a 4x4 double matrix, four floats out (the
// fourth is the homogeneous w).
NUMERIX_API void gD3DMultMatrix44Point3f(const float* p, const double* m, float* out);
// out = the inverse of m. Affine matrices (fourth column 0, 0, 0, 1) take a 3x3 path. A zero
// determinant (no bits in the upper 32 of its double, sign aside) gives the identity.
NUMERIX_API void gD3DInvertMatrix44d(const double* m, double* out);
}
