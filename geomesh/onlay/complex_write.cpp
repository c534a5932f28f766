// lOnLayManager2::SaveToComplexOnLayFile: the level-0 squares regrouped into batches of one
// (kind, semantic, texture) key each, written as a complex onlay file.
#include <climits>
#include <compare>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "geomesh/onlay/complex_file.h"
#include "geomesh/onlay/onlay_manager2.h"
#include "geomesh/onlay/save_image.h"
#include "misc/mmf_write.h"

namespace {

// The key of one group; the defaulted comparison orders by kind, then semantic, then texture,
// which fixes the order of the texture table and of each square's groups.
struct Key {
  std::string kind, semantic, texture;
  auto operator<=>(const Key&) const = default;
};

// Zero-fills the field and copies at most kNameSize bytes, so a name of exactly that length is
// stored with no terminating zero and a longer one is cut.
void copyName(char (&field)[onlay2::OnLayFileHeader::kNameSize], const std::string& name) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, name.data(), name.size() < sizeof field ? name.size() : sizeof field);
}

}  // namespace

// One level-0 square gathered for writing: the position, level and attribute of its first record,
// and for each key the list whose onlays fill its group, with running totals that are checked
// against the file's limits.
struct lOnLayManager2::Batch {
  intpoint pos;
  int32_t level = 0;
  int32_t attribute = 0;
  onlaysemstruct data;                     // owns the lists the groups name
  std::map<Key, const OnlayList*> groups;  // the first list of each key
  int64_t faces = 0, vertices = 0;
};

bool lOnLayManager2::collect(std::vector<Batch>& batches) {
  // Reserving room for every square up front keeps emplace_back from moving a batch whose group
  // pointers refer to lists inside its own data.
  batches.reserve(levels_[0].size());
  for (const auto& [pos, refs] : levels_[0]) {
    Batch& b = batches.emplace_back();
    // Level and attribute come from the first record listed for the position.
    const OnLaySquareSection::Square* first = refs.front().file->getSquare(refs.front().index);
    b.pos = pos;
    b.level = first->level;
    b.attribute = first->attribute;
    getSquareData(pos, b.level, b.data);
    for (int i = 0; i < b.data.getSemanticCount(); ++i) {
      const onlaytexstruct& t = *b.data.getSemantic(i);
      for (int j = 0; j < t.getTexCount(); ++j) {
        const char* texture = nullptr;
        const OnlayList& list = t.getTex(j, texture);
        // Beaches are drawn with one texture of their own: only the first list of the key stays.
        Key key = t.type == 3 ? Key{"beach", t.name, ""} : Key{"standart", t.name, texture};
        // A texture name of exactly kNameSize bytes is still accepted and is stored without a
        // terminator.
        if (key.texture.size() > onlay2::OnLayFileHeader::kNameSize) {
          char line[160];
          std::snprintf(line, sizeof line, "square (%d, %d): texture name \"%.64s\" is longer than the %d bytes of its field\n",
                        pos.x, pos.y, texture, onlay2::OnLayFileHeader::kNameSize);
          error_ += line;
          return false;
        }
        // try_emplace keeps the first list of each key; a later list with the same key is skipped
        // and its onlays are not counted.
        if (b.groups.try_emplace(std::move(key), &list).second) {
          for (const OnLaySquareSection::OnLay* o : list) {
            b.faces += o->faceCount;
            b.vertices += o->vertexCount;
          }
        }
      }
    }
    // The totals are kept in 64 bits, so an oversized square is reported instead of wrapping
    // around.
    if (b.vertices > kMaxSquareVertices) {
      char line[160];
      std::snprintf(line, sizeof line, "square (%d, %d): %lld vertices, more than the %d that 16-bit indices address\n",
                    pos.x, pos.y, static_cast<long long>(b.vertices), kMaxSquareVertices);
      error_ += line;
      return false;
    }
    // Keeps faces times sizeof(li3V) within INT32_MAX, so the byte size of the face array fits a
    // signed 32-bit value.
    if (b.faces > INT32_MAX / static_cast<int64_t>(sizeof(li3V))) {
      char line[160];
      std::snprintf(line, sizeof line, "square (%d, %d): %lld triangles, more than one file holds\n", pos.x, pos.y,
                    static_cast<long long>(b.faces));
      error_ += line;
      return false;
    }
  }
  return true;
}

bool lOnLayManager2::SaveToComplexOnLayFile(const char* path) {
  return onlay::detail::SaveImage(path, 8, 0x4000000, error_, [this](misc::mmf_write& w) { return BuildComplexOnLayFile(w); });
}

bool lOnLayManager2::BuildComplexOnLayFile(misc::mmf_write& w) {
  using Header = onlay2::OnLayFileHeader;
  std::vector<Batch> batches;
  // collect has already added its reason to error_.
  if (!collect(batches)) return false;
  // The keys of all squares are merged into one sorted set, so the texture table holds each key
  // once and is shared by every square.
  std::set<Key> keys;
  for (const Batch& b : batches) {
    for (const auto& [key, list] : b.groups) keys.insert(key);
  }

  {
    // The header is placed first in the image, followed by the squares and texture arrays; this is
    // the block order the layout test checks.
    auto* h = new (w) Header();
    h->squares.allocate(static_cast<int>(batches.size()), w);
    h->textures.allocate(static_cast<int>(keys.size()), w);
    std::map<Key, Header::Texture*> entries;
    int k = 0;
    // entries maps each key to its row in the table, for the groups' references.
    for (const Key& key : keys) {
      Header::Texture& e = h->textures[static_cast<size_t>(k++)];
      copyName(e.kind, key.kind);
      copyName(e.semantic, key.semantic);
      copyName(e.texture, key.texture);
      entries.emplace(key, &e);
    }

    for (size_t i = 0; i < batches.size(); ++i) {
      const Batch& b = batches[i];
      Header::Square& s = h->squares[i];
      s.pos = b.pos;
      s.level = b.level;
      s.attribute = b.attribute;

      s.groups.allocate(static_cast<int>(b.groups.size()), w);
      int32_t faces = 0, vertices = 0;
      size_t g = 0;
      // First pass: groups take consecutive triangle and vertex ranges in key order, so firstFace
      // and firstVertex are the running totals before each group.
      for (const auto& [key, list] : b.groups) {
        Header::Group& group = s.groups[g++];
        group.textureRef = entries.at(key);
        group.firstFace = faces;
        group.firstVertex = vertices;
        for (const OnLaySquareSection::OnLay* o : *list) {
          faces += o->faceCount;
          vertices += o->vertexCount;
        }
        group.faceCount = faces - group.firstFace;
        group.vertexCount = vertices - group.firstVertex;
      }

      s.faces.allocate(faces, w);
      s.vertices.allocate(vertices, w);
      s.tvertices.allocate(vertices, w);
      s.normals.allocate(vertices, w);
      // The second pass copies in the same order with the counters reset, so each onlay lands in
      // the range the first pass gave its group.
      faces = vertices = 0;
      for (const auto& [key, list] : b.groups) {
        for (const OnLaySquareSection::OnLay* o : *list) {
          const int n = o->vertexCount;
          for (int f = 0; f < o->faceCount; ++f) {
            const OnLayFace t = o->getFace(f);
            // Below 65536 vertices a square's indices fit 16 bits; stored as li3V's bits.
            auto moved = [vertices](uint16_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v + vertices)); };
            s.faces[static_cast<size_t>(faces + f)] = li3V{moved(t.a), moved(t.b), moved(t.c)};
          }
          // An onlay without vertices copies nothing.
          if (n > 0) {
            std::memcpy(&s.vertices[static_cast<size_t>(vertices)], o->verticesData(), sizeof(E3::Vector) * n);
            std::memcpy(&s.tvertices[static_cast<size_t>(vertices)], o->tverticesData(), sizeof(ltv2V) * n);
            std::memcpy(&s.normals[static_cast<size_t>(vertices)], o->normalsData(), sizeof(E3::Vector) * n);
          }
          faces += o->faceCount;
          vertices += n;
        }
      }

      // Groups are collected by semantic name; std::map sorts the names, and groups are added in
      // group order, so each semantic's references ascend.
      std::map<std::string, std::vector<Header::Group*>> names;
      g = 0;
      for (const auto& [key, list] : b.groups) names[key.semantic].push_back(&s.groups[g++]);
      s.semantics.allocate(static_cast<int>(names.size()), w);
      size_t m = 0;
      for (const auto& [name, refs] : names) {
        Header::Semantic& sem = s.semantics[m++];
        copyName(sem.name, name);
        sem.groupRefs.allocate(static_cast<int>(refs.size()), w);
        for (size_t r = 0; r < refs.size(); ++r) sem.groupRefs[r] = refs[r];
      }
    }
  }
  return true;
}
