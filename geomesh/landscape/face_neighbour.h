// Neighbour links of the triangles of a square: for every edge of a triangle, the triangle on the
// other side of it, in this square or, across a side of the cell, in the adjacent square. Records
// stored in surface files exactly as memory holds them; plain values, any thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>

#include "geomesh/geometry/primitives.h"
#include "numerix/e3_vector.h"

static_assert(std::endian::native == std::endian::little);

namespace landscape {

// The answer of every triangle query that finds no triangle.
inline constexpr uint32_t kNoTriangle = 0xFFFFFFFF;

struct FaceNeighbour {
  // One neighbour reference. side 0: face is a triangle of this square; side 1..4: the edge lies
  // on cell side (side - 1) and face is a position in the adjacent square's bound list of the
  // opposite side; kNoSide: no neighbour.
  struct faceref {
    static constexpr uint16_t kNoSide = 0xFFFF;

    uint16_t side = kNoSide;
    uint16_t face = 0;

    faceref() = default;
    faceref(uint16_t side_, uint16_t face_) : side(side_), face(face_) {}
    bool operator==(const faceref&) const = default;

    // Working record of the neighbour search: the reference to fill in later with a position
    // along a cell side, and the triangle that owns the edge.
    struct sidefacedata {
      uint16_t* face = nullptr;  // points into the neighbour table being built
      uint32_t triangle = 0;
    };
    // One ordered map per cell side, from the position along the side to the edge there.
    using SideMap = std::map<float, sidefacedata>;

    // Links the edge a->b of triangle self: to the first other triangle that has both indices,
    // else to the cell side the edge lies on (half side 5000, local coordinates), recording it in
    // that side's map. Throws misc::error when the edge lies on no side.
    void FindNeighbour(int16_t a, int16_t b, const li3V* faces, int faceCount, int self,
                       const E3::Vector* vertices, SideMap sideMaps[4]);
  };

  faceref refs[3];  // edges A->B, B->C, C->A

  bool operator==(const FaceNeighbour&) const = default;
};

static_assert(sizeof(FaceNeighbour::faceref) == 4);
static_assert(offsetof(FaceNeighbour::faceref, face) == 2);
static_assert(sizeof(FaceNeighbour) == 12);

}  // namespace landscape
