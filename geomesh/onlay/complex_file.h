// Complex onlay files (version 1): the onlays of each square merged for drawing in batches. A
// square holds all its triangles, vertices, texture coordinates and normals in one array each;
// a group is one contiguous range of triangles and of vertices per (kind, semantic, texture)
// key, and refers to the file's table of keys; the square's semantics list its groups by
// semantic name. Records refer to each other by misc::ptr and misc::vector; the writer aligns
// every block to 8 bytes. Triangle indices are unsigned 16-bit numbers stored in li3V (read
// them as uint16_t): a square has at most 65536 vertices.
//
// onlay2::OnLayFile (made by CreateOnLayFile) maps one file and finds the record of a square.
// Open checks the whole file once: a bad header or table fails it; a square record that does
// not hold together is left out with a line in GetError. Records point into the mapping: valid
// until Close or Release. One thread at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "geomesh/export.h"
#include "geomesh/frame/intpoint.h"
#include "geomesh/geometry/primitives.h"
#include "misc/mmf.h"
#include "misc/ptr.h"
#include "misc/vector.h"
#include "numerix/e3_vector.h"

static_assert(std::endian::native == std::endian::little);

namespace onlay2 {

// Records and arrays lie where their types align them (the writer aligns every block to 8).
struct GEOMESH_API OnLayFileHeader {
  static constexpr int32_t kVersion = 1;
  static constexpr int kNameSize = 32;  // names are not terminated when all 32 bytes are used

  // One (kind, semantic, texture) key; the table is sorted by kind, semantic, texture.
  struct Texture {
    char kind[kNameSize];      // "standart", or "beach" for onlays of semantic type 3
    char semantic[kNameSize];  // semantic name
    char texture[kNameSize];   // texture name; empty for "beach"
  };

  // One drawing batch: faces [firstFace, firstFace + faceCount) of the square, whose indices
  // name vertices [firstVertex, firstVertex + vertexCount).
  struct Group {
    misc::ptr<Texture> textureRef;
    int32_t reserved0 = 0;
    int32_t firstFace = 0;
    int32_t firstVertex = 0;
    int32_t faceCount = 0;
    int32_t vertexCount = 0;
    E3::Vector reserved1[3];
    uint8_t reserved2[4] = {0, 0, 0, 0};
  };

  // The groups of a square whose key has this semantic name, in group order.
  struct Semantic {
    char name[kNameSize];
    misc::vector<misc::ptr<Group>> groupRefs;
  };

  struct Square {
    intpoint pos;
    int32_t level = 0;
    int32_t attribute = 0;
    misc::vector<Semantic> semantics;  // by name, byte order
    misc::vector<Group> groups;        // by key
    misc::vector<li3V> faces;          // indices into vertices (unsigned 16-bit)
    misc::vector<E3::Vector> vertices;
    misc::vector<ltv2V> tvertices;     // one per vertex
    misc::vector<E3::Vector> normals;  // one per vertex
    misc::vector<uint8_t> reserved;    // empty
  };

  int32_t version = kVersion;
  misc::vector<Square> squares;
  misc::vector<Texture> textures;
};

static_assert(sizeof(OnLayFileHeader) == 20);
static_assert(offsetof(OnLayFileHeader, squares) == 4 && offsetof(OnLayFileHeader, textures) == 12);
static_assert(sizeof(OnLayFileHeader::Texture) == 96);
static_assert(offsetof(OnLayFileHeader::Texture, semantic) == 32 && offsetof(OnLayFileHeader::Texture, texture) == 64);
static_assert(sizeof(OnLayFileHeader::Group) == 64 && alignof(OnLayFileHeader::Group) == 4);
static_assert(offsetof(OnLayFileHeader::Group, firstFace) == 8 && offsetof(OnLayFileHeader::Group, firstVertex) == 12 &&
              offsetof(OnLayFileHeader::Group, faceCount) == 16 && offsetof(OnLayFileHeader::Group, vertexCount) == 20 &&
              offsetof(OnLayFileHeader::Group, reserved1) == 24 && offsetof(OnLayFileHeader::Group, reserved2) == 60);
static_assert(sizeof(OnLayFileHeader::Semantic) == 40);
static_assert(offsetof(OnLayFileHeader::Semantic, groupRefs) == 32);
static_assert(sizeof(OnLayFileHeader::Square) == 68 && alignof(OnLayFileHeader::Square) == 4);
static_assert(offsetof(OnLayFileHeader::Square, level) == 4 && offsetof(OnLayFileHeader::Square, attribute) == 8 &&
              offsetof(OnLayFileHeader::Square, semantics) == 12 && offsetof(OnLayFileHeader::Square, groups) == 20 &&
              offsetof(OnLayFileHeader::Square, faces) == 28 && offsetof(OnLayFileHeader::Square, vertices) == 36 &&
              offsetof(OnLayFileHeader::Square, tvertices) == 44 && offsetof(OnLayFileHeader::Square, normals) == 52 &&
              offsetof(OnLayFileHeader::Square, reserved) == 60);
static_assert(!misc::vector<OnLayFileHeader::Square>::kPrefixed && !misc::vector<OnLayFileHeader::Group>::kPrefixed &&
              !misc::vector<OnLayFileHeader::Semantic>::kPrefixed);

// The first fault a check of a complex onlay file found, and the file offset of its field.
struct GEOMESH_API ComplexFault {
  std::string what;
  uint64_t offset = 0;
};

// The reader hosts call; the order of its operations is fixed.
class GEOMESH_API OnLayFile {
 public:
  // Maps the file and checks it; false (the reason in GetError) when it cannot be mapped, is
  // shorter than its header, has a version other than 1, or its tables do not lie inside it.
  virtual bool Open(const char* path) = 0;
  // Forgets every square and unmaps the file.
  virtual void Close() = 0;
  // Lines ("%s\n") of the last Open: why it failed, or which square records it left out.
  virtual const char* GetError() = 0;
  // The record of a square at level 0, 1 or 2 (a later record of the same square and level
  // wins); null for other levels and squares without one.
  virtual const OnLayFileHeader::Square* getSquare(intpoint pos, int level) = 0;
  // Destroys the object.
  virtual void Release() = 0;

 protected:
  ~OnLayFile() = default;
};

class GEOMESH_API OnLayFileImpl final : public OnLayFile {
 public:
  OnLayFileImpl() = default;
  OnLayFileImpl(const OnLayFileImpl&) = delete;
  OnLayFileImpl& operator=(const OnLayFileImpl&) = delete;

  bool Open(const char* path) override;
  void Close() override;
  const char* GetError() override { return error_.c_str(); }
  const OnLayFileHeader::Square* getSquare(intpoint pos, int level) override;
  void Release() override { delete this; }

  // The check Open makes, over any bytes placed as a mapping is (8-byte aligned): true when
  // nothing at all is wrong; the first fault otherwise.
  static bool Verify(const void* data, size_t size, ComplexFault* fault = nullptr);

 private:
  ~OnLayFileImpl() = default;

  misc::mmf file_;
  std::map<intpoint, const OnLayFileHeader::Square*> levels_[3];
  std::string error_;
};

// A new reader, closed; Release destroys it.
GEOMESH_API OnLayFile* CreateOnLayFile();

}  // namespace onlay2
