// cPositionMFD: a cPosition with a float (default pi/16), an opaque pointer (default null,
// not owned) and a one-byte flag (default 0). A plain value type; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numerix/export.h"
#include "numerix/position.h"

class NUMERIX_API cPositionMFD : public cPosition {
 public:
  static constexpr float kDefaultAngle = 0.19634954f;  // pi/16

  float angle = kDefaultAngle;
  void* data = nullptr;  // not owned
  uint8_t flag = 0;

  cPositionMFD() = default;
  explicit cPositionMFD(const cPosition& pos, float a = kDefaultAngle) : cPosition(pos), angle(a) {}
  cPositionMFD(const cPositionMFD&) = default;

  // Copies the four vectors and the float; the pointer and the flag stay.
  cPositionMFD& operator=(const cPositionMFD& o) {
    cPosition::operator=(o);
    angle = o.angle;
    return *this;
  }
  // Copies the four vectors only.
  cPositionMFD& operator=(const cPosition& o) {
    cPosition::operator=(o);
    return *this;
  }
};

static_assert(sizeof(cPositionMFD) == 72);
