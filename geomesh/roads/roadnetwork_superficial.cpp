// Converting a network source file into surface objects for the land road manager: each strip
// of a square and, in road files, a textured quad under each junction; in the first generation
// also each centre line as a map line. Strips are copied as stored (their vertices are relative
// to their square's centre); junction quads are placed relative to it.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "geomesh/frame/grid.h"
#include "geomesh/geometry/geometry_source.h"
#include "geomesh/material/material.h"
#include "geomesh/roads/land_road_manager.h"
#include "geomesh/roads/roadnetwork_file.h"
#include "geomesh/superficial/superficial_file.h"
#include "misc/arena.h"

namespace roads {

namespace {

constexpr const char* kStripTextures[kStripTextureCount] = {"R_0.tga",       "town_R_0.tga",  "RB_0.tga",
                                                            "town_RB_0.tga", "R_0-night.tga", "RB_0-night.tga"};
constexpr const char* kJunctionTextures[kJunctionTextureCount] = {
    "railroad2.tga", "R00.tga",  "R001t.tga", "R00p.tga",  "R00t.tga",   "R01t.tga",   "R10p.tga",  "R10t.tga",
    "R11.tga",       "R11p.tga", "R11t.tga",  "-R10p.tga", "-R001t.tga", "-R01t.tga", "R10t.tga", "-R10t.tga"};
constexpr const char* kSwitchModels[4] = {"RailwaySwitch_m", "RailwaySwitch", "RailwaySwitchEm", "RailwaySwitchE"};

}  // namespace

const char* StripTexture(int texture) {
  return texture >= 0 && texture < kStripTextureCount ? kStripTextures[texture] : nullptr;
}

const char* JunctionTexture(int kind) {
  return kind >= 0 && kind < kJunctionTextureCount ? kJunctionTextures[kind] : nullptr;
}

const char* SwitchModel(uint32_t kind, uint32_t flags) {
  if (kind != 1 && kind != 2) return nullptr;
  return kSwitchModels[kind - 1 + ((flags & 1) != 0 ? 2 : 0)];
}

namespace {

void freeMaterial(material::Material* m) noexcept {
  if (m == nullptr || !misc::arena::instance().isHeap(m)) return;
  m->params.freeHeap();
  m->~Material();
  misc::arena::instance().deallocate(m);
}

void freeObject(lSuperficial* o) noexcept {
  if (o == nullptr) return;
  for (geometry::SourceWithItems& s : o->sources) {
    for (geometry::GeometryItem& item : s.items) freeMaterial(item.material.get());
    s.items.freeHeap();
    s.freeHeap();
  }
  o->sources.freeHeap();
  delete o;
}

}  // namespace

void FreeSuperficialObjects(std::list<lSuperficial*>& objects) noexcept {
  for (lSuperficial* o : objects) freeObject(o);
  objects.clear();
}

}  // namespace roads

namespace {

using Strip = RoadsSection::Road::RoadStripe;
using Source = superficial::lSuperficialFile::Source;

// A mesh copied out of the file (aligned, ready for the setters).
struct Mesh {
  std::vector<E3::Vector> verts;
  std::vector<ltv2V> tverts;
  std::vector<li3V> faces;
  std::vector<li2V> lines;
};

Mesh stripMesh(const Strip& s) {
  Mesh m;
  const int nv = s.vertexCount, nf = s.faceCount;  // checked on Open: inside the file
  m.verts.resize(static_cast<size_t>(nv));
  m.tverts.resize(static_cast<size_t>(nv));
  m.faces.resize(static_cast<size_t>(nf));
  for (int i = 0; i < nv; ++i) {
    m.verts[static_cast<size_t>(i)] = s.vertices()[i].get();
    m.tverts[static_cast<size_t>(i)] = s.tvertices()[i].get();
  }
  for (int i = 0; i < nf; ++i) m.faces[static_cast<size_t>(i)] = s.faces()[i].get();
  return m;
}

// The quad under a junction, relative to its square's centre; its texture's name without the
// mirroring "-".
Mesh junctionQuad(const CrossroadsSection::Crossroad& c, const E3::Vector& centre, const char* texture) {
  Mesh m;
  const cPosition at = c.position.get();
  const E3::Vector corners[4] = {E3::Vector(-17.5f, 0, 17.5f), E3::Vector(17.5f, 0, 17.5f),
                                 E3::Vector(17.5f, 0, -17.5f), E3::Vector(-17.5f, 0, -17.5f)};
  const E3::Vector shift = at.p - centre;
  for (const E3::Vector& v : corners) {
    E3::Vector turned;
    mult(turned, at, v);
    m.verts.push_back(turned + shift);
  }
  m.faces = {{1, 3, 0}, {1, 2, 3}};
  // 0.5 -/+ 0.6 * 0.5 * (35 / 30): the quad's 35 m over a texture drawn for 30.
  m.tverts = {{0.15f, 0.15f}, {0.15f, 0.85f}, {0.85f, 0.85f}, {0.85f, 0.15f}};
  if (texture[0] == '-') {
    std::swap(m.tverts[0], m.tverts[3]);
    std::swap(m.tverts[1], m.tverts[2]);
  }
  return m;
}

// What a strip becomes, or false when it is left out: a strip whose owning road is missing, or
// (in road files) whose texture lies outside the table.
bool stripLook(const RoadnetworkFile& f, const Strip& s, const char*& mat, const char*& sem, const char*& texture) {
  const RoadsSection::Road* road = f.GetRoad(s.road);
  if (road == nullptr) return false;
  if (f.GetHeader()->netType == RoadNetFileHeader::kRailways) {
    mat = "Rail";
    sem = "Rail";
    texture = "railroad2.tga";
    return true;
  }
  texture = roads::StripTexture(s.texture);
  if (texture == nullptr) return false;
  mat = road->width.get() > 10 ? "Road_big" : "Road_small";
  sem = "Road";
  return true;
}

// Visits what the file gives each square: visit(square, mesh, material, semantic, texture).
template <class Visit>
void eachSurface(const RoadnetworkFile& f, Visit visit) {
  const int32_t type = f.GetHeader()->netType;
  if (type != RoadNetFileHeader::kRoads && type != RoadNetFileHeader::kRailways) return;
  for (int q = 0; q < f.GetSquareCount(); ++q) {
    const SqrLinksSection::Square* sq = f.GetSquare(q);
    if (sq == nullptr) continue;
    const intpoint at = sq->square.get();
    for (unsigned k = 0; k < sq->stripCount; ++k) {
      const Strip* s = f.GetStrip(sq->strips()[k]);
      const char *mat, *sem, *texture;
      if (s == nullptr || !stripLook(f, *s, mat, sem, texture)) continue;
      visit(at, stripMesh(*s), mat, sem, texture);
    }
    if (type != RoadNetFileHeader::kRoads) continue;
    const E3::Vector centre = GetSquarePosition(at);
    for (unsigned k = 0; k < sq->crossroadCount; ++k) {
      const CrossroadsSection::Crossroad* c = f.GetCrossRoad(sq->crossroads()[k]);
      if (c == nullptr) continue;
      const uint32_t kind = c->kind;
      const char* texture = kind < static_cast<uint32_t>(roads::kJunctionTextureCount)
                                ? roads::JunctionTexture(static_cast<int>(kind))
                                : nullptr;
      if (texture == nullptr) continue;  // no texture for this kind: no quad
      visit(at, junctionQuad(*c, centre, texture), "Road_small", "Road", texture[0] == '-' ? texture + 1 : texture);
    }
  }
}

// A first-generation object of one source and one item, every array in the arena's heap; the
// material (null texture: no parameter) belongs to the object.
lSuperficial* heapObject(intpoint at, const Mesh& m, const char* mat, const char* sem, const char* texture) {
  std::unique_ptr<lSuperficial, void (*)(lSuperficial*)> o(new lSuperficial(), [](lSuperficial* p) {
    std::list<lSuperficial*> one{p};
    roads::FreeSuperficialObjects(one);
  });
  o->setSquare(at, 0);
  o->sources.allocate(1, nullptr);
  geometry::SourceWithItems& s = o->sources[0];
  s.items.allocate(1, nullptr);
  geometry::GeometryItem& item = s.items[0];
  void* block = misc::arena::instance().allocate(sizeof(material::Material));
  auto* material = ::new (block) material::Material(mat, sem);
  item.material = material;  // owned by the object from here on
  if (texture != nullptr) {
    material->params.allocate(1, nullptr);
    material->params[0].type = 1;
    material->params[0].setText(texture);
  }
  const int nv = static_cast<int>(m.verts.size());
  s.setVerts(m.verts.data(), nv, nullptr);
  if (!m.tverts.empty()) s.setTVerts(0, m.tverts.data(), nv, nullptr);
  s.setFaces(m.faces.data(), static_cast<int>(m.faces.size()), nullptr);
  s.setLines(m.lines.data(), static_cast<int>(m.lines.size()), nullptr);
  item.source = &s;
  item.firstFace = 0;
  item.firstVertex = 0;
  item.faceCount = static_cast<int32_t>(m.faces.empty() ? m.lines.size() : m.faces.size());
  item.vertexCount = nv;
  item.bounds.compute(m.verts.data(), nv);
  return o.release();
}

}  // namespace

void RoadnetworkFile::ConvertToSuperficial(std::list<lSuperficial*>& objects) {
  if (header_ == nullptr) return;
  const int32_t type = header_->netType;
  if (type != RoadNetFileHeader::kRoads && type != RoadNetFileHeader::kRailways) return;
  eachSurface(*this, [&](intpoint at, const Mesh& m, const char* mat, const char* sem, const char* texture) {
    lSuperficial* o = heapObject(at, m, mat, sem, texture);
    try {
      objects.push_back(o);
    } catch (...) {
      std::list<lSuperficial*> one{o};
      roads::FreeSuperficialObjects(one);
      throw;
    }
  });
  // The centre lines as map lines.
  const bool rails = type == RoadNetFileHeader::kRailways;
  for (int i = 0; i < GetRoadCount(); ++i) {
    const RoadsSection::Road* road = GetRoad(i);
    if (road == nullptr) continue;
    const char* mat = rails ? "Rail_map" : road->width.get() > 10 ? "Road_big_map" : "Road_small_map";
    const char* sem = rails ? "Rail" : "Road";
    for (int k = 0; k < road->centerLineCount; ++k) {
      const RoadsSection::Road::RoadCenterLine* line = GetCentrline(road->centerLineOffsets()[k]);
      if (line == nullptr) continue;
      const int n = line->vertexCount;
      // A line needs two points; 16-bit indices reach kMaxVertices points.
      if (n < 2 || n > geometry::GeometrySource::kMaxVertices) continue;
      Mesh m;
      m.verts.resize(static_cast<size_t>(n));
      for (int v = 0; v < n; ++v) m.verts[static_cast<size_t>(v)] = line->vertices()[v].get();
      for (int v = 0; v + 1 < n; ++v) m.lines.push_back({static_cast<int16_t>(v), static_cast<int16_t>(v + 1)});
      lSuperficial* o = heapObject(line->square.get(), m, mat, sem, nullptr);
      try {
        objects.push_back(o);
      } catch (...) {
        std::list<lSuperficial*> one{o};
        roads::FreeSuperficialObjects(one);
        throw;
      }
    }
  }
}

void RoadnetworkFile::ConvertToSuperficial2(std::list<Source>& sources, misc::mmf_write& out) {
  if (header_ == nullptr) return;
  // Each distinct material once in the image.
  std::map<std::pair<std::string, std::string>, material::Material*> materials;
  eachSurface(*this, [&](intpoint at, const Mesh& m, const char* mat, const char* sem, const char* texture) {
    material::Material*& material = materials[{mat, texture}];
    if (material == nullptr) {
      geometry::AlignImage(out);
      material = ::new (out) material::Material(mat, sem);
      material->params.allocate(1, out);
      material->params[0].type = 1;
      material->params[0].setText(texture);
    }
    const int nv = static_cast<int>(m.verts.size()), nf = static_cast<int>(m.faces.size());
    geometry::AlignImage(out);
    auto* source = ::new (out) geometry::GeometrySource();
    source->setVerts(m.verts.data(), nv, &out);
    source->setTVerts(0, m.tverts.data(), nv, &out);
    source->setFaces(m.faces.data(), nf, &out);
    geometry::AlignImage(out);
    auto* item = ::new (out) geometry::GeometryItem(source, 0, 0, static_cast<unsigned long>(nf),
                                                    static_cast<unsigned long>(nv), material);
    item->bounds.compute(m.verts.data(), nv);
    sources.emplace_back(at, 1u, 0u, item);
  });
}
