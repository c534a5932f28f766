// Drawables of a road: its centre line and a strip of road surface along it.
#include <cmath>
#include <vector>

#include "geomesh/geometry/geometry_source.h"
#include "geomesh/roads/angles.h"
#include "geomesh/roads/road.h"
#include "misc/error.h"

namespace roads {
namespace {

// The unit x-z direction of v, or false when it has none.
bool flatDirection(E3::Vector v, E3::Vector& out) {
  // Dropping y makes a vertical vector zero, so it yields no direction.
  v.y = 0;
  const float l = v.norma();
  // !(l > 0) also catches a NaN length, which a plain l <= 0 would let through.
  if (!(l > 0) || !std::isfinite(l)) return false;
  out = v / l;
  return true;
}

// Both builders call this before writing anything to out, so an oversized road throws with nothing
// placed.
void checkVertexCount(size_t vertices, const char* what) {
  if (vertices > static_cast<size_t>(Road::kMaxMeshVertices))
    throw misc::error("roads: a %s of %zu vertices exceeds %d", what, vertices, Road::kMaxMeshVertices);
}

geometry::GeometryItem* makeItem(geometry::GeometrySource* source, int primitives,
                                 const std::vector<E3::Vector>& verts,
                                 material::Material* material, misc::mmf_write& out) {
  // The image is aligned before the item is placed.
  geometry::AlignImage(out);
  auto* item = ::new (out) geometry::GeometryItem(source, 0, 0, static_cast<unsigned long>(primitives),
                                                  verts.size(), material);
  // The bounds come from the vertices already shifted by origin, so they are in the same frame as
  // the drawable.
  item->bounds.compute(verts.data(), static_cast<int>(verts.size()));
  return item;
}

}  // namespace

geometry::GeometryItem* Road::BuildCenterLine(const E3::Vector& origin, float tol,
                                              material::Material* material,
                                              misc::mmf_write& out) const {
  std::vector<E3::Vector> points;
  Approx3d(tol, points);
  // Fewer than 2 points make no line; the caller gets null and nothing is written to out.
  if (points.size() < 2) return nullptr;
  checkVertexCount(points.size(), "centre line");
  std::vector<E3::Vector> verts;
  std::vector<li2V> lines;
  verts.reserve(points.size());
  for (const E3::Vector& p : points) verts.push_back(p - origin);
  // Line i joins point i and point i + 1, so m points give m - 1 lines with 16-bit indices.
  for (size_t i = 0; i + 1 < points.size(); ++i)
    lines.push_back({static_cast<int16_t>(i), static_cast<int16_t>(i + 1)});
  geometry::AlignImage(out);
  auto* source = ::new (out) geometry::GeometrySource();
  source->setVerts(verts.data(), static_cast<int>(verts.size()), &out);
  source->setLines(lines.data(), static_cast<int>(lines.size()), &out);
  // The primitive count is the number of lines.
  return makeItem(source, static_cast<int>(lines.size()), verts, material, out);
}

geometry::GeometryItem* Road::BuildMesh(const E3::Vector& origin, float tol,
                                        material::Material* material, misc::mmf_write& out) const {
  std::vector<E3::Vector> raw, points;
  Approx3d(tol, raw);
  // Repeated points would give pieces without a direction.
  for (const E3::Vector& p : raw)
    if (points.empty() || p.x != points.back().x || p.y != points.back().y || p.z != points.back().z)
      points.push_back(p);
  const size_t m = points.size();
  // The check runs after removing repeats: a road whose points all coincide becomes one point and
  // gives null.
  if (m < 2) return nullptr;
  // The strip has two vertices per point, one on each side.
  checkVertexCount(2 * m, "road strip");

  // The direction along the road at every point, flattened: the road's tangents at its ends,
  // the sum of the two pieces' directions between. Where it vanishes (a U-turn, a vertical
  // piece, a road without a start direction) the previous one goes on.
  std::vector<E3::Vector> along(m);
  std::vector<bool> known(m, false);
  for (size_t k = 0; k < m; ++k) {
    E3::Vector d;
    if (k == 0) {
      d = getStartTangent();
    } else if (k == m - 1) {
      d = getEndTangent();
    } else {
      // The sum of the two unit directions bisects the turn. A U-turn cancels it to zero, which
      // flatDirection reports as unknown.
      d = (points[k] - points[k - 1]).ort() + (points[k + 1] - points[k]).ort();
    }
    known[k] = flatDirection(d, along[k]);
  }
  size_t firstKnown = 0;
  while (firstKnown < m && !known[firstKnown]) ++firstKnown;
  // Leading unknown points take the first known direction; with none at all, +z is used. For known
  // = [false, true, false], points 0 and 2 both take point 1's direction.
  E3::Vector last = firstKnown < m ? along[firstKnown] : E3::Vector(0, 0, 1);
  for (size_t k = 0; k < m; ++k) {
    if (known[k]) {
      last = along[k];
    } else {
      along[k] = last;
    }
  }

  std::vector<E3::Vector> verts;
  std::vector<ltv2V> tverts;
  std::vector<li3V> faces;
  verts.reserve(2 * m);
  tverts.reserve(2 * m);
  faces.reserve(2 * (m - 1));
  float v = 0;
  for (size_t k = 0; k < m; ++k) {
    // v grows by 0.01 per unit of length along the road, so a piece of length 250 adds 2.5 to the
    // texture coordinate.
    if (k > 0) v += 0.01f * (points[k] - points[k - 1]).norma();
    // The flat direction is turned a quarter turn about y and scaled to 5, so the two vertices lie
    // 10 units apart.
    const E3::Vector side = along[k].rotY(kPi / 2) * 5.0f;
    verts.push_back(points[k] + side - origin);
    verts.push_back(points[k] - side - origin);
    tverts.push_back({0.0f, v});
    tverts.push_back({1.0f, v});
  }
  for (size_t k = 0; k + 1 < m; ++k) {
    const auto i = static_cast<int16_t>(2 * k);
    // Point k's vertices are 2k and 2k + 1. Each pair of neighbouring points makes two triangles,
    // so m points give 2(m - 1) faces.
    faces.push_back({i, static_cast<int16_t>(i + 1), static_cast<int16_t>(i + 2)});
    faces.push_back({static_cast<int16_t>(i + 1), static_cast<int16_t>(i + 3), static_cast<int16_t>(i + 2)});
  }
  geometry::AlignImage(out);
  auto* source = ::new (out) geometry::GeometrySource();
  source->setVerts(verts.data(), static_cast<int>(verts.size()), &out);
  source->setTVerts(0, tverts.data(), static_cast<int>(tverts.size()), &out);
  source->setFaces(faces.data(), static_cast<int>(faces.size()), &out);
  // The primitive count is the number of triangles.
  return makeItem(source, static_cast<int>(faces.size()), verts, material, out);
}

}  // namespace roads
