/*
 * Helpers on D3DX vectors and 4x4 matrices: turning a vector or two matrix rows about an axis,
 * building orthonormal frames from a direction, a timer in seconds, torus mesh generation and
 * random distortion of normals. The math runs through Vector3, Matrix33 and Quaternion, and
 * results are written back to the D3DX types. Each frame builder fills the 4x4 through writeRows,
 * so the last row and column are the identity's. Angles in degrees go through kDegree, while
 * Quat2Matrix takes radians.
 */
#include "numerix/transform_helpers.h"

#include <cmath>
#include <numbers>

#include "numerix/legacy_rand.h"
#include "numerix/matrix33.h"
#include "numerix/quaternion.h"
#include "numerix/vector3.h"
#include "platform/clocks.h"

namespace {

// pi/180, turning degrees into radians.
constexpr float kDegree = 0.017453292f;

// Rodrigues' formula: v cos + (n x v) sin + n (n.v)(1 - cos). A zero axis leaves target unchanged.
// For an axis along z the planar branch gives the same result with fewer products: for (0,0,-1)
// both give x' = x c + y s.
void turn(const Vector3& axis, D3DXVECTOR3& target, float c, float s) {
  const Vector3 n = axis.normed();
  if (n.lengthSq() == 0) return;
  const Vector3 v(target);
  if (n.x == 0 && n.y == 0) {
    // About z: the plain planar turn, clockwise when the axis points down.
    const float sz = n.z > 0 ? s : -s;
    target = Vector3(v.x * c - v.y * sz, v.x * sz + v.y * c, v.z);
    return;
  }
  target = v * c + (n ^ v) * s + n * ((n * v) * (1 - c));
}

Vector3 row(const D3DXMATRIX& m, int i) { return Vector3(m.m[i][0], m.m[i][1], m.m[i][2]); }

void setRow(D3DXMATRIX& m, int i, const D3DXVECTOR3& r) {
  m.m[i][0] = r.x;
  m.m[i][1] = r.y;
  m.m[i][2] = r.z;
}

// Two rows turned about a third.
void turnRows(D3DXMATRIX& m, int a, int b, int axis, float degrees) {
  const float rad = degrees * kDegree;
  const float c = std::cos(rad), s = std::sin(rad);
  const Vector3 ax = row(m, axis);
  D3DXVECTOR3 ra = row(m, a), rb = row(m, b);
  turn(ax, ra, c, s);
  turn(ax, rb, c, s);
  setRow(m, a, ra);
  setRow(m, b, rb);
}

// Rows x, y, z and the identity's last row and column.
void writeRows(D3DXMATRIX& m, const Vector3& x, const Vector3& y, const Vector3& z) {
  m = D3DXMATRIX{{{x.x, x.y, x.z, 0}, {y.x, y.y, y.z, 0}, {z.x, z.y, z.z, 0}, {0, 0, 0, 1}}};
}

// Gives +y as the helper unless |d.y| >= 0.99, in which case +z avoids a near-zero cross product
// for unit d.
Vector3 helperFor(const Vector3& d) {
  return std::fabs(d.y) >= 0.99f ? Vector3(0, 0, 1) : Vector3(0, 1, 0);
}

}  // namespace

void GetNormNorm(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                 D3DXVECTOR4& out) {
  const Vector3 n = ((Vector3(b) - Vector3(a)) ^ (Vector3(c) - Vector3(a))).normed();
  out = D3DXVECTOR4{n.x, n.y, n.z, 0};
}

void CrossP(const D3DXVECTOR4& a, const D3DXVECTOR4& b, D3DXVECTOR4& out) {
  const Vector3 n = (Vector3(a.x, a.y, a.z) ^ Vector3(b.x, b.y, b.z)).normed();
  out = D3DXVECTOR4{n.x, n.y, n.z, 0};
}

void rotate(const D3DXVECTOR3& axis, D3DXVECTOR3& v, float angle) {
  const float rad = angle * kDegree;
  turn(axis, v, std::cos(rad), std::sin(rad));
}

void rotate2(const D3DXVECTOR3& axis, D3DXVECTOR3& v, float cosAngle, float sinAngle) {
  turn(axis, v, cosAngle, sinAngle);
}

// Roll turns rows 0 and 1 about row 2, Pitch turns rows 1 and 2 about row 0, and Yaw turns rows 0
// and 2 about row 1.
void Roll(D3DXMATRIX& m, float angle) { turnRows(m, 0, 1, 2, angle); }
void Pitch(D3DXMATRIX& m, float angle) { turnRows(m, 1, 2, 0, angle); }
void Yaw(D3DXMATRIX& m, float angle) { turnRows(m, 0, 2, 1, angle); }

void GetTransformAlongX(const D3DXVECTOR3& dir, D3DXMATRIX& m) {
  const Vector3 x = Vector3(dir).normed();
  // Here a near-vertical direction takes x as its helper, and the axes are written as columns, the
  // transpose of the other builders' layout.
  const Vector3 h = std::fabs(x.y) >= 0.99f ? Vector3(1, 0, 0) : Vector3(0, 1, 0);
  const Vector3 z = (x ^ h).normed();
  const Vector3 y = (z ^ x).normed();
  // Columns.
  writeRows(m, Vector3(x.x, y.x, z.x), Vector3(x.y, y.y, z.y), Vector3(x.z, y.z, z.z));
}

void GetTransformAlongY(const D3DXVECTOR3& dir, D3DXMATRIX& m) {
  const Vector3 y = Vector3(dir).normed();
  const Vector3 x = (y ^ helperFor(y)).normed();
  const Vector3 z = (x ^ y).normed();
  writeRows(m, x, y, z);
}

void GetTransformAlongZ(const D3DXVECTOR3& dir, D3DXMATRIX& m) {
  const Vector3 z = Vector3(dir).normed();
  const Vector3 x = (helperFor(z) ^ z).normed();
  const Vector3 y = (z ^ x).normed();
  writeRows(m, x, y, z);
}

void MapXZ2XY(const D3DXVECTOR3& dir, D3DXMATRIX& m) {
  // The direction is flattened onto the xz plane, falling back to +x when it has no horizontal
  // part. For dir (0,0,1) the rows are (0,0,1), (1,0,0), (0,1,0).
  Vector3 d = Vector3(dir.x, 0, dir.z);
  d = d.lengthSq() > 0 ? d.normed() : Vector3(1, 0, 0);
  const Vector3 r1 = Vector3(0, 1, 0) ^ d;
  writeRows(m, d, r1, d ^ r1);
}

void GetLocalX(const D3DXVECTOR3& v, D3DXVECTOR3& out) {
  // (-v.y, v.x) is v's xy part turned a quarter turn about z; a vector along z has no xy part, so
  // +x is used.
  if (v.x == 0 && v.y == 0) {
    out = Vector3(1, 0, 0);
    return;
  }
  out = Vector3(-v.y, v.x, 0).normed();
}

void GetLocalY(const D3DXVECTOR3& v, D3DXVECTOR3& out) {
  D3DXVECTOR3 x;
  GetLocalX(v, x);
  out = (Vector3(v) ^ Vector3(x)).normed();
}

void Quat2Matrix(const D3DXVECTOR3& axis, float angle, D3DXMATRIX& m) {
  Quaternion q;
  // angle goes straight to set_axis_angle in radians, unlike the degree-based helpers.
  q.set_axis_angle(axis, angle);
  const Matrix33 r = ~static_cast<Matrix33>(q);
  writeRows(m, r.row(0), r.row(1), r.row(2));
}

void GetRollPitchRollTransform(const D3DXVECTOR3& dir, D3DXMATRIX& m) {
  const Matrix33 r = Matrix33::Rotation(Vector3(0, 0, 1), Vector3(dir).normed());
  writeRows(m, r.row(0), r.row(1), r.row(2));
}

void GetFixedTransform(const D3DXVECTOR3& dir, D3DXMATRIX& m) {
  const Vector3 z = Vector3(dir).normed();
  const Vector3 up = std::fabs(z.y) >= 0.99f ? Vector3(0, 0, 1) : Vector3(0, 1, 0);
  // up minus its part along z leaves y perpendicular to z; y cross z then completes the frame.
  const Vector3 y = (up - z * (up * z)).normed();
  writeRows(m, y ^ z, y, z);
}

void GetYawPitchTransform(const D3DXVECTOR3& dir, D3DXMATRIX& m) {
  const Vector3 z = Vector3(dir).normed();
  // x is horizontal and perpendicular to z's horizontal part: with z.x = h sin yaw and z.z = h cos
  // yaw, their dot product is zero.
  const float yaw = std::atan2(z.x, z.z);
  const Vector3 x(std::cos(yaw), 0, -std::sin(yaw));
  writeRows(m, x, z ^ x, z);
}

double GetMyTime() {
  // Counter ticks divided by ticks per second give seconds as a double.
  return static_cast<double>(platform::performanceCounter()) /
         static_cast<double>(platform::performanceFrequency());
}

void GenTorus(float R, float r, int rings, int sides, D3DXVECTOR3* vertices, uint16_t* indices,
              int& vertexCount, int& indexCount) {
  vertexCount = indexCount = 0;
  // The counts stay 0 on rejection and are set before any writing, so a call with null buffers
  // only sizes them. At most 65536 vertices keeps every index within uint16_t, and the product is
  // taken in 64 bits so the check cannot overflow.
  if (rings <= 0 || sides <= 0 || int64_t{rings} * sides > 65536) return;
  vertexCount = rings * sides;
  indexCount = vertexCount * 6;
  constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;
  if (vertices) {
    for (int i = 0; i < rings; ++i) {
      // u goes round the main ring in the xz plane and v round the tube, whose height r sin v lies
      // along y.
      const float u = kTwoPi * static_cast<float>(i) / static_cast<float>(rings);
      for (int j = 0; j < sides; ++j) {
        const float v = kTwoPi * static_cast<float>(j) / static_cast<float>(sides);
        const float ring = R + r * std::cos(v);
        vertices[i * sides + j] = D3DXVECTOR3{ring * std::cos(u), r * std::sin(v), ring * std::sin(u)};
      }
    }
  }
  if (indices) {
    uint16_t* out = indices;
    for (int i = 0; i < rings; ++i) {
      // The modulo joins the last ring to the first and the last side to the first, so the surface
      // closes without duplicate vertices.
      const int next = (i + 1) % rings;
      for (int j = 0; j < sides; ++j) {
        const int nj = (j + 1) % sides;
        // Each quad gives two triangles, a b c and a c d, which makes six indices per vertex.
        const auto a = static_cast<uint16_t>(i * sides + j), b = static_cast<uint16_t>(next * sides + j);
        const auto c = static_cast<uint16_t>(next * sides + nj), d = static_cast<uint16_t>(i * sides + nj);
        *out++ = a; *out++ = b; *out++ = c;
        *out++ = a; *out++ = c; *out++ = d;
      }
    }
  }
}

void DistortNormals(D3DXVECTOR3* normals, int count, float amount) {
  if (!normals || count <= 0) return;
  // Seed 0 on every call makes the distortion repeat exactly. Each offset maps next() / kMax
  // through 2x - 1 and scales the result by amount.
  numerix::LegacyRand rng(0);
  auto offset = [&] {
    return (static_cast<float>(rng.next()) / numerix::LegacyRand::kMax * 2 - 1) * amount;
  };
  for (int i = 0; i < count; ++i) {
    Vector3 n(normals[i]);
    n.x += offset();
    n.y += offset();
    n.z += offset();
    // Renormalising after the offsets brings each normal back to unit length.
    normals[i] = n.normed();
  }
}
