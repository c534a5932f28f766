/*
 * Out-of-line Vector4 members. maximize and minimize work per component through std::max and
 * std::min. The rest pass this as the output of the matching D3DXVec4 function, so the result
 * overwrites *this. normalize and transform(m) also pass this as the input.
 */
#include "numerix/vector4.h"

#include <algorithm>

#include "numerix/d3dx_vec4.h"

// std::max returns its first argument unless that one is less, so a NaN in o is ignored and a NaN
// in *this is kept.
Vector4& Vector4::maximize(const Vector4& o) {
  x = std::max(x, o.x); y = std::max(y, o.y); z = std::max(z, o.z); w = std::max(w, o.w);
  return *this;
}

// The same NaN rule through std::min: a NaN in o never replaces a component.
Vector4& Vector4::minimize(const Vector4& o) {
  x = std::min(x, o.x); y = std::min(y, o.y); z = std::min(z, o.z); w = std::min(w, o.w);
  return *this;
}

// The result is v1 + f(v2 - v1) + g(v3 - v1). With unit axes, f = 0.25 and g = 0.5, that gives
// (0.25, 0.25, 0.5, 0), leaving v1 a weight of 0.25.
Vector4& Vector4::baryCentric(const Vector4& v1, const Vector4& v2, const Vector4& v3, float f,
                              float g) {
  D3DXVec4BaryCentric(this, &v1, &v2, &v3, f, g);
  return *this;
}

Vector4& Vector4::catmullRom(const Vector4& v0, const Vector4& v1, const Vector4& v2,
                             const Vector4& v3, float s) {
  D3DXVec4CatmullRom(this, &v0, &v1, &v2, &v3, s);
  return *this;
}

Vector4& Vector4::cross(const Vector4& u, const Vector4& v, const Vector4& w_) {
  D3DXVec4Cross(this, &u, &v, &w_);
  return *this;
}

Vector4& Vector4::hermite(const Vector4& v1, const Vector4& t1, const Vector4& v2,
                          const Vector4& t2, float s) {
  D3DXVec4Hermite(this, &v1, &t1, &v2, &t2, s);
  return *this;
}

Vector4& Vector4::normalize() {
  D3DXVec4Normalize(this, this);
  return *this;
}

// Row vector times matrix with w included: row 3 of m adds w times its values, so a w of 0 drops
// the translation.
Vector4& Vector4::transform(const D3DXMATRIX& m) {
  D3DXVec4Transform(this, this, &m);
  return *this;
}

Vector4& Vector4::transform(const Vector4& v, const D3DXMATRIX& m) {
  D3DXVec4Transform(this, &v, &m);
  return *this;
}
