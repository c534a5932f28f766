// Onlay files (version 2, extension "olo"): textured triangle meshes that lie on the ground,
// stored per terrain square (or region) and level, grouped by the semantic of the ground they
// paint. Produced offline and read in place from a read-only mapping.
//
// Layout: an 8-byte header (version, file offset of the square section); the section holds a
// count and that many offsets of square records, counted from the section; a square record
// holds offsets of its semantic groups counted from the square record; a group holds offsets of
// its onlays counted from the group; an onlay holds offsets of its four arrays counted from the
// onlay. Offsets are signed 32-bit; writers need not align anything, so the records are
// byte-aligned and the arrays are read through value accessors.
//
// OnLayFile::Open checks the whole file once: a bad header or square section fails the file; a
// square, group or onlay that does not lie inside the file (or an onlay whose triangles name a
// vertex it does not have) is left out with a line in GetError. The managers walk only what
// passed (getGroups, getOnlays). Every pointer handed out points into the mapping: valid until
// the next Open or the object's destruction. One thread at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "geomesh/export.h"
#include "geomesh/frame/intpoint.h"
#include "geomesh/geometry/primitives.h"
#include "misc/mmf.h"
#include "misc/unaligned.h"
#include "numerix/e3_vector.h"

static_assert(std::endian::native == std::endian::little);

// One triangle of an onlay: three indices of the onlay's own vertices.
struct OnLayFace {
  uint16_t a, b, c;
  bool operator==(const OnLayFace&) const = default;
};
static_assert(sizeof(OnLayFace) == 6);

#pragma pack(push, 1)
struct GEOMESH_API OnLaySquareSection {
  static constexpr int kNameSize = 32;
  static constexpr int kTextureSize = 64;

  // The onlays of one square (or region) at one level; `semanticCount` offsets of Semantic
  // records, counted from the start of this record, follow it.
  struct GEOMESH_API Square {
    misc::unaligned<intpoint> pos;  // read as a value: the record may lie at any byte
    int32_t level;      // 0 and 1: square levels; 2: the region level; others are not loaded
    int32_t attribute;  // not interpreted; carried into the complex onlay file
    int32_t semanticCount;

    int32_t semanticOffset(int i) const { return at(this, sizeof *this, i); }
  };

  // The onlays of one ground semantic; `onlayCount` offsets of OnLay records, counted from the
  // start of this record, follow it.
  struct GEOMESH_API Semantic {
    char name[kNameSize];  // not terminated when all 32 bytes are used
    int32_t onlayCount;

    int32_t onlayOffset(int i) const { return at(this, sizeof *this, i); }
    std::string_view getName() const { return {name, strnlen(name, sizeof name)}; }
  };

  // One mesh with one texture. Its arrays may lie at any byte; the accessors copy elements
  // out. Indices are not checked here: Open has checked every onlay it lists.
  struct GEOMESH_API OnLay {
    char texture[kTextureSize];  // not terminated when all 64 bytes are used
    uint16_t vertexCount;
    uint8_t unused_[2];  // not part of the count
    int32_t faceCount;
    int32_t facesOffset;      // faceCount triangles
    int32_t verticesOffset;   // vertexCount positions (y is height)
    int32_t normalsOffset;    // vertexCount normals
    int32_t tverticesOffset;  // vertexCount texture coordinates (u, v)

    std::string_view getTexture() const { return {texture, strnlen(texture, sizeof texture)}; }
    OnLayFace getFace(int i) const { return element<OnLayFace>(facesOffset, i); }
    E3::Vector getVertex(int i) const { return element<E3::Vector>(verticesOffset, i); }
    E3::Vector getNormal(int i) const { return element<E3::Vector>(normalsOffset, i); }
    ltv2V getTVertex(int i) const { return element<ltv2V>(tverticesOffset, i); }
    // The raw bytes of the arrays, for bulk copies (memcpy) of faceCount or vertexCount
    // elements.
    const void* facesData() const { return bytes(facesOffset); }
    const void* verticesData() const { return bytes(verticesOffset); }
    const void* normalsData() const { return bytes(normalsOffset); }
    const void* tverticesData() const { return bytes(tverticesOffset); }

   private:
    const void* bytes(int32_t offset) const { return reinterpret_cast<const char*>(this) + offset; }
    template <class T>
    T element(int32_t offset, int i) const {
      T v;
      std::memcpy(static_cast<void*>(&v), static_cast<const char*>(bytes(offset)) + sizeof(T) * i, sizeof v);
      return v;
    }
  };

  int32_t count;  // square records; `count` offsets counted from the start of the section follow

  int32_t squareOffset(int i) const { return at(this, sizeof *this, i); }

 private:
  // The i-th int32 of the table that follows a record of `size` bytes.
  static int32_t at(const void* record, size_t size, int i) {
    int32_t v;
    std::memcpy(&v, static_cast<const char*>(record) + size + sizeof v * i, sizeof v);
    return v;
  }
};
#pragma pack(pop)
static_assert(sizeof(OnLaySquareSection) == 4);
static_assert(sizeof(OnLaySquareSection::Square) == 16);
static_assert(offsetof(OnLaySquareSection::Square, level) == 4 &&
              offsetof(OnLaySquareSection::Square, attribute) == 8 &&
              offsetof(OnLaySquareSection::Square, semanticCount) == 12);
static_assert(sizeof(OnLaySquareSection::Semantic) == 36);
static_assert(offsetof(OnLaySquareSection::Semantic, onlayCount) == 32);
static_assert(sizeof(OnLaySquareSection::OnLay) == 88);
static_assert(offsetof(OnLaySquareSection::OnLay, vertexCount) == 64 &&
              offsetof(OnLaySquareSection::OnLay, faceCount) == 68 &&
              offsetof(OnLaySquareSection::OnLay, facesOffset) == 72 &&
              offsetof(OnLaySquareSection::OnLay, verticesOffset) == 76 &&
              offsetof(OnLaySquareSection::OnLay, normalsOffset) == 80 &&
              offsetof(OnLaySquareSection::OnLay, tverticesOffset) == 84);

// A fault a check of an onlay file found, and the file offset of the field that holds it.
struct GEOMESH_API OnLayFault {
  std::string what;
  uint64_t offset = 0;
};

class GEOMESH_API OnLayFile {
 public:
  static constexpr int32_t kVersion = 2;

#pragma pack(push, 1)
  struct Header {
    int32_t version;
    int32_t squareSectionOffset;  // file offset of the OnLaySquareSection
  };
#pragma pack(pop)

  // The checked groups of a square: groups_[first, first + count).
  struct SquareEntry {
    const OnLaySquareSection::Square* record;  // null when the square was left out
    uint32_t first, count;
  };
  // A checked group and its checked onlays: onlays_[first, first + count).
  struct Group {
    const OnLaySquareSection::Semantic* record;
    uint32_t first, count;
  };

  OnLayFile() = default;
  ~OnLayFile() = default;
  OnLayFile(const OnLayFile&) = delete;
  OnLayFile& operator=(const OnLayFile&) = delete;

  // Closes, maps the file read-only and checks it. False when it cannot be mapped, is shorter
  // than its header, has a version other than 2, or its square section does not lie inside it
  // (GetError says which); never throws. Records left out are named in GetError too.
  bool Open(const char* path);
  // Forgets the file (the object reports closed); the mapping goes with the next Open or the
  // object.
  void Close();
  bool operator!() const { return header_ == nullptr; }

  // The square records of the file, and the i-th one: null outside [0, count), when closed,
  // and for a record left out.
  int getSquareCount() const { return header_ != nullptr ? static_cast<int>(squares_.size()) : 0; }
  const OnLaySquareSection::Square* getSquare(int i) const;
  // The groups of square i that passed the check, in file order; empty when getSquare(i) is
  // null.
  std::span<const Group> getGroups(int i) const;
  // The onlays of a group of this file that passed the check, in file order.
  std::span<const OnLaySquareSection::OnLay* const> getOnlays(const Group& g) const {
    return {onlays_.data() + g.first, g.count};
  }

  // The lines ("%s\n") of the last Open: why it failed, or which records it left out.
  const char* GetError() const { return error_.c_str(); }

  // The check Open makes, over any bytes: true when nothing at all is wrong; the first fault
  // otherwise.
  static bool Verify(const void* data, size_t size, OnLayFault* fault = nullptr);

 private:
  misc::mmf file_;
  const Header* header_ = nullptr;
  std::vector<SquareEntry> squares_;
  std::vector<Group> groups_;
  std::vector<const OnLaySquareSection::OnLay*> onlays_;
  std::string error_;
};
