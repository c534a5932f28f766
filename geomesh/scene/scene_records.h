// The records of a scene file: per terrain square, groups of placed objects of one type each.
// Little-endian, read in place from the mapping; no version word. Offsets are byte offsets from
// the start of the record that holds them. Every record is 4-byte aligned.
//
//   SceneFileHeader  int32 reserved, int32 count, int32 squareOffsets[count] (from the header)
//   Square           intpoint pos, int32 groupCount, int32 groupOffsets[groupCount] (from the square)
//   Group            char name[32] (zero-terminated), int32 objectCount, objectCount x 48-byte cPosition
//
// The accessors follow offsets without checking them: a file from outside is checked once by
// VerifySceneFile (SceneFile::Open does) before they are used. Views into a mapping: valid while
// the file is open; any thread may read them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "geomesh/frame/intpoint.h"
#include "numerix/position.h"

static_assert(std::endian::native == std::endian::little);

namespace scene_detail {

// An int32 field read by value, whatever the compiler assumes about the bytes behind it.
inline int32_t load32(const void* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace scene_detail

struct SceneFileHeader {
  // One type's placements.
  struct Group {
    char name[32];        // type name, zero-terminated
    int32_t objectCount;  // placements that follow
    // The placements: objectCount frames right after the record.
    const cPosition* placements() const {
      return reinterpret_cast<const cPosition*>(reinterpret_cast<const char*>(this) + sizeof(Group));
    }
  };

  // One terrain square's groups. A file may hold several records of one square.
  struct Square {
    intpoint pos;        // square index
    int32_t groupCount;  // group offsets that follow
    int32_t groupOffset(int i) const {
      return scene_detail::load32(reinterpret_cast<const char*>(this) + sizeof(Square) + 4 * i);
    }
    const Group* group(int i) const {
      return reinterpret_cast<const Group*>(reinterpret_cast<const char*>(this) + groupOffset(i));
    }
  };

  int32_t reserved;  // not interpreted
  int32_t count;     // square records, whose offsets follow

  int32_t squareOffset(int i) const {
    return scene_detail::load32(reinterpret_cast<const char*>(this) + sizeof(SceneFileHeader) + 4 * i);
  }
  const Square* square(int i) const {
    return reinterpret_cast<const Square*>(reinterpret_cast<const char*>(this) + squareOffset(i));
  }
};

static_assert(sizeof(SceneFileHeader) == 8 && offsetof(SceneFileHeader, count) == 4);
static_assert(sizeof(SceneFileHeader::Square) == 8 && offsetof(SceneFileHeader::Square, groupCount) == 4);
static_assert(sizeof(SceneFileHeader::Group) == 36 && offsetof(SceneFileHeader::Group, objectCount) == 32);
static_assert(sizeof(cPosition) == 48 && alignof(cPosition) <= 4);
static_assert(alignof(SceneFileHeader) == 4 && alignof(SceneFileHeader::Square) == 4 &&
              alignof(SceneFileHeader::Group) == 4);
