// cPosition: an orthonormal frame with an origin: the axes x, y, z (the rows of the rotation)
// and the origin p in the parent's coordinates, four E3::Vector, 48 bytes. A local vector v
// maps to the parent as v.x*x + v.y*y + v.z*z (+ p for points). Frame turns take radians,
// except rot_X/rot_Y/rot_Z, which take degrees. A plain value type; any thread (POS_ONE is
// constant after load).
#pragma once

#include <cstddef>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "numerix/e3_vector.h"
#include "numerix/export.h"
#include "numerix/position3.h"

namespace E3 {
class Operator;
}

class NUMERIX_API cPosition {
 public:
  E3::Vector x, y, z, p;

  static const cPosition POS_ONE;  // the identity frame

  constexpr cPosition() : x(1, 0, 0), y(0, 1, 0), z(0, 0, 1), p(0, 0, 0) {}
  cPosition(const E3::Vector& x_, const E3::Vector& y_, const E3::Vector& z_, const E3::Vector& p_)
      : x(x_), y(y_), z(z_), p(p_) {}
  // The rows of the operator become the axes.
  cPosition(const E3::Operator& m, const E3::Vector& p_);
  // From a 4x4 double matrix in rows: rows 0 to 3, first three elements each.
  explicit cPosition(const double* m) { fromMatrix(m); }

  cPosition& ONE() { return *this = cPosition(); }
  cPosition& ONEBASIS() {
    x = E3::Vector(1, 0, 0); y = E3::Vector(0, 1, 0); z = E3::Vector(0, 0, 1);
    return *this;
  }

  // 16 doubles in rows x, y, z, p; the fourth column 0, 0, 0, 1.
  void putToMatrix(double* m) const;
  void fromMatrix(const double* m);

  bool operator==(const cPosition& o) const { return x == o.x && y == o.y && z == o.z && p == o.p; }
  bool operator!=(const cPosition& o) const { return !(*this == o); }
  cPosition operator+(const cPosition& o) const { return cPosition(x + o.x, y + o.y, z + o.z, p + o.p); }
  cPosition operator-(const cPosition& o) const { return cPosition(x - o.x, y - o.y, z - o.z, p - o.p); }
  cPosition operator*(float s) const { return cPosition(x * s, y * s, z * s, p * s); }
  cPosition operator/(float s) const { return cPosition(x / s, y / s, z / s, p / s); }

  // out = this after b: a local point v maps as this(b(v)). Double precision.
  void mult(const cPosition& b, cPosition& out) const;
  // The inverse frame. A singular basis has none: out becomes the identity.
  void invert(cPosition& out) const;
  // Writes the transposed rotation into out's axes; out.p is not touched.
  void transp(cPosition& out) const;

  // Turn the frame about its own axis (radians); that axis and p stay.
  void rotX(float a);
  void rotY(float a);
  void rotZ(float a);
  void rot_X(float degrees);
  void rot_Y(float degrees);
  void rot_Z(float degrees);
  // Turn the three axes about the unit axis (ax, ay, az); p stays.
  void rotVec(float ax, float ay, float az, float a);

  void scale(const E3::Vector& s) { x *= s.x; y *= s.y; z *= s.z; }
  void scale(float f) { x *= f; y *= f; z *= f; }
  void move(const E3::Vector& v) { p += v; }

  bool checkOrtNorm() const;
  // Re-orthonormalisation; the name gives the order in which the axes are treated.
  void norm_X_Y();
  void norm_X_Y_Z();
  void norm_Y_Z_X();
  void norm_Z_X_Y();
  void X_Y_Z();
  void Y_Z_X();
  void Z_X_Y();

  operator Position3() const;
  cPosition& operator=(const Position3& m);
};

static_assert(sizeof(cPosition) == 48);
static_assert(offsetof(cPosition, y) == 12 && offsetof(cPosition, z) == 24 &&
              offsetof(cPosition, p) == 36);

namespace numerix_detail {

#if defined(__SSE__)
// Per lane the same sums in the same order as the scalar form, so the results are identical.
// The axes are read as four floats from their own start (the fourth lane is the next field of
// the frame and is dropped); the origin, the last field, is read with the float before it.
inline __m128 turnSse(const cPosition& m, const E3::Vector& v) {
  const __m128 ax = _mm_loadu_ps(&m.x.x), ay = _mm_loadu_ps(&m.y.x), az = _mm_loadu_ps(&m.z.x);
  __m128 r = _mm_mul_ps(_mm_set1_ps(v.x), ax);
  r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(v.y), ay));
  return _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(v.z), az));
}

inline __m128 loadOrigin(const cPosition& m) {
  const __m128 t = _mm_loadu_ps(&m.z.z);  // z.z, p.x, p.y, p.z: the frame's last 16 bytes
  return _mm_shuffle_ps(t, t, _MM_SHUFFLE(0, 3, 2, 1));
}

// Plain float stores: a vector store through a may-alias type would make the compiler reload
// everything it holds in memory around each call.
inline void store3(E3::Vector& out, __m128 r) {
  out.x = _mm_cvtss_f32(r);
  out.y = _mm_cvtss_f32(_mm_shuffle_ps(r, r, 1));
  out.z = _mm_cvtss_f32(_mm_movehl_ps(r, r));
}
#endif

}  // namespace numerix_detail

// out = v.x*m.x + v.y*m.y + v.z*m.z: a local direction in the parent (no translation).
// out may be v.
inline void mult(E3::Vector& out, const cPosition& m, const E3::Vector& v) {
#if defined(__SSE__)
  numerix_detail::store3(out, numerix_detail::turnSse(m, v));
#else
  const float vx = v.x, vy = v.y, vz = v.z;
  const float rx = vx * m.x.x + vy * m.y.x + vz * m.z.x;
  const float ry = vx * m.x.y + vy * m.y.y + vz * m.z.y;
  const float rz = vx * m.x.z + vy * m.y.z + vz * m.z.z;
  out.x = rx; out.y = ry; out.z = rz;
#endif
}

// out = (m.x*v, m.y*v, m.z*v): a parent direction in the frame.
inline void mult_transp(E3::Vector& out, const cPosition& m, const E3::Vector& v) {
  const float a = m.x * v, b = m.y * v, c = m.z * v;
  out.x = a; out.y = b; out.z = c;
}

// out = mult(m, v) + m.p: a local point in the parent. out may be v.
inline void mult_move(E3::Vector& out, const cPosition& m, const E3::Vector& v) {
#if defined(__SSE__)
  numerix_detail::store3(out, _mm_add_ps(numerix_detail::turnSse(m, v), numerix_detail::loadOrigin(m)));
#else
  const float vx = v.x, vy = v.y, vz = v.z;
  const float rx = vx * m.x.x + vy * m.y.x + vz * m.z.x + m.p.x;
  const float ry = vx * m.x.y + vy * m.y.y + vz * m.z.y + m.p.y;
  const float rz = vx * m.x.z + vy * m.y.z + vz * m.z.z + m.p.z;
  out.x = rx; out.y = ry; out.z = rz;
#endif
}

// out = (b - a) normalised; (1, 0, 0) when a == b.
NUMERIX_API void Direction(E3::Vector& out, const E3::Vector& a, const E3::Vector& b);
// atan2(-d.z, d.x) of the direction a -> b, in [0, 2pi).
NUMERIX_API double Bearing(const E3::Vector& a, const E3::Vector& b);
// atan2(d.y, horizontal length) of the direction a -> b, moved into [0, 2pi).
NUMERIX_API double Pitch(const E3::Vector& a, const E3::Vector& b);
inline float Distance2(const E3::Vector& a, const E3::Vector& b) { return (b - a).length2(); }
inline float Distance(const E3::Vector& a, const E3::Vector& b) { return (b - a).norma(); }
inline float Hor_Distance2(const E3::Vector& a, const E3::Vector& b) { return (b - a).length2_ZX(); }
inline float Hor_Distance(const E3::Vector& a, const E3::Vector& b) {
  return std::sqrt(Hor_Distance2(a, b));
}
// Every component within tol.
NUMERIX_API bool SideBySide(const E3::Vector& a, const E3::Vector& b, float tol);
