/*
 * Computes four-component blends, splines, the 4D cross product, normalization and row-vector
 * transforms on the plain D3DXVECTOR4 record. Each function builds its whole result before storing
 * it through out, so out may point at any input. Each returns out itself, so calls can be nested.
 * The two spline functions work out the powers of s once per call and reuse them for all four
 * components.
 */
#include "numerix/d3dx_vec4.h"

#include <cmath>

// Worked: v1.x = 0, v2.x = 4, v3.x = 8, f = 0.25, g = 0.5 gives 0 + 1 + 4 = 5; f = g = 0 returns
// v1, and f = 1, g = 0 returns v2.
D3DXVECTOR4* D3DXVec4BaryCentric(D3DXVECTOR4* out, const D3DXVECTOR4* v1, const D3DXVECTOR4* v2,
                                 const D3DXVECTOR4* v3, float f, float g) {
  D3DXVECTOR4 r;
  r.x = v1->x + f * (v2->x - v1->x) + g * (v3->x - v1->x);
  r.y = v1->y + f * (v2->y - v1->y) + g * (v3->y - v1->y);
  r.z = v1->z + f * (v2->z - v1->z) + g * (v3->z - v1->z);
  r.w = v1->w + f * (v2->w - v1->w) + g * (v3->w - v1->w);
  *out = r;
  return out;
}

namespace {

// Uniform Catmull-Rom cubic for one component: it gives p1 at s = 0 and p2 at s = 1. For evenly
// spaced 0, 1, 2, 3 at s = 0.5 both higher terms vanish and the result is 0.5 * (2 + 1) = 1.5.
float catmull(float p0, float p1, float p2, float p3, float s, float s2, float s3) {
  return 0.5f * (2.0f * p1 + (p2 - p0) * s + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * s2 +
                 (3.0f * p1 - p0 - 3.0f * p2 + p3) * s3);
}

}  // namespace

D3DXVECTOR4* D3DXVec4CatmullRom(D3DXVECTOR4* out, const D3DXVECTOR4* v0, const D3DXVECTOR4* v1,
                                const D3DXVECTOR4* v2, const D3DXVECTOR4* v3, float s) {
  const float s2 = s * s, s3 = s2 * s;
  D3DXVECTOR4 r;
  r.x = catmull(v0->x, v1->x, v2->x, v3->x, s, s2, s3);
  r.y = catmull(v0->y, v1->y, v2->y, v3->y, s, s2, s3);
  r.z = catmull(v0->z, v1->z, v2->z, v3->z, s, s2, s3);
  r.w = catmull(v0->w, v1->w, v2->w, v3->w, s, s2, s3);
  *out = r;
  return out;
}

D3DXVECTOR4* D3DXVec4Cross(D3DXVECTOR4* out, const D3DXVECTOR4* u, const D3DXVECTOR4* v,
                           const D3DXVECTOR4* w) {
  // The 2x2 minors of v and w, then the expansion of the 4x4 determinant along u's row.
  const float a = v->x * w->y - v->y * w->x;
  const float b = v->x * w->z - v->z * w->x;
  const float c = v->x * w->w - v->w * w->x;
  const float d = v->y * w->z - v->z * w->y;
  const float e = v->y * w->w - v->w * w->y;
  const float f = v->z * w->w - v->w * w->z;
  // Built locally because r.y, r.z and r.w read u->x and u's other components, which a direct
  // write through an out aliasing u would already have changed.
  D3DXVECTOR4 r;
  r.x = u->y * f - u->z * e + u->w * d;
  r.y = -u->x * f + u->z * c - u->w * b;
  r.z = u->x * e - u->y * c + u->w * a;
  r.w = -u->x * d + u->y * b - u->z * a;
  *out = r;
  return out;
}

D3DXVECTOR4* D3DXVec4Hermite(D3DXVECTOR4* out, const D3DXVECTOR4* v1, const D3DXVECTOR4* t1,
                             const D3DXVECTOR4* v2, const D3DXVECTOR4* t2, float s) {
  const float s2 = s * s, s3 = s2 * s;
  // At s = 0.5 the four weights are 0.5, 0.125, 0.5 and -0.125: the midpoint of v1 and v2, bent by
  // the tangents.
  const float h1 = 2.0f * s3 - 3.0f * s2 + 1.0f;
  const float h2 = s3 - 2.0f * s2 + s;
  const float h3 = -2.0f * s3 + 3.0f * s2;
  const float h4 = s3 - s2;
  D3DXVECTOR4 r;
  r.x = h1 * v1->x + h2 * t1->x + h3 * v2->x + h4 * t2->x;
  r.y = h1 * v1->y + h2 * t1->y + h3 * v2->y + h4 * t2->y;
  r.z = h1 * v1->z + h2 * t1->z + h3 * v2->z + h4 * t2->z;
  r.w = h1 * v1->w + h2 * t1->w + h3 * v2->w + h4 * t2->w;
  *out = r;
  return out;
}

D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v) {
  const float len = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z + v->w * v->w);
  if (len == 0.0f) {
    *out = D3DXVECTOR4{0, 0, 0, 0};
    return out;
  }
  *out = D3DXVECTOR4{v->x / len, v->y / len, v->z / len, v->w / len};
  return out;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
  const auto& a = m->m;
  // Needed when out aliases v, since r.y through r.w still read v->x after r.x is known.
  D3DXVECTOR4 r;
  r.x = v->x * a[0][0] + v->y * a[1][0] + v->z * a[2][0] + v->w * a[3][0];
  r.y = v->x * a[0][1] + v->y * a[1][1] + v->z * a[2][1] + v->w * a[3][1];
  r.z = v->x * a[0][2] + v->y * a[1][2] + v->z * a[2][2] + v->w * a[3][2];
  r.w = v->x * a[0][3] + v->y * a[1][3] + v->z * a[2][3] + v->w * a[3][3];
  *out = r;
  return out;
}
