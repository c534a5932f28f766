#include "numerix/position.h"

#include <cmath>
#include <initializer_list>
#include <numbers>

// Built at compile time by the constexpr default constructor: the unit axes and origin 0.
constinit const cPosition cPosition::POS_ONE;

namespace {

// pi/180 as the frame turns in degrees use it (a float constant widened to double).
constexpr double kDegree = 0.017453293005625408;

struct D3 {
  double x, y, z;
};

D3 wide(const E3::Vector& v) { return D3{v.x, v.y, v.z}; }
E3::Vector narrow(double x, double y, double z) {
  return E3::Vector(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

}  // namespace

// Writes rows x, y, z, p into the first three columns and puts 0, 0, 0, 1 in the fourth column, so
// m must hold 16 doubles.
void cPosition::putToMatrix(double* m) const {
  const E3::Vector* rows[4] = {&x, &y, &z, &p};
  for (int i = 0; i < 4; ++i) {
    m[i * 4 + 0] = rows[i]->x;
    m[i * 4 + 1] = rows[i]->y;
    m[i * 4 + 2] = rows[i]->z;
    m[i * 4 + 3] = i == 3 ? 1.0 : 0.0;
  }
}

// Reads only the first three elements of each of the four rows and narrows them to float; the
// fourth column is ignored.
void cPosition::fromMatrix(const double* m) {
  E3::Vector* rows[4] = {&x, &y, &z, &p};
  for (int i = 0; i < 4; ++i) *rows[i] = narrow(m[i * 4 + 0], m[i * 4 + 1], m[i * 4 + 2]);
}

// Both frames are widened to double so the sums round once, when narrowed at the end.
void cPosition::mult(const cPosition& b, cPosition& out) const {
  // Row-vector product B * A of the affine 4x4 matrices, in double; the fourth column of both
  // is (0, 0, 0, 1), so only the 3x4 part is formed.
  const D3 a[4] = {wide(x), wide(y), wide(z), wide(p)};
  const D3 bb[4] = {wide(b.x), wide(b.y), wide(b.z), wide(b.p)};
  E3::Vector r[4];
  for (int i = 0; i < 4; ++i) {
    const D3& row = bb[i];
    double rx = row.x * a[0].x + row.y * a[1].x + row.z * a[2].x;
    double ry = row.x * a[0].y + row.y * a[1].y + row.z * a[2].y;
    double rz = row.x * a[0].z + row.y * a[1].z + row.z * a[2].z;
    // Only the origin row is a point (w = 1), so only it gets this frame's origin added. The axis
    // rows are directions and take no translation.
    if (i == 3) {
      rx += a[3].x;
      ry += a[3].y;
      rz += a[3].z;
    }
    r[i] = narrow(rx, ry, rz);
  }
  out = cPosition(r[0], r[1], r[2], r[3]);
}

void cPosition::invert(cPosition& out) const {
  const D3 a = wide(x), b = wide(y), c = wide(z), t = wide(p);
  // Adjugate of the rows a, b, c: the inverse's columns are b x c, c x a, a x b over det.
  const D3 bc{b.y * c.z - b.z * c.y, b.z * c.x - b.x * c.z, b.x * c.y - b.y * c.x};
  const D3 ca{c.y * a.z - c.z * a.y, c.z * a.x - c.x * a.z, c.x * a.y - c.y * a.x};
  const D3 ab{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  const double det = a.x * bc.x + a.y * bc.y + a.z * bc.z;
  // std::isnormal also rejects subnormal, infinite and NaN determinants. Such frames give the
  // identity rather than huge or undefined values.
  if (det == 0 || !std::isnormal(det)) {
    out = cPosition();
    return;
  }
  const double k = 1.0 / det;
  // Row i of the inverse takes component i of bc, ca and ab, which transposes the cross products.
  // For an orthonormal basis det is 1 and the result is the transpose.
  const D3 r0{bc.x * k, ca.x * k, ab.x * k};
  const D3 r1{bc.y * k, ca.y * k, ab.y * k};
  const D3 r2{bc.z * k, ca.z * k, ab.z * k};
  // The new origin is -p times the inverse rotation, so mapping p back yields 0.
  const double px = -(t.x * r0.x + t.y * r1.x + t.z * r2.x);
  const double py = -(t.x * r0.y + t.y * r1.y + t.z * r2.y);
  const double pz = -(t.x * r0.z + t.y * r1.z + t.z * r2.z);
  out = cPosition(narrow(r0.x, r0.y, r0.z), narrow(r1.x, r1.y, r1.z), narrow(r2.x, r2.y, r2.z),
                  narrow(px, py, pz));
}

void cPosition::transp(cPosition& out) const {
  // The axes are copied first, so out may be this same frame.
  const E3::Vector a = x, b = y, c = z;
  out.x = E3::Vector(a.x, b.x, c.x);
  out.y = E3::Vector(a.y, b.y, c.y);
  out.z = E3::Vector(a.z, b.z, c.z);
}

namespace {

// (u, v) <- (u*c + v*s, v*c - u*s), in double.
void turn(E3::Vector& u, E3::Vector& v, double a) {
  // For a = pi/2, s = 1 and c = 0, so u becomes the old v and v becomes -u.
  const double s = std::sin(a), c = std::cos(a);
  const D3 du = wide(u), dv = wide(v);
  u = narrow(du.x * c + dv.x * s, du.y * c + dv.y * s, du.z * c + dv.z * s);
  v = narrow(dv.x * c - du.x * s, dv.y * c - du.y * s, dv.z * c - du.z * s);
}

}  // namespace

// The pairs (y, z), (z, x) and (x, y) keep the turns right-handed about the axis that stays.
void cPosition::rotX(float a) { turn(y, z, a); }
void cPosition::rotY(float a) { turn(z, x, a); }
void cPosition::rotZ(float a) { turn(x, y, a); }
// kDegree converts degrees to radians: 90 degrees becomes about 1.5708 radians.
void cPosition::rot_X(float d) { rotX(static_cast<float>(d * kDegree)); }
void cPosition::rot_Y(float d) { rotY(static_cast<float>(d * kDegree)); }
void cPosition::rot_Z(float d) { rotZ(static_cast<float>(d * kDegree)); }

void cPosition::rotVec(float ax, float ay, float az, float a) {
  // This is the axis-angle rotation matrix with t = 1 - cos a. It is a rotation only when (ax, ay,
  // az) is unit length.
  const double s = std::sin(a), c = std::cos(a), t = 1 - c;
  const double nx = ax, ny = ay, nz = az;
  const double r[3][3] = {{c + t * nx * nx, t * nx * ny - s * nz, t * nx * nz + s * ny},
                          {t * nx * ny + s * nz, c + t * ny * ny, t * ny * nz - s * nx},
                          {t * nx * nz - s * ny, t * ny * nz + s * nx, c + t * nz * nz}};
  // Each axis is multiplied by r as a column vector. p is not in the list, so the origin stays.
  for (E3::Vector* v : {&x, &y, &z}) {
    const D3 d = wide(*v);
    *v = narrow(r[0][0] * d.x + r[0][1] * d.y + r[0][2] * d.z,
                r[1][0] * d.x + r[1][1] * d.y + r[1][2] * d.z,
                r[2][0] * d.x + r[2][1] * d.y + r[2][2] * d.z);
  }
}

bool cPosition::checkOrtNorm() const {
  // The tolerance applies to squared lengths and dot products, not to lengths or angles.
  constexpr float kTol = 0.0001f;
  return std::fabs(x.length2() - 1) <= kTol && std::fabs(y.length2() - 1) <= kTol &&
         std::fabs(z.length2() - 1) <= kTol && std::fabs(x * y) <= kTol &&
         std::fabs(y * z) <= kTol && std::fabs(z * x) <= kTol;
}

void cPosition::norm_X_Y() {
  // Corrects x and y toward unit length and orthogonality in one step, then rebuilds z. Unit
  // orthogonal axes give k = 0 and factors of 1, so they are unchanged. For x = (2, 0, 0) and y =
  // (0, 1, 0) the factor is 5/8, so x becomes (1.25, 0, 0).
  const float xx = x * x, yy = y * y, xy = x * y;
  const float k = xy / (xx + yy);
  const E3::Vector ox = x, oy = y;
  x = ox * ((xx + 1) / (2 * xx)) - oy * k;
  y = oy * ((yy + 1) / (2 * yy)) - ox * k;
  z = x ^ y;
}

namespace {

// Keeps a (unit), makes b unit and orthogonal to it, c = a x b.
void orthonormal(const E3::Vector& a, E3::Vector& b, E3::Vector& c) {
  // This Gram-Schmidt step assumes a is unit: it removes b's component along a, then normalises b.
  b = (b - a * (b * a)).ort();
  c = a ^ b;
}

}  // namespace

// The norm_ forms first normalise the two leading axes. X_Y_Z and the like take the first axis as
// it stands.
void cPosition::norm_X_Y_Z() { x = x.ort(); y = y.ort(); orthonormal(x, y, z); }
void cPosition::norm_Y_Z_X() { y = y.ort(); z = z.ort(); orthonormal(y, z, x); }
void cPosition::norm_Z_X_Y() { z = z.ort(); x = x.ort(); orthonormal(z, x, y); }
void cPosition::X_Y_Z() { orthonormal(x, y, z); }
void cPosition::Y_Z_X() { orthonormal(y, z, x); }
void cPosition::Z_X_Y() { orthonormal(z, x, y); }

// The axes become the rotation rows and p becomes the origin; both use the same row convention.
cPosition::operator Position3() const {
  return Position3(Vector3(x.x, x.y, x.z), Vector3(y.x, y.y, y.z), Vector3(z.x, z.y, z.z),
                   Vector3(p.x, p.y, p.z));
}

cPosition& cPosition::operator=(const Position3& m) {
  x = E3::Vector(m.rot.m[0][0], m.rot.m[0][1], m.rot.m[0][2]);
  y = E3::Vector(m.rot.m[1][0], m.rot.m[1][1], m.rot.m[1][2]);
  z = E3::Vector(m.rot.m[2][0], m.rot.m[2][1], m.rot.m[2][2]);
  p = E3::Vector(m.origin.x, m.origin.y, m.origin.z);
  return *this;
}

// Equal points have no direction, so the x axis is returned instead of dividing by zero.
void Direction(E3::Vector& out, const E3::Vector& a, const E3::Vector& b) {
  if (a == b) {
    out = E3::Vector(1, 0, 0);
    return;
  }
  out = (b - a).ort();
}

double Bearing(const E3::Vector& a, const E3::Vector& b) {
  E3::Vector d;
  Direction(d, a, b);
  // d = (0, 0, -1) gives pi/2. d = (0, 0, 1) gives -pi/2, which is moved up to 3pi/2.
  double r = std::atan2(-d.z, d.x);
  if (r < 0) r += 2 * std::numbers::pi;
  return r;
}

double Pitch(const E3::Vector& a, const E3::Vector& b) {
  E3::Vector d;
  Direction(d, a, b);
  // d = (0, -1, 0) gives -pi/2, which is moved up to 3pi/2.
  double r = std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z));
  if (r < 0) r += 2 * std::numbers::pi;
  return r;
}

bool SideBySide(const E3::Vector& a, const E3::Vector& b, float tol) {
  // Each component is compared inclusively, so a difference exactly equal to tol passes.
  return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}
