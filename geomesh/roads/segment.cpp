/*
 * Models one piece of a road, either a straight line or a circular arc in the x-z plane, with
 * height interpolated linearly between its two end points. Arcs keep a centre, radius and start
 * and end angles, where x grows with the sine of the heading and z with its cosine. An inverted
 * flag makes the parameter run from the end angle back to the start angle. The stored end points
 * also supply the heights, and SetArc and Offset recompute them from the angles. The methods turn
 * a parameter t in [0, 1] into a point, angle or tangent, project points, intersect with lines,
 * circles and boxes, and edit the geometry by cutting, reversing, offsetting, moving and
 * filleting.
 */
#include "geomesh/roads/segment.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "geomesh/roads/angles.h"
#include "geomesh/roads/point_on_road.h"

namespace roads {
namespace {

float lengthZX(const E3::Vector& v) { return std::sqrt(v.length2_ZX()); }

}  // namespace

Segment::Segment() : kind(kUnset), flags(kDefaultFlags) {}

Segment::Segment(const E3::Vector& start, const E3::Vector& end)
    : kind(kLine), startPoint(start), endPoint(end), flags(kDefaultFlags) {}

// The sweep runs from start to end with the angle increasing. Start 6.0 and end 0.5 give 0.5 + 2π
// − 6.0 ≈ 0.78.
double Segment::ArcAngle() const {
  const float s = startAngle, e = endAngle;
  return s <= e ? static_cast<double>(e) - s : e + kTwoPi - s;
}

// The ends are excluded, so a heading exactly at the start or end angle counts as outside.
bool Segment::insideArc(double a) const {
  const float s = startAngle, e = endAngle;
  if (s <= e) return s < a && a < e;
  // Heading 0 lies inside a range that wraps through it.
  return (0 <= a && a < e) || (s < a && a < kTwoPi);
}

// With s = 6.0, e = 0.5 and t = 0.5, the result is 0.5·6.0 + 0.5·6.78 ≈ 6.39, past 2π. sin and cos
// handle this unchanged.
double Segment::getAngleByParam(float t) const {
  if (IsArcInverted()) t = 1 - t;
  const float s = startAngle, e = endAngle;
  if (e >= s) return (1 - t) * static_cast<double>(s) + t * static_cast<double>(e);
  return (1 - t) * static_cast<double>(s) + t * (e + kTwoPi);
}

E3::Vector Segment::getPointByParam(float t) const {
  const E3::Vector a = startPoint, b = endPoint;
  // A line interpolates in full 3D. On an arc, the height follows t linearly, apart from the
  // angle.
  if (!IsArc()) return a * (1 - t) + b * t;
  const double angle = getAngleByParam(t);
  const float r = radius;
  E3::Vector p = center;
  p.x += r * static_cast<float>(std::sin(angle));
  p.z += r * static_cast<float>(std::cos(angle));
  p.y = (1 - t) * a.y + t * b.y;
  return p;
}

float Segment::getLength() const {
  // Both cases measure in x-z only, so height never adds to the length.
  if (!IsArc()) return lengthZX(endPoint.get() - startPoint.get());
  return static_cast<float>(ArcAngle() * radius.get());
}

// For an arc, the tangent is the derivative by angle, (r cos, 0, −r sin), reversed for inverted
// arcs. Its y is the rise per radian of sweep. A line returns its whole chord.
E3::Vector Segment::getTangentByParam(float t) const {
  const E3::Vector a = startPoint, b = endPoint;
  if (!IsArc()) return b - a;
  const double angle = getAngleByParam(t), sweep = ArcAngle();
  const float r = radius;
  const float rise = sweep > 0 ? static_cast<float>((b.y - a.y) / sweep) : 0.0f;
  E3::Vector v(r * static_cast<float>(std::cos(angle)), 0, -r * static_cast<float>(std::sin(angle)));
  if (IsArcInverted()) v = -v;
  v.y = rise;
  return v;
}

void Segment::BuildBox(Box& box) const {
  const E3::Vector a = startPoint, b = endPoint;
  // Only the two end points are inserted, for arcs as well.
  box.InsertPoint(Vector3(a.x, a.y, a.z), true);
  box.InsertPoint(Vector3(b.x, b.y, b.z));
}

bool Segment::IsDegradateSegment() const {
  return (endPoint.get() - startPoint.get()).norma() < 1.0f;
}

// Projects onto the chord in x-z. From a = (0,0,0) to b = (10,0,0) with p = (4,0,3): dot is 40,
// projected is 4, h = 25 − 16 = 9, giving 3. A zero-length line has dot 0 and returns the distance
// to the start.
float Segment::DistanceFromPoint(const E3::Vector& p) const {
  const E3::Vector a = startPoint, b = endPoint;
  if (!IsArc()) {
    const float dx = p.x - a.x, dz = p.z - a.z, sx = b.x - a.x, sz = b.z - a.z;
    const float dot = dx * sx + dz * sz;
    const float d2 = dx * dx + dz * dz;
    if (dot <= 0) return std::sqrt(d2);
    const float sl = std::sqrt(sx * sx + sz * sz);
    const float projected = dot / sl;
    if (projected > sl) return lengthZX(p - b);
    const float h = d2 - projected * projected;
    return h > 0 ? std::sqrt(h) : 0.0f;
  }
  const E3::Vector v = p - center.get();
  // Inside the swept angles, the distance is the radial gap to the circle; outside them, it is the
  // distance to the nearer end.
  if (insideArc(v.polarZX())) return std::fabs(lengthZX(v) - radius.get());
  return std::min(lengthZX(p - a), lengthZX(p - b));
}

void Segment::ProjectPoint(const E3::Vector& p, PointOnRoad& por) const {
  const E3::Vector a = startPoint, b = endPoint;
  if (!IsArc()) {
    const float dx = p.x - a.x, dz = p.z - a.z, sx = b.x - a.x, sz = b.z - a.z;
    const float dot = dx * sx + dz * sz;
    if (dot <= 0) {
      por.point = a;
      por.param = 0;
      return;
    }
    const float sl = std::sqrt(sx * sx + sz * sz);
    const float projected = dot / sl;
    if (projected > sl) {
      por.point = b;
      por.param = 1;
      return;
    }
    por.param = projected / sl;
    por.point = a + (b - a) * por.param;
    return;
  }
  const E3::Vector c = center;
  const E3::Vector v = p - c;
  double angle = v.polarZX();
  if (!insideArc(angle)) {
    // Outside the arc, the nearer end wins, and a tie goes to the end point.
    if ((p - a).length2_ZX() >= (p - b).length2_ZX()) {
      por.point = b;
      por.param = 1;
    } else {
      por.point = a;
      por.param = 0;
    }
    return;
  }
  const float r = radius, len = lengthZX(v);
  E3::Vector q = c;
  if (len > 0) {
    q.x += v.x * (r / len);
    q.z += v.z * (r / len);
  } else {  // the centre itself: every point of the arc is as near; take the one at its heading
    q.x += r * static_cast<float>(std::sin(angle));
    q.z += r * static_cast<float>(std::cos(angle));
  }
  const float s = startAngle, e = endAngle;
  double param;
  // In the wrapping case, headings below e are lifted by 2π. With s = 6.0, e = 0.5 and angle 0.2,
  // the angle becomes 6.48 and param ≈ 0.48 / 0.78 ≈ 0.62.
  if (s <= e) {
    param = (angle - s) / (static_cast<double>(e) - s);
  } else {
    if (angle < e) angle += kTwoPi;
    param = (angle - s) / (e + kTwoPi - s);
  }
  if (IsArcInverted()) param = 1 - param;
  por.param = static_cast<float>(param);
  q.y = (1 - por.param) * a.y + por.param * b.y;
  por.point = q;
}

bool Segment::IsPointOnRoad(const E3::Vector& p, float w) const {
  if (IsArc()) {
    // A pre-test in x-z: holds wherever the exact 3D test below can.
    const float l = lengthZX(p - center.get()), r = radius;
    // The radial band r ± w rejects points early without projecting them.
    if (l > r + w || l < r - w) return false;
  }
  PointOnRoad por;
  ProjectPoint(p, por);
  // The final test uses the full 3D distance, height included, to the projected point.
  return (p - por.point).length2() <= w * w;
}

int Segment::getNumApproxSeg(float tol) const {
  if (!IsArc()) return 1;
  const double r = radius, sweep = ArcAngle();
  if (!std::isfinite(r) || !std::isfinite(sweep) || !std::isfinite(tol) || r <= 0) return 1;
  // step is acos((r − tol) / r). With r = 100 and tol = 0.5 it is about 0.1 rad, so a quarter turn
  // gives 15.7, which becomes 16 pieces. tol = 0 gives step 0 and the cap, and tol >= 2r clamps to
  // step π.
  const double step = std::acos(std::clamp((r - tol) / r, -1.0, 1.0));
  if (!(step > 0)) return kMaxApproxPieces;
  const double pieces = sweep / step;
  if (!(pieces >= 0)) return 1;
  if (pieces >= kMaxApproxPieces - 1) return kMaxApproxPieces;
  return static_cast<int>(pieces) + 1;
}

// Appends the points at t = 1/n, 2/n, … and leaves out t = 0, so consecutive segments chain
// without repeating their joints.
void Segment::Approx(float tol, std::vector<E3::Vector>& out) const {
  const int n = getNumApproxSeg(tol);
  const float step = 1.0f / static_cast<float>(n);
  float t = 0;
  for (int i = 0; i < n; ++i) {
    t += step;
    out.push_back(getPointByParam(t));
  }
}

// An arc keeps its angles and toggles the inverted flag, so parameter 0 still lands on the new
// start point.
void Segment::Reverse() {
  const E3::Vector a = startPoint;
  startPoint = endPoint.get();
  endPoint = a;
  if (IsArc()) SetArcInverted(!IsArcInverted());
}

// out takes this segment's flags and kind, with its ends at t0 and t1. For an inverted arc, the
// two angles are swapped so that out's start angle still begins the increasing sweep.
void Segment::Cut(float t0, float t1, Segment& out) const {
  const E3::Vector p0 = getPointByParam(t0), p1 = getPointByParam(t1);
  out.length = 0.0f;
  out.SetFlags(flags);
  out.kind = kind.get();
  if (IsArc()) {
    out.center = center.get();
    out.radius = radius.get();
    double a0 = getAngleByParam(t0), a1 = getAngleByParam(t1);
    out.SetArcInverted(IsArcInverted());
    if (IsArcInverted()) std::swap(a0, a1);
    out.startAngle = static_cast<float>(reduceAngle(a0, kTwoPi));
    out.endAngle = static_cast<float>(reduceAngle(a1, kTwoPi));
  }
  out.startPoint = p0;
  out.endPoint = p1;
}

// An arc moves as a whole. On a line, the moved end takes the full delta, and the other end
// follows only by the part beyond fraction × length. With length 10, fraction 0.2 and a move of 5,
// the other end is dragged 3.
E3::Vector Segment::MovePoint(bool start, const E3::Vector& p, float fraction) {
  const E3::Vector delta = p - getPoint(start);
  if (IsArc()) {
    Translate(delta);
    return getPoint(!start);
  }
  const float allowed = getLength() * fraction;
  setPoint(start, getPoint(start) + delta);
  setBsPoint(start, getBsPoint(start) + delta);
  const float moved = delta.norma();
  if (moved > allowed) {
    const E3::Vector drag = delta * ((moved - allowed) / moved);
    setPoint(!start, getPoint(!start) + drag);
    setBsPoint(!start, getBsPoint(!start) + drag);
  }
  return getPoint(!start);
}

// Every stored position shifts, the centre and the bs points included, even for a line.
void Segment::Translate(const E3::Vector& v) {
  startPoint = startPoint.get() + v;
  endPoint = endPoint.get() + v;
  center = center.get() + v;
  bsStart = bsStart.get() + v;
  bsEnd = bsEnd.get() + v;
}

void Segment::Rotate(const E3::Vector& c, float angle) {
  auto turn = [&](misc::unaligned<E3::Vector>& f) { f = c + (f.get() - c).rotY(angle); };
  turn(startPoint);
  turn(endPoint);
  turn(center);
  turn(bsStart);
  turn(bsEnd);
  if (IsArc()) {
    startAngle = static_cast<float>(wrapAngle(startAngle.get() + angle, kTwoPiF));
    endAngle = static_cast<float>(wrapAngle(endAngle.get() + angle, kTwoPiF));
  }
}

bool Segment::Offset(float d) {
  if (IsArc()) {
    // The radius is changed in the direction set by the flag, so a given d offsets to the same
    // side of travel. A negative radius fails. The new ends take their heights from the old ones
    // through getPointByParam.
    const float r = IsArcInverted() ? radius.get() - d : radius.get() + d;
    if (r < 0) return false;
    radius = r;
    const E3::Vector a = getPointByParam(0), b = getPointByParam(1);
    startPoint = a;
    endPoint = b;
    return true;
  }
  // To the left of travel, in x-z: rotY(tangent, -pi/2) with its height left out, so that the
  // ends keep their heights and joints with offset arcs stay closed.
  const E3::Vector t = getTangentByParam(0);
  const float l = lengthZX(t);
  if (!(l > 0)) return false;
  // Travelling along +x, t = (1,0,0) gives n = (0, 0, d).
  const E3::Vector n(-t.z / l * d, 0, t.x / l * d);
  startPoint = startPoint.get() + n;
  endPoint = endPoint.get() + n;
  return true;
}

void Segment::SetLineSeg(const E3::Vector& a, const E3::Vector& b) {
  kind = kLine;
  startPoint = a;
  endPoint = b;
}

void Segment::SetArc(float a0, float a1, const E3::Vector& centre, float r, bool inverted) {
  kind = kArc;
  // Every flag bit is overwritten, leaving only kInverted when it is set.
  flags = 0u;
  center = centre;
  radius = r;
  float s = static_cast<float>(wrapAngle(a0, kTwoPi));
  float e = static_cast<float>(wrapAngle(a1, kTwoPi));
  if (inverted) {
    std::swap(s, e);
    flags = kInverted;
  }
  startAngle = s;
  endAngle = e;
  // The ends are recomputed from the angles. Their heights come from the current startPoint and
  // endPoint, which is why BuildFillet sets those first.
  const E3::Vector p0 = getPointByParam(0), p1 = getPointByParam(1);
  startPoint = p0;
  endPoint = p1;
}

void Segment::BuildArc(const E3::Vector& start, const E3::Vector& startDir,
                       const E3::Vector& endDir, float r) {
  // Brings the turn into [−π, π], so the arc takes the shorter way round.
  double turn = endDir.polarZX() - startDir.polarZX();
  if (turn > kPi) turn -= kTwoPi;
  if (turn < -kPi) turn += kTwoPi;
  const E3::Vector flat(startDir.x, 0, startDir.z);
  // The centre lies r away from the start, perpendicular to the start direction, on the side of
  // the turn. a0 is the heading from the centre back to the start.
  E3::Vector n = flat.rotY(kPi / 2).ort();
  if (turn < 0) n = -n;
  n *= r;
  const double a0 = (-n).polarZX();
  SetArc(static_cast<float>(a0), static_cast<float>(a0 + turn), start + n, r, turn < 0);
}

void Segment::ConvertSmallArc2Seg() {
  // An arc that one chord already approximates within 0.5 becomes a line between its ends.
  if (!IsArc() || getNumApproxSeg(0.5f) >= 2) return;
  const E3::Vector a = getPointByParam(0), b = getPointByParam(1);
  SetLineSeg(a, b);
}

bool Segment::BuildFillet(Segment& a, Segment& b, float r) {
  PointOnRoad hit[2];
  Segment ao = a, bo = b;
  // The centre is where both segments, offset by r to one side, cross. The second try restores the
  // copies, since Offset changed them. Two arcs never cross by SegmentIntersection, so they give
  // false.
  bool found = ao.Offset(r) && bo.Offset(r) && ao.SegmentIntersection(bo, hit) > 0;
  if (!found) {
    ao = a;
    bo = b;
    found = ao.Offset(-r) && bo.Offset(-r) && ao.SegmentIntersection(bo, hit) > 0;
  }
  if (!found) return false;
  const E3::Vector c = ao.getPointByParam(hit[0].param);
  PointOnRoad pa, pb;
  a.ProjectPoint(c, pa);
  b.ProjectPoint(c, pb);
  Segment na = a, nb = b;
  // a keeps its start up to the point nearest the centre, and b keeps everything from there to its
  // end. The arc joins the two cut ends.
  a.Cut(0, pa.param, na);
  b.Cut(pb.param, 1, nb);
  E3::Vector ta = na.getEndTangent(), tb = nb.getEndTangent();
  ta.y = 0;
  tb.y = 0;
  // The sign of the cross product of the horizontal end tangents decides which way the arc turns.
  const bool inverted = (ta ^ tb).y < 0;
  // The arc's ends take the joints' heights.
  startPoint = na.getEndPoint();
  endPoint = nb.getStartPoint();
  SetArc(static_cast<float>((na.getEndPoint() - c).polarZX()),
         static_cast<float>((nb.getStartPoint() - c).polarZX()), c, r, inverted);
  a = na;
  b = nb;
  return true;
}

int Segment::SegmentIntersection(const E3::Vector& a, const E3::Vector& b, PointOnRoad* por) const {
  const E3::Vector s0 = startPoint, s1 = endPoint;
  if (!IsArc()) {
    // Solves both lines in x-z. s is this segment's parameter, and u is taken from the larger of
    // ex and ez so the division is by the longer component. Only param is written.
    const double dx = s1.x - s0.x, dz = s1.z - s0.z, ex = b.x - a.x, ez = b.z - a.z;
    const double denom = dx * ez - dz * ex;
    if (denom == 0 || !std::isfinite(denom)) return 0;
    const double wx = a.x - s0.x, wz = a.z - s0.z;
    const double s = (wx * ez - wz * ex) / denom;
    if (!(s >= 0 && s <= 1)) return 0;
    const double u = std::fabs(ex) >= std::fabs(ez) ? (s0.x + s * dx - a.x) / ex
                                                    : (s0.z + s * dz - a.z) / ez;
    if (!(u >= 0 && u <= 1)) return 0;
    if (por != nullptr) por[0].param = static_cast<float>(s);
    return 1;
  }
  const E3::Vector c = center;
  const double dx = b.x - a.x, dz = b.z - a.z, fx = c.x - a.x, fz = c.z - a.z;
  const double r = radius;
  // Solves the quadratic for u on a–b against the full circle. Each root is projected back onto
  // the arc.
  const double qa = dx * dx + dz * dz, qb = dx * fx + dz * fz, qc = fx * fx + fz * fz - r * r;
  if (std::fabs(qa) < 0.00001) return 0;
  const double disc = qb * qb - qa * qc;
  if (!(disc >= 0)) return 0;
  const double root = std::sqrt(disc);
  const double us[2] = {(qb - root) / qa, (qb + root) / qa};
  int n = 0;
  for (double u : us) {
    if (!(u >= 0 && u <= 1)) continue;
    PointOnRoad hit;
    ProjectPoint(a + (b - a) * static_cast<float>(u), hit);
    // A root outside the swept range snaps to param 0 or 1 in ProjectPoint, so it is dropped. por
    // needs room for two hits.
    if (hit.param == 0 || hit.param == 1) continue;
    if (por != nullptr) {
      por[n].point = hit.point;
      por[n].param = hit.param;
    }
    ++n;
  }
  return n;
}

int Segment::SegmentIntersection(const Segment& other, PointOnRoad* por) const {
  if (IsArc() && other.IsArc()) return 0;
  if (!other.IsArc()) return SegmentIntersection(other.startPoint, other.endPoint, por);
  PointOnRoad hits[2];
  // The arc finds the crossings, then each point is projected onto this line to get this segment's
  // own parameter.
  const int n = other.SegmentIntersection(startPoint, endPoint, hits);
  for (int i = 0; i < n; ++i) {
    PointOnRoad mine;
    ProjectPoint(hits[i].point, mine);
    if (por != nullptr) {
      por[i].point = mine.point;
      por[i].param = mine.param;
    }
  }
  return n;
}

int Segment::CircleIntersection(const E3::Vector& c, float radiusC, PointOnRoad* por) const {
  const E3::Vector s0 = startPoint, s1 = endPoint;
  float params[2];
  int n = 0;
  const double R = radiusC;
  if (!IsArc()) {
    const double dx = s1.x - s0.x, dz = s1.z - s0.z, fx = c.x - s0.x, fz = c.z - s0.z;
    const double qa = dx * dx + dz * dz, qb = dx * fx + dz * fz, qc = fx * fx + fz * fz - R * R;
    if (std::fabs(qa) < 0.00001) return 0;
    const double disc = qb * qb - qa * qc;
    if (!(disc >= 0)) return 0;
    const double root = std::sqrt(disc);
    // Only roots inside the line, 0 <= u <= 1, are kept, and only their params are written.
    for (double u : {(qb - root) / qa, (qb + root) / qa})
      if (u >= 0 && u <= 1) params[n++] = static_cast<float>(u);
  } else {
    const E3::Vector cc = center;
    const double r = radius;
    const E3::Vector v = c - cc;
    const double D = std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.z) * v.z);
    if (!(R + r >= D && R <= r + D && r <= R + D && D >= 0.0001 && r >= 0.0001)) return 0;
    const double base = v.polarZX();
    // By the law of cosines, h is the angle at the arc's centre between the other circle's centre
    // and a crossing. With r = R = 5 and D = 6, cos h = 0.6 and h ≈ 0.93.
    const double h = std::acos(std::clamp((r * r + D * D - R * R) / (2 * r * D), -1.0, 1.0));
    const float s = startAngle, e = endAngle;
    double sweep = static_cast<double>(e) - s;
    if (sweep < 0) sweep += kTwoPi;
    for (double cand : {base - h, base + h}) {
      double a = wrapAngle(cand, kTwoPi);
      if (!insideArc(a) || !(sweep > 0)) continue;
      if (a < s) a += kTwoPi;
      double t = (a - s) / sweep;
      if (IsArcInverted()) t = 1 - t;
      params[n++] = static_cast<float>(t);
    }
    // Two hits are returned in increasing parameter order.
    if (n == 2 && params[1] < params[0]) std::swap(params[0], params[1]);
  }
  if (por != nullptr)
    for (int i = 0; i < n; ++i) por[i].param = params[i];
  return n;
}

void Segment::BoxIntersection(const E3::Vector corners[4], std::vector<PointOnRoad>& out) const {
  const size_t first = out.size();
  for (int k = 0; k < 4; ++k) {
    PointOnRoad hits[2];
    // The corners are taken in order as four edges, the last one wrapping back to corner 0.
    const int n = SegmentIntersection(corners[k], corners[(k + 1) % 4], hits);
    out.insert(out.end(), hits, hits + n);
  }
  // Sorts only the hits appended here, by PointOnRoad's ordering, and leaves earlier entries in
  // place.
  std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

const char* Segment::getSegmentTexture(int netType, int variant) const {
  // Tunnels and bridges get no texture. Type 0 picks the town or plain variant, with variant 1
  // choosing the B texture. Type 1 gets the rail texture, and any other type gets null.
  if (isTunnelOrBridge()) return nullptr;
  if (netType == 0) {
    if (isTown()) return variant == 1 ? "town_RB_0.tga" : "town_R_0.tga";
    return variant == 1 ? "RB_0.tga" : "R_0.tga";
  }
  if (netType == 1) return "railroad2.tga";
  return nullptr;
}

}  // namespace roads
