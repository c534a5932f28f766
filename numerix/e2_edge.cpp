/*
 * Implements point evaluation, point classification and line intersection for E2::Edge. cross
 * calls intersect in both directions, and intersect falls back to classify when the lines are
 * parallel. Cross products are formed in double from the float components.
 */
#include "numerix/e2_edge.h"

namespace E2 {

Vector Edge::point(double t) const {
  const Vector a = vector();
  return Vector(static_cast<float>(org.x + t * a.x), static_cast<float>(org.y + t * a.y));
}

int Edge::classify(const Vector& p) const {
  const Vector a = vector();
  const Vector b = p - org;
  // Positive when p is counter-clockwise of the edge: for (0,0)->(2,0) and p = (1,1), c = 2*1 -
  // 1*0 = 2, so LEFT.
  const double c = static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
  if (c > 0) return LEFT;
  if (c < 0) return RIGHT;
  if (a.x * b.x < 0 || a.y * b.y < 0) return BEHIND;
  if (b * b > a * a) return BEYOND;
  if (p == org) return ORIGIN;
  if (p == dest) return DESTINATION;
  return BETWEEN;
}

int Edge::intersect(const Edge& e, double& t) const {
  const Vector ev = e.vector();
  const double nx = -ev.y, ny = ev.x;
  const Vector v = vector();
  const double denom = nx * v.x + ny * v.y;
  // Zero when this edge is parallel to e; t is then left unchanged.
  if (denom == 0) {
    const int side = e.classify(org);
    return side == LEFT || side == RIGHT ? PARALLEL : COLLINEAR;
  }
  const Vector w = org - e.org;
  t = -(nx * w.x + ny * w.y) / denom;
  return SKEW;
}

int Edge::cross(const Edge& e, double& s, double& t) const {
  s = 1e20;
  const int k = e.intersect(*this, t);
  if (k == COLLINEAR || k == PARALLEL) return k;
  if (t < 0 || t > 1) return SKEW_NO_CROSS;
  // Reached only for skew lines, so s is written here.
  intersect(e, s);
  return s >= 0 && s <= 1 ? SKEW_CROSS : SKEW_NO_CROSS;
}

}  // namespace E2
