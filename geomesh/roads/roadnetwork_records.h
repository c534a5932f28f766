// The records of a road network source file (version 6, extension "rn"): a sectioned file made
// outside this library and read in place. All integers are little-endian and all offsets
// absolute file offsets, except those inside strips and centre lines, which count from the
// start of their record. Records are packed and lie wherever the producer put them, so every
// record has alignment 1 and its multi-byte fields are misc::unaligned.
//
// The arrays that follow a record head are reached through its accessors; they do not check
// their bounds: RoadnetworkFile::Open checks every extent once before anything follows them.
// Plain views into a mapping; any thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "geomesh/export.h"
#include "geomesh/frame/intpoint.h"
#include "geomesh/geometry/primitives.h"
#include "misc/unaligned.h"
#include "numerix/e3_vector.h"
#include "numerix/position.h"

static_assert(std::endian::native == std::endian::little);

// At offset 0 (152 bytes).
struct GEOMESH_API RoadNetFileHeader {
  static constexpr int32_t kVersion = 6;
  enum : int32_t { kRoads = 0, kRailways = 1, kAirways = 2 };

  misc::unaligned<int32_t> version;
  misc::unaligned<int32_t> netType;  // kRoads, kRailways or kAirways
  misc::unaligned<int32_t> roadsOffset;
  misc::unaligned<int32_t> crossroadsOffset;
  misc::unaligned<int32_t> squaresOffset;
  misc::unaligned<int32_t> sceneOffset;
  char name[128];  // zero-terminated, unless damaged: read with a bound of 128
};
static_assert(sizeof(RoadNetFileHeader) == 152 && alignof(RoadNetFileHeader) == 1);
static_assert(offsetof(RoadNetFileHeader, roadsOffset) == 8 && offsetof(RoadNetFileHeader, sceneOffset) == 20);
static_assert(offsetof(RoadNetFileHeader, name) == 24);

// A section of offsets: a count, then that many record offsets (0: no record).
struct GEOMESH_API OffsetSection {
  misc::unaligned<int32_t> count;
  const misc::unaligned<int32_t>* offsets() const { return reinterpret_cast<const misc::unaligned<int32_t>*>(this + 1); }
};
static_assert(sizeof(OffsetSection) == 4 && alignof(OffsetSection) == 1);

struct GEOMESH_API RoadsSection : OffsetSection {
  // A road (64-byte head), followed by its segments, its strip offsets and its centre-line
  // offsets.
  struct GEOMESH_API Road {
    // One piece of the road (64 bytes): roads::Segment's first 56 bytes, with the angles in
    // degrees and the flags at byte 56.
    struct GEOMESH_API SourceSegment {
      misc::unaligned<int32_t> kind;  // 0 line, 1 arc
      misc::unaligned<float> length;  // cumulative from the road's start
      misc::unaligned<E3::Vector> startPoint;
      misc::unaligned<E3::Vector> endPoint;
      misc::unaligned<E3::Vector> center;
      misc::unaligned<float> radius;
      misc::unaligned<float> startAngle;  // degrees
      misc::unaligned<float> endAngle;    // degrees
      misc::unaligned<uint32_t> flags;
      uint8_t unread_[4];
    };

    // A precomputed triangle strip of road surface (72-byte head). Its arrays count from the
    // start of the record.
    struct GEOMESH_API RoadStripe {
      uint8_t unread0_[4];
      misc::unaligned<int32_t> texture;  // index into the road strip texture table
      misc::unaligned<int32_t> vertexCount;
      misc::unaligned<int32_t> faceCount;
      misc::unaligned<int32_t> road;  // index of the owning road in RoadsSection
      uint8_t unread20_[36];
      misc::unaligned<int32_t> verticesOffset;   // vertexCount E3::Vector
      misc::unaligned<int32_t> tverticesOffset;  // vertexCount ltv2V
      uint8_t unread64_[4];
      misc::unaligned<int32_t> facesOffset;  // faceCount li3V, indices below vertexCount

      const misc::unaligned<E3::Vector>* vertices() const { return at<E3::Vector>(verticesOffset); }
      const misc::unaligned<ltv2V>* tvertices() const { return at<ltv2V>(tverticesOffset); }
      const misc::unaligned<li3V>* faces() const { return at<li3V>(facesOffset); }

     private:
      template <class T>
      const misc::unaligned<T>* at(int32_t offset) const {
        return reinterpret_cast<const misc::unaligned<T>*>(reinterpret_cast<const char*>(this) + offset);
      }
    };

    // A polyline of the road for map drawing (56-byte head).
    struct GEOMESH_API RoadCenterLine {
      misc::unaligned<int32_t> vertexCount;
      uint8_t unread4_[4];
      misc::unaligned<intpoint> square;  // the square the piece belongs to
      uint8_t unread12_[36];
      misc::unaligned<int32_t> verticesOffset;  // from the start of the record
      uint8_t unread52_[4];

      const misc::unaligned<E3::Vector>* vertices() const {
        return reinterpret_cast<const misc::unaligned<E3::Vector>*>(reinterpret_cast<const char*>(this) +
                                                                    verticesOffset.get());
      }
    };

    misc::unaligned<int32_t> segmentCount;
    misc::unaligned<int32_t> stripCount;
    misc::unaligned<int32_t> centerLineCount;
    char name[32];  // not terminated when all 32 are used
    misc::unaligned<float> width;
    misc::unaligned<uint16_t> startCross;  // junction index at the start
    misc::unaligned<uint16_t> endCross;    // junction index at the end
    misc::unaligned<uint32_t> type;        // road class code
    uint8_t unread56_[8];

    const SourceSegment* segments() const { return reinterpret_cast<const SourceSegment*>(this + 1); }
    const misc::unaligned<int32_t>* stripOffsets() const {
      return reinterpret_cast<const misc::unaligned<int32_t>*>(segments() + segmentCount.get());
    }
    const misc::unaligned<int32_t>* centerLineOffsets() const { return stripOffsets() + stripCount.get(); }
  };
};

static_assert(sizeof(RoadsSection::Road::SourceSegment) == 64 && alignof(RoadsSection::Road::SourceSegment) == 1);
static_assert(offsetof(RoadsSection::Road::SourceSegment, startPoint) == 8 && offsetof(RoadsSection::Road::SourceSegment, center) == 32);
static_assert(offsetof(RoadsSection::Road::SourceSegment, radius) == 44 && offsetof(RoadsSection::Road::SourceSegment, startAngle) == 48);
static_assert(offsetof(RoadsSection::Road::SourceSegment, endAngle) == 52 && offsetof(RoadsSection::Road::SourceSegment, flags) == 56);
static_assert(sizeof(RoadsSection::Road::RoadStripe) == 72 && alignof(RoadsSection::Road::RoadStripe) == 1);
static_assert(offsetof(RoadsSection::Road::RoadStripe, texture) == 4 && offsetof(RoadsSection::Road::RoadStripe, vertexCount) == 8);
static_assert(offsetof(RoadsSection::Road::RoadStripe, faceCount) == 12 && offsetof(RoadsSection::Road::RoadStripe, road) == 16);
static_assert(offsetof(RoadsSection::Road::RoadStripe, verticesOffset) == 56 && offsetof(RoadsSection::Road::RoadStripe, tverticesOffset) == 60);
static_assert(offsetof(RoadsSection::Road::RoadStripe, facesOffset) == 68);
static_assert(sizeof(RoadsSection::Road::RoadCenterLine) == 56 && alignof(RoadsSection::Road::RoadCenterLine) == 1);
static_assert(offsetof(RoadsSection::Road::RoadCenterLine, square) == 8 && offsetof(RoadsSection::Road::RoadCenterLine, verticesOffset) == 48);
static_assert(sizeof(RoadsSection::Road) == 64 && alignof(RoadsSection::Road) == 1);
static_assert(offsetof(RoadsSection::Road, name) == 12 && offsetof(RoadsSection::Road, width) == 44);
static_assert(offsetof(RoadsSection::Road, startCross) == 48 && offsetof(RoadsSection::Road, endCross) == 50);
static_assert(offsetof(RoadsSection::Road, type) == 52);

struct GEOMESH_API CrossroadsSection : OffsetSection {
  // A junction (64 bytes).
  struct GEOMESH_API Crossroad {
    misc::unaligned<int32_t> roadCount;                 // roads meeting (a railway switch needs at least 2)
    misc::unaligned<uint32_t> kind;    // becomes roads::Crossroad::crossKind
    misc::unaligned<uint32_t> flags;   // becomes crossFlags
    misc::unaligned<cPosition> position;
    misc::unaligned<int32_t> sceneObject;  // index into SceneSection, -1 for none
  };
};
static_assert(sizeof(CrossroadsSection::Crossroad) == 64 && alignof(CrossroadsSection::Crossroad) == 1);
static_assert(offsetof(CrossroadsSection::Crossroad, kind) == 4);
static_assert(offsetof(CrossroadsSection::Crossroad, position) == 12);
static_assert(offsetof(CrossroadsSection::Crossroad, sceneObject) == 60);

struct GEOMESH_API SqrLinksSection : OffsetSection {
  // The network content of one square (14-byte head), followed by road indices, junction
  // indices and strip offsets.
  struct GEOMESH_API Square {
    misc::unaligned<intpoint> square;
    misc::unaligned<uint16_t> roadCount;
    misc::unaligned<uint16_t> crossroadCount;
    misc::unaligned<uint16_t> stripCount;
    uint8_t unread10_[4];

    const misc::unaligned<int32_t>* roads() const { return reinterpret_cast<const misc::unaligned<int32_t>*>(this + 1); }
    const misc::unaligned<int32_t>* crossroads() const { return roads() + roadCount.get(); }
    const misc::unaligned<int32_t>* strips() const { return crossroads() + crossroadCount.get(); }
  };
};
static_assert(sizeof(SqrLinksSection::Square) == 14 && alignof(SqrLinksSection::Square) == 1);
static_assert(offsetof(SqrLinksSection::Square, roadCount) == 4);
static_assert(offsetof(SqrLinksSection::Square, stripCount) == 8);

// A count, then that many objects one after another.
struct GEOMESH_API SceneSection {
  // An object of the network's scene (84 bytes).
  struct GEOMESH_API Object {
    char name[32];  // model name, zero-terminated unless damaged
    misc::unaligned<cPosition> position;
    uint8_t unread80_[4];
  };

  misc::unaligned<int32_t> count;
  const Object* objects() const { return reinterpret_cast<const Object*>(this + 1); }
};
static_assert(sizeof(SceneSection::Object) == 84 && alignof(SceneSection::Object) == 1);
static_assert(offsetof(SceneSection::Object, position) == 32);
static_assert(sizeof(SceneSection) == 4);
