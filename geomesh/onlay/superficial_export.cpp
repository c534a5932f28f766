// lOnLayManager2::SaveToSuperficialFile: every onlay loaded at level 0 as a superficial object
// of its square, with a material named after its semantic type, written as a first-generation
// superficial file.
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <tuple>
#include <vector>

#include "geomesh/frame/semantic.h"
#include "geomesh/geometry/geometry_source.h"
#include "geomesh/material/material.h"
#include "geomesh/onlay/onlay_manager2.h"
#include "geomesh/onlay/save_image.h"
#include "geomesh/superficial/superficial_file.h"
#include "misc/arena.h"
#include "misc/mmf_write.h"

namespace {

// Material name by semantic type; every type without a case, such as the sample's roads and swamp,
// shares "Regular".
const char* materialName(int type) {
  switch (type) {
    case 3: return "Beach";
    case 4: return "River";
    case 5: return "Town";
    case 22: return "Field";
    case 23: return "Runway";
    default: return "Regular";
  }
}

// The builder's input, made in the kit's arena and given back when the save ends, however it
// ends.
class Input {
 public:
  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  // Frees in order of ownership: each source's items and heap arrays, then the source array, then
  // the object. Materials were constructed in the arena's memory, so they are destroyed in place
  // and their memory is given back to the arena. This runs on every exit from
  // BuildSuperficialFile, refusals and exceptions included, because input is a local there.
  ~Input() {
    for (lSuperficial* o : objects_) {
      for (geometry::SourceWithItems& s : o->sources) {
        s.items.freeHeap();
        s.freeHeap();
      }
      o->sources.freeHeap();
      delete o;
    }
    for (auto& [key, m] : materials_) {
      m->params.freeHeap();
      m->~Material();
      misc::arena::instance().deallocate(m);
    }
  }

  // One material per (name, semantic, parameter text).
  material::Material* material(const char* name, const std::string& semantic, const std::string& text) {
    // try_emplace with a null placeholder finds or reserves the slot in one lookup; a repeated key
    // returns the material made the first time, so onlays with the same name, semantic and text
    // share one material.
    auto [it, added] = materials_.try_emplace(std::make_tuple(std::string(name), semantic, text), nullptr);
    if (!added) return it->second;
    void* p = misc::arena::instance().allocate(sizeof(material::Material));
    auto* m = ::new (p) material::Material(name, semantic.c_str());
    it->second = m;
    m->params.allocate(1, nullptr);
    m->params[0].type = 1;  // a string the material templates substitute
    m->params[0].setText(text.c_str());
    return m;
  }

  // One object holding one source and one item: the onlay's triangles, vertices and texture
  // coordinates (channel 0).
  lSuperficial* object(intpoint pos, int level, const OnLaySquareSection::OnLay& onlay, material::Material* m) {
    // Reserving before new means push_back cannot throw once the object exists, so the object is
    // never left without an owner.
    objects_.reserve(objects_.size() + 1);
    auto* o = new lSuperficial();
    objects_.push_back(o);
    o->setSquare(pos, level);
    o->sources.allocate(1, nullptr);
    geometry::SourceWithItems& s = o->sources[0];
    const int faces = onlay.faceCount, vertices = onlay.vertexCount;
    // Faces are copied one at a time to narrow each index from OnLayFace to li3V's int16.
    std::vector<li3V> tris(static_cast<size_t>(faces));
    for (int f = 0; f < faces; ++f) {
      const OnLayFace t = onlay.getFace(f);  // below kMaxVertices: the same value as int16
      tris[static_cast<size_t>(f)] = li3V{static_cast<int16_t>(t.a), static_cast<int16_t>(t.b), static_cast<int16_t>(t.c)};
    }
    std::vector<E3::Vector> verts(static_cast<size_t>(vertices));
    std::vector<ltv2V> tverts(static_cast<size_t>(vertices));
    // Skips the copies when there are no vertices, where the data pointers may be null.
    if (vertices > 0) {
      std::memcpy(static_cast<void*>(verts.data()), onlay.verticesData(), sizeof(E3::Vector) * vertices);
      std::memcpy(static_cast<void*>(tverts.data()), onlay.tverticesData(), sizeof(ltv2V) * vertices);
    }
    s.setFaces(tris.data(), faces, nullptr);
    s.setVerts(verts.data(), vertices, nullptr);
    s.setTVerts(0, tverts.data(), vertices, nullptr);
    s.items.allocate(1, nullptr);
    geometry::GeometryItem& item = s.items[0];
    // The one item covers the whole source, from face 0 and vertex 0.
    item.source = &s;
    item.material = m;
    item.firstFace = 0;
    item.firstVertex = 0;
    item.faceCount = faces;
    item.vertexCount = vertices;
    return o;
  }

  std::list<lSuperficial*> list() const { return {objects_.begin(), objects_.end()}; }

 private:
  std::vector<lSuperficial*> objects_;
  std::map<std::tuple<std::string, std::string, std::string>, material::Material*> materials_;
};

}  // namespace

bool lOnLayManager2::SaveToSuperficialFile(const char* path) {
  // Builds through SaveImage with alignment 1 and a 0x10000000-byte reserve, so a refusal of the
  // build leaves path as it was.
  return onlay::detail::SaveImage(path, 1, 0x10000000, error_, [this](misc::mmf_write& w) { return BuildSuperficialFile(w); });
}

bool lOnLayManager2::BuildSuperficialFile(misc::mmf_write& w) {
  Input input;
  // The level is read from the square's first record, so each entry of the level-0 map must have
  // at least one record.
  for (const auto& [pos, refs] : levels_[0]) {
    const int level = refs.front().file->getSquare(refs.front().index)->level;
    onlaysemstruct data;
    // A fresh result per square, because getSquareData adds to what it is given.
    getSquareData(pos, level, data);
    for (int i = 0; i < data.getSemanticCount(); ++i) {
      const onlaytexstruct& t = *data.getSemantic(i);
      // The material's type comes from GetSemanticType of the group's name, not from t.type.
      const int type = GetSemanticType(t.name.c_str());
      for (int j = 0; j < t.getTexCount(); ++j) {
        const char* texture = nullptr;
        const OnlayList& list = t.getTex(j, texture);
        // Type 3 gets an empty parameter text, so all its textures share one material; the test
        // expects this of the two sand textures.
        const std::string text = type == 3 ? "" : texture;
        char line[200];
        // A text exactly as long as the field passes and one byte more is refused: 32 characters
        // save, 33 do not. The %.64s cap keeps the message within line.
        if (text.size() > sizeof(material::Material::Parameter::text)) {
          std::snprintf(line, sizeof line, "square (%d, %d): texture name \"%.64s\" is longer than the %zu characters of a material parameter\n",
                        pos.x, pos.y, texture, sizeof(material::Material::Parameter::text));
          error_ += line;
          return false;
        }
        material::Material* m = input.material(materialName(type), t.name, text);
        for (const OnLaySquareSection::OnLay* o : list) {
          // Checked for each onlay before its object is made; on refusal, input's destructor frees
          // whatever was built so far.
          if (o->vertexCount > geometry::GeometrySource::kMaxVertices) {
            std::snprintf(line, sizeof line, "square (%d, %d): an onlay of %d vertices, more than the %d of a geometry source\n",
                          pos.x, pos.y, static_cast<int>(o->vertexCount), geometry::GeometrySource::kMaxVertices);
            error_ += line;
            return false;
          }
          input.object(pos, level, *o, m);
        }
      }
    }
  }

  std::list<lSuperficial*> objects = input.list();
  // The header is constructed at the start of image w, and BuildFile lays the objects out after
  // it; its result is the result of the build.
  auto* h = ::new (w) lSuperficialFile();
  return h->BuildFile(objects, w);
}
