/*
 * Checks lTerraPositioning against frames rebuilt independently in double precision with Eigen,
 * over a grid of normals, headings, heights and modes, including mode values outside the enum. A
 * second test pins single cases with hand-worked numbers; a third checks the name table's matching
 * and row order. Vectors compare within a relative 2e-5, except where a mode must leave the frame
 * alone, which is checked byte for byte.
 */
#include "geomesh/frame/terra_positioning.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

namespace {

using Vec = Eigen::Vector3d;

Vec toEigen(const E3::Vector& v) { return Vec(v.x, v.y, v.z); }

// A frame whose axes are the columns of r.
cPosition fromRotation(const Eigen::Matrix3d& r, const E3::Vector& p) {
  auto axis = [&](int c) {
    return E3::Vector(static_cast<float>(r(0, c)), static_cast<float>(r(1, c)), static_cast<float>(r(2, c)));
  };
  return cPosition(axis(0), axis(1), axis(2), p);
}

// Byte comparison: modes that must keep the frame may not even round it.
bool same(const cPosition& a, const cPosition& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expectNear(const E3::Vector& got, const Vec& want, const char* what) {
  SCOPED_TRACE(what);
  for (int i = 0; i < 3; ++i) {
    const double g = (&got.x)[i];
    // A NaN normal carries into the BY_XZ reference, so the expected value can be NaN and the
    // result must then be NaN too.
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(g)) << "component " << i;
    } else {
      // The tolerance grows with the value, so a height of -1e30 is compared to within about 2e25.
      EXPECT_NEAR(g, want[i], 2e-5 * std::max(1.0, std::fabs(want[i]))) << "component " << i;
    }
  }
}

// The vertical line through a meets the plane through the origin with normal n; zero when the
// plane is vertical (no such point).
Vec verticalProjection(const Vec& a, const Vec& n) {
  if (std::fabs(n.y()) < 1e-9) return Vec::Zero();
  const Eigen::ParametrizedLine<double, 3> line(a, Vec::UnitY());
  // The line a + t·y meets n·p = 0 at a - y·(n·a)/n.y, the same expression the library's vertical
  // projection uses.
  return line.intersectionPoint(Eigen::Hyperplane<double, 3>(n, 0.0));
}

struct Normal {
  const char* name;
  E3::Vector n;
  bool unit;
};

// "long non-unit" clamps its cosine of 1.6 to 1: its axis (0.8, 0, -0.6) passes the threshold, but
// the angle is 0, so the frame stays upright. "nearly down" gives an axis of squared length 1e-8,
// under the threshold, so it too stays upright.
const Normal kNormals[] = {
    {"up", {0, 1, 0}, true},
    {"down", {0, -1, 0}, true},
    {"30-degree slope", {0.3f, 0.8660254f, 0.4f}, true},
    {"long non-unit", {0.6f, 1.6f, 0.8f}, false},
    {"short non-unit", {0.3f, 0.5f, 0.4f}, false},
    {"vertical ground", {0.6f, 0, 0.8f}, true},
    {"nearly down", {1e-4f, -1, 0}, true},
    {"NaN", {NAN, 1, 0}, false},
};

constexpr double kPi = std::numbers::pi;
const double kHeadings[] = {0, kPi / 6, kPi / 2, kPi, 1.5 * kPi, 2 * kPi - 0.01};
const float kHeights[] = {0, 123.25f, -1e30f};

TEST(TerraPositioning, ModesAgainstAnIndependentRotation) {
  // The origin's x and z are exact in float and are expected unchanged by every placing mode.
  const E3::Vector origin(1234.5f, 56.25f, -789.75f);
  for (const Normal& nc : kNormals) {
    for (double heading : kHeadings) {
      for (float height : kHeights) {
        // A start frame with that heading, pitched and rolled: only its heading may matter.
        const Eigen::Matrix3d turn = Eigen::AngleAxisd(heading, Vec::UnitY()).toRotationMatrix();
        // Rz leaves the z axis alone and Rx only tilts it within its vertical plane. So z keeps
        // the heading in plan, which is all the modes read from the start frame.
        const Eigen::Matrix3d start = turn * Eigen::AngleAxisd(0.3, Vec::UnitX()).toRotationMatrix() *
                                      Eigen::AngleAxisd(-0.2, Vec::UnitZ()).toRotationMatrix();
        const cPosition before = fromRotation(start, origin);
        const Vec n = toEigen(nc.n);
        const Box box;
        // 0, 6, -1 and 1000 lie outside the enum and must fall to the default branch.
        for (int mode : {0, 1, 2, 3, 4, 5, 6, -1, 1000}) {
          SCOPED_TRACE(std::string(nc.name) + " heading " + std::to_string(heading) + " height " +
                       std::to_string(height) + " mode " + std::to_string(mode));
          cPosition pos = before;
          lTerraPositioning(static_cast<TYPE_POSITINING>(mode), pos, nc.n, height, box);
          const Vec placed(origin.x, height, origin.z);
          switch (mode) {
            case TP_BYNORMAL: {
              Eigen::Matrix3d r = turn;
              const Vec axis = Vec::UnitY().cross(n);
              if (axis.squaredNorm() >= 1e-6)
                r = Eigen::AngleAxisd(std::acos(std::clamp(n.y(), -1.0, 1.0)), axis.normalized()) * turn;
              expectNear(pos.x, r.col(0), "x");
              expectNear(pos.y, r.col(1), "y");
              expectNear(pos.z, r.col(2), "z");
              expectNear(pos.p, placed, "p");
              // Always a rotation, whatever the normal; a unit normal becomes the up axis.
              const Vec x = toEigen(pos.x), y = toEigen(pos.y), z = toEigen(pos.z);
              // A determinant of 1 and orthogonal x and y hold even for non-unit and vertical
              // normals.
              EXPECT_NEAR(x.cross(y).dot(z), 1.0, 1e-5);
              EXPECT_NEAR(x.dot(y), 0.0, 1e-5);
              if (nc.unit) expectNear(pos.y, axis.squaredNorm() >= 1e-6 ? n : Vec::UnitY(), "up is the normal");
              break;
            }
            case TP_ONLYHEIGTH:
              expectNear(pos.x, turn.col(0), "x");
              expectNear(pos.y, Vec::UnitY(), "y");
              expectNear(pos.z, turn.col(2), "z");
              expectNear(pos.p, placed, "p");
              break;
            case TP_BY_XZ: {
              // turn's x and z columns are horizontal, so only a vertical plane (n.y = 0) makes
              // these zero.
              const Vec x = verticalProjection(turn.col(0), n), z = verticalProjection(turn.col(2), n);
              expectNear(pos.x, x, "x");
              expectNear(pos.y, Vec::UnitY(), "y");
              expectNear(pos.z, z, "z");
              expectNear(pos.p, placed, "p");
              // On a slope both axes keep their ground-plan components and lie in the ground.
              if (nc.unit && nc.n.y > 0.1f) {
                // Projection moves a point only along y, so the x part of x and the z part of z
                // come through unchanged.
                EXPECT_NEAR(pos.x.x, turn(0, 0), 1e-6);
                EXPECT_NEAR(pos.z.z, turn(2, 2), 1e-6);
                EXPECT_NEAR(toEigen(pos.x).dot(n), 0.0, 1e-5);
                EXPECT_NEAR(toEigen(pos.z).dot(n), 0.0, 1e-5);
              }
              break;
            }
            case TP_ADD_HEIGHT: {
              cPosition want = before;
              want.p.y = before.p.y + height;
              EXPECT_TRUE(same(pos, want));
              break;
            }
            default:
              EXPECT_TRUE(same(pos, before));
          }
        }
      }
    }
  }
}

TEST(TerraPositioning, EdgeCasesByValue) {
  const Box box;
  // An upright frame facing +x.
  cPosition start;
  start.rotY(static_cast<float>(kPi / 2));
  start.p = E3::Vector(10, 20, 30);

  cPosition p = start;
  lTerraPositioning(TP_BYNORMAL, p, E3::Vector(0, 1, 0), 5, box);
  expectNear(p.z, Vec(1, 0, 0), "level ground keeps the heading");
  expectNear(p.p, Vec(10, 5, 30), "at the ground height");

  p = start;
  // up × (0, -1, 0) is zero, under the threshold, so no rotation is made.
  lTerraPositioning(TP_BYNORMAL, p, E3::Vector(0, -1, 0), 5, box);
  expectNear(p.y, Vec(0, 1, 0), "a downward normal leaves the frame upright");

  // A slope rising 1 in 2 towards +x: the axes keep their plan and gain the rise.
  const E3::Vector slope = E3::Vector(-1, 2, 0).ort();
  p = start;
  lTerraPositioning(TP_BY_XZ, p, slope, 7, box);
  // Here n·z = -1/√5 and n.y = 2/√5, so z rises by 0.5: (1, 0, 0) becomes (1, 0.5, 0), of length
  // √1.25.
  expectNear(p.z, Vec(1, 0.5, 0), "z climbs the slope");
  // x is perpendicular to this normal, so the projection leaves it as it is.
  expectNear(p.x, Vec(0, 0, -1), "x runs along the contour");
  EXPECT_NEAR(p.z.norma(), std::sqrt(1.25), 1e-6);

  p = start;
  // Normal (1, 0, 0) has n.y = 0: the vertical line never meets the plane, so both axes become
  // zero.
  lTerraPositioning(TP_BY_XZ, p, E3::Vector(1, 0, 0), 7, box);
  expectNear(p.x, Vec::Zero(), "vertical ground: no x");
  expectNear(p.z, Vec::Zero(), "vertical ground: no z");

  // Mode 5 keeps a tilted frame tilted and only raises it.
  cPosition tilted = start;
  tilted.rotX(0.4f);
  p = tilted;
  lTerraPositioning(TP_ADD_HEIGHT, p, slope, 2.5f, box);
  // 20 + 2.5 = 22.5; the slope normal plays no part in this mode.
  EXPECT_TRUE(same(p, cPosition(tilted.x, tilted.y, tilted.z, E3::Vector(10, 22.5f, 30))));
}

TEST(TerraPositioning, NameTable) {
  struct Case {
    const char* name;
    TYPE_POSITINING type;
  };
  // Only the table's own spelling matches: "ONLYHEIGHT", with its last two letters in the other
  // order, answers TP_NO, as does a trailing space.
  const Case kCases[] = {{"BYNORMAL", TP_BYNORMAL}, {"byNormal", TP_BYNORMAL}, {"ONLYHEIGTH", TP_ONLYHEIGTH},
                         {"onlyheigth", TP_ONLYHEIGTH}, {"BY_XZ", TP_BY_XZ}, {"no", TP_NO},
                         {"ONLYHEIGHT", TP_NO},         {"", TP_NO},         {"BYNORMAL ", TP_NO}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetPositioningType(c.name), c.type);
  }
  EXPECT_EQ(GetPositioningType(nullptr), TP_NO);

  const PositioningDef* row = GetPositioningList();
  const char* names[] = {"BYNORMAL", "ONLYHEIGTH", "BY_XZ", "NO"};
  for (int i = 0; i < 4; ++i, ++row) {
    EXPECT_STREQ(row->name, names[i]);
    EXPECT_EQ(row->type, i + 1);
  }
  EXPECT_EQ(row->name, nullptr);
  static_assert(sizeof(TYPE_POSITINING) == 4);
}

}  // namespace
