// The current generation's square built from a record of the previous one, and the square's
// setters that take the previous generation's layouts. Members of landscape::Square defined here,
// beside the formats they read, so that the current generation needs nothing of this folder.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "geomesh/frame/semantic.h"
#include "geomesh/landscape/square.h"
#include "geomesh/landscape_old/land_records.h"
#include "geomesh/material/material.h"
#include "misc/error.h"

namespace landscape {
namespace {

// The material of a converted part: "Surface&Noise", plain "Surface" on town and water, and the
// coarser levels' own names above level 0.
const char* materialName(const std::string& semantic, int level) {
  // Levels are checked before the semantic, so at level 1 and above the semantic never matters.
  // Only level 0 looks up its type: in the tests "Lake" gives "Surface" and "Field" gives
  // "Surface&Noise".
  if (level == 1) return "Surface1";
  if (level > 1) return "Surface2";
  const int type = GetSemanticType(semantic.c_str());
  return type == 5 || type == 1 || type == 7 ? "Surface" : "Surface&Noise";
}

// Writes count elements into v in one of two ways. With an image, a new array of count elements is
// always allocated there (aligned first), values are copied in when given, and v points at it, so
// even count 0 replaces v. Without an image, count 0 changes nothing and an empty v gets a new
// array. A filled v has only its first count elements overwritten, and it throws if they do not
// fit: 5 threes written over 20 sevens leave element 5 a seven.
template <class T>
void setArray(misc::vector<T>& v, const T* values, int count, misc::mmf_write* image) {
  if (count < 0) throw misc::error("Square: %d elements", count);
  if (image != nullptr) {
    misc::vector<T> fresh;
    geometry::AlignImage(*image);
    fresh.allocate(count, *image);
    if (count > 0 && values != nullptr) std::copy(values, values + count, fresh.data());
    v = fresh;
    return;
  }
  if (count == 0) return;
  if (v.empty()) {
    v.allocate(count, nullptr);
  } else if (count > v.count()) {
    throw misc::error("Square: %d elements do not fit an array of %d", count, v.count());
  }
  if (values != nullptr) std::copy(values, values + count, v.data());
}

}  // namespace

// Checks the vertex count against kMaxVertices, the face count against int range and every
// coordinate for finiteness before anything is allocated. Each error names the square's or
// region's position and level.
Square::Square(landscape_old::LandSquareRecord& old, misc::mmf_write& image, int level) {
  const uint32_t nv = old.vertexCount, nf = old.faceCount, np = old.partCount;
  if (nv > static_cast<uint32_t>(kMaxVertices)) {
    throw misc::error("%s (%d, %d) level %d: %u vertices, more than %d", old.isSquare() ? "square" : "region",
                      old.pos.x, old.pos.y, old.level, nv, kMaxVertices);
  }
  if (nf > static_cast<uint32_t>(INT32_MAX)) throw misc::error("Square: %u triangles", nf);
  const E3::Vector* v = old.getVrts();
  for (uint32_t i = 0; i < nv; ++i) {
    if (!std::isfinite(v[i].x) || !std::isfinite(v[i].y) || !std::isfinite(v[i].z))
      throw misc::error("%s (%d, %d) level %d: vertex %u is not finite", old.isSquare() ? "square" : "region",
                        old.pos.x, old.pos.y, old.level, i);
  }
  const int n = static_cast<int>(nv);
  startFace = 0;
  setFaces(old.getFaces(), static_cast<int>(nf), &image);
  setVerts(old.getVrts(), n, &image);
  setNorms(old.getNorms(), n, &image);
  // Texture v is stored as 1 - v, so 0.75 becomes 0.25. The flip runs on a copy, leaving the
  // record unchanged.
  if (const ltv2V* tv = old.getTVerts()) {
    std::vector<ltv2V> flipped(tv, tv + nv);
    for (ltv2V& t : flipped) t.v = 1 - t.v;
    setTVerts(0, flipped.data(), n, &image);
  }
  if (E3::Vector* sn = old.getSourceNorms()) setSourceNorms(sn, n, &image);

  parts.allocate(static_cast<int>(np), image);
  for (uint32_t i = 0; i < np; ++i) {
    // Each part keeps its face and vertex ranges. It also gets a material built in the image: its
    // name comes from the level and semantic, and it has one type-1 parameter holding the texture
    // name cut to the parameter's text size.
    const landscape_old::LandSquareRecord::Part& from = *old.getPart(static_cast<int>(i));
    Part& p = parts[i];
    p.source = this;
    p.firstFace = static_cast<int32_t>(from.firstFace);
    p.firstVertex = static_cast<int32_t>(from.firstVertex);
    p.faceCount = static_cast<int32_t>(from.faceCount);
    p.vertexCount = static_cast<int32_t>(from.vertexCount);
    const std::string semantic = from.getSemantic();
    auto* m = new (image) material::Material();
    m->setMat(materialName(semantic, level));
    m->setSem(semantic.c_str());
    m->params.allocate(1, image);
    m->params[0].type = 1;
    m->params[0].setText(from.getTexture().substr(0, sizeof m->params[0].text).c_str());
    p.material = m;
    // The part's bounds read verts through its vertex range, so verts must be set before the parts
    // are.
    p.bounds.compute(verts.data() + p.firstVertex, p.vertexCount);
  }

  // Only level 0 gets a neighbour table, a start triangle and per-face types. Its source normals
  // are replaced with a copy of the normals, whatever the record supplied.
  if (level == 0) {
    CreateNeighbourInfo(image, 0.1f);
    startFace = 0;
    // startFace is reset to 0 before findTrg, whose result then replaces it: the triangle under
    // local point (0, 0).
    startFace = findTrg(0, 0);
    sourceNorms = misc::vector<E3::Vector>();
    setSourceNorms(norms.data(), norms.count(), &image);
    types = misc::vector<uint32_t>();
    types.allocate(faces.count(), image);
    for (int k = 0; k < parts.count(); ++k) {
      const Part& part = parts[k];
      // Each face gets the index of the part whose range holds it. A range running past the face
      // count stops at that count.
      for (int f = part.firstFace; f < part.firstFace + part.faceCount && f < faces.count(); ++f)
        types[f] = static_cast<uint32_t>(k);
    }
  }
  bounds.compute(verts.data(), verts.count());
}

void Square::setSourceNorms(E3::Vector* values, int count, misc::mmf_write* image) {
  setArray(sourceNorms, values, count, image);
}

void Square::setFaceNeighbours(FaceNeighbour* values, int count, misc::mmf_write* image) {
  setArray(neighbours, values, count, image);
}

void Square::setFaceTypes(uint32_t* values, int count, misc::mmf_write* image) {
  setArray(types, values, count, image);
}

// side must be 0 to 3. A null list counts as zero elements, so with an image the side gets a new
// empty array, and without one it is left as it was.
void Square::setSideBounds(int side, landscape_old::LandSideBoundFaces* list, misc::mmf_write* image) {
  if (side < 0 || side > 3) throw misc::error("Square: side %d", side);
  if (list != nullptr && list->count > static_cast<uint32_t>(INT32_MAX))
    throw misc::error("Square: %u elements", list->count);
  const int count = list != nullptr ? static_cast<int>(list->count) : 0;
  setArray<uint32_t>(boundFaces[side], list != nullptr ? list->faces() : nullptr, count, image);
}

}  // namespace landscape
