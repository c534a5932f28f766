/*
 * Provides the 4x4 float matrix product and inverse in the D3DX layout. The inverse uses the SSE
 * routine when built with SSE and the portable routine otherwise.
 */
#include "numerix/d3dx_matrix.h"

#include <cstring>

#include "numerix/inverse44.h"
#include "numerix/inverse44_sse.h"

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  // The product is built in a local first, so out may be a or b.
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                  a->m[i][3] * b->m[3][j];
  *out = r;
  return out;
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* det, const D3DXMATRIX* m) {
#if defined(__SSE__)
  return numerix_detail::inverse44Sse(&m->m[0][0], &out->m[0][0], det) ? out : nullptr;
#else
  float r[16];
  const float d = numerix_detail::inverse44(&m->m[0][0], r, [](float v) { return v != 0; });
  // det is written even for a singular matrix, before null is returned and out is left unchanged.
  if (det) *det = d;
  if (d == 0) return nullptr;
  std::memcpy(out->m, r, sizeof r);
  return out;
#endif
}

// The exported copies of the inline C entry points.
[[gnu::used]] static void (*const kExported[])() = {
    reinterpret_cast<void (*)()>(&gD3DMultMatrix44d),
    reinterpret_cast<void (*)()>(&gD3DMultMatrix44Point3f),
    reinterpret_cast<void (*)()>(&gD3DInvertMatrix44d)};
