#include "numerix/e4_vector.h"

namespace E4 {

namespace {

// The point of the line a -> b where the coordinate ca reaches 0 (cb is b's coordinate).
Vector meet(const Vector& a, const Vector& b, float ca, float cb) {
  const float t = ca / (ca - cb);
  return Vector(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z),
                a.w + t * (b.w - a.w));
}

}  // namespace

Vector Vector::crossXYW(const Vector& b) const {
  Vector r = meet(*this, b, z, b.z);
  r.z = 0;
  return r;
}

Vector Vector::crossXZW(const Vector& b) const {
  Vector r = meet(*this, b, y, b.y);
  r.y = 0;
  return r;
}

Vector Vector::crossYZW(const Vector& b) const {
  Vector r = meet(*this, b, x, b.x);
  r.x = 0;
  return r;
}

Vector Vector::crossXYZ(const Vector& b) const {
  Vector r = meet(*this, b, w, b.w);
  r.w = 0;
  return r;
}

}  // namespace E4
