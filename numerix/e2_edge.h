// E2::Edge: a directed plane segment from org to dest, with point classification and the
// intersection of two edges' lines. A plain value type, 16 bytes; any thread.
#pragma once

#include <cstddef>

#include "numerix/e2_vector.h"
#include "numerix/export.h"

namespace E2 {

class NUMERIX_API Edge {
 public:
  // Where a point lies against the edge (classify).
  enum Side { LEFT = 0, RIGHT = 1, BEYOND = 2, BEHIND = 3, BETWEEN = 4, ORIGIN = 5, DESTINATION = 6 };
  // How two edges' lines meet (intersect, cross).
  enum Meeting { COLLINEAR = 0, PARALLEL = 1, SKEW = 2, SKEW_CROSS = 3, SKEW_NO_CROSS = 4 };

  Vector org, dest;

  Edge() = default;
  Edge(const Vector& o, const Vector& d) : org(o), dest(d) {}

  bool operator==(const Edge& e) const { return org == e.org && dest == e.dest; }
  bool operator!=(const Edge& e) const { return !(*this == e); }

  Vector vector() const { return dest - org; }
  Vector point(double t) const;
  Edge flip() const { return Edge(dest, org); }
  Edge invert() const { return Edge(org, org - vector()); }
  Edge rot(double angle) const { return Edge(org, org + vector().rot(angle)); }
  Edge rotNorm() const { return Edge(org, org + vector().rot()); }

  int classify(const Vector& p) const;
  // The parameter t along this edge where the two lines cross (SKEW), or COLLINEAR/PARALLEL.
  int intersect(const Edge& e, double& t) const;
  // SKEW_CROSS when the segments cross (s along this edge, t along e, both in [0, 1]).
  int cross(const Edge& e, double& s, double& t) const;
};

}  // namespace E2

static_assert(sizeof(E2::Edge) == 16 && offsetof(E2::Edge, dest) == 8);
