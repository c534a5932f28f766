// A previous-generation surface that is one plane, for tests of what stands on the ground:
// height = h0 + sx x + sz z everywhere, every face with the plane's unit normal. Only the
// height and face queries answer; the rest answer nothing. One thread.
#pragma once

#include <cmath>

#include "geomesh/landscape_old/surface.h"

namespace objtypes::testing {

class PlaneSurface final : public landscape_old::lSurface {
 public:
  PlaneSurface(float h0, float sx, float sz) : h0_(h0), sx_(sx), sz_(sz) {}

  int heightCalls = 0;
  int faceCalls = 0;

  E3::Vector normal() const {
    const float len = std::sqrt(sx_ * sx_ + 1 + sz_ * sz_);
    return E3::Vector(-sx_ / len, 1 / len, -sz_ / len);
  }

  void Init(landscape_old::lSurfaceDataManager*, const char*) override {}
  void Exit() override {}
  void Release() override {}
  void GetSourceVersion(FILETIME& version) override { version = FILETIME{0, 0}; }
  void getSquaresBound(intpoint& min, intpoint& max) override { min = max = intpoint(0, 0); }
  void getRegionsBound(intpoint& min, intpoint& max) override { min = max = intpoint(0, 0); }
  lSquare& GetSquare(intpoint) override { return square_; }
  lRegion& GetRegion(intpoint) override { return region_; }
  float getHeight(float x, float z) override {
    ++heightCalls;
    return h0_ + sx_ * x + sz_ * z;
  }
  float getDirtyHeight(float x, float z, float) override { return h0_ + sx_ * x + sz_ * z; }
  void getFaceSpecs(intpoint, uint32_t, E3::Vector& a, E3::Vector& b, E3::Vector& c,
                    E3::Vector& n) override {
    a = b = c = E3::Vector(0, 0, 0);
    n = normal();
  }
  void getFaceSpecs(float x, float z, E3::Vector& a, E3::Vector& b, E3::Vector& c,
                    E3::Vector& n) override {
    ++faceCalls;
    a = E3::Vector(x, h0_ + sx_ * x + sz_ * z, z);
    b = E3::Vector(x + 1, h0_ + sx_ * (x + 1) + sz_ * z, z);
    c = E3::Vector(x, h0_ + sx_ * x + sz_ * (z + 1), z + 1);
    n = normal();
  }
  void getFaceId(float, float, uint32_t& face, intpoint& square) override {
    face = 0;
    square = intpoint(0, 0);
  }
  uint32_t getFaceType(float, float) override { return 0; }
  bool segmentIntersect(const E3::Vector&, const E3::Vector&, E3::Vector*) override { return false; }
  int envelopeSurface(const E3::Vector&, const E3::Vector&, E3::Vector*, int) override { return 0; }

 private:
  float h0_, sx_, sz_;
  lSquare square_;
  lRegion region_;
};

}  // namespace objtypes::testing
