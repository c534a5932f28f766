// The sample map of the demo: a deterministic procedural landscape with sea, beaches, a lake,
// fields, a town and hills, given as a height function and a ground-type classifier over world
// (x, z) in metres. The same seed gives the same map on every machine.
#pragma once

#include <cstdint>

namespace tool {

class SampleTerrain {
 public:
  // The map covers [x0, x0 + size) x [z0, z0 + size).
  SampleTerrain(uint32_t seed, float x0, float z0, float size);

  // Ground height in metres; below 0 is sea floor, the lake is flat at its water level.
  float height(float x, float z) const;

  // The semantic name of the ground of a triangle whose centre is (x, z), with the centre's
  // height and the triangle's slope (rise over run).
  const char* semantic(float x, float z, float h, float slope) const;

  // Named places for the demo report.
  struct Place {
    const char* name;
    float x, z;
  };
  Place hillTop() const { return {"hill top", hillX_, hillZ_}; }
  Place lakeCentre() const { return {"lake", lakeX_, lakeZ_}; }
  Place townCentre() const { return {"town", townX_, townZ_}; }
  Place offshore() const { return {"offshore", x0_ + size_ * 0.05f, z0_ + size_ * 0.5f}; }
  float lakeLevel() const { return lakeLevel_; }

 private:
  float noise(float x, float z) const;  // value noise in [-1, 1], 1 km features
  float terrain(float x, float z) const;
  bool inLake(float x, float z) const;
  bool inTown(float x, float z) const;

  uint32_t seed_;
  float x0_, z0_, size_;
  float lakeX_, lakeZ_, lakeRadius_, lakeLevel_;
  float townX_, townZ_, townRadius_;
  float hillX_, hillZ_;
};

}  // namespace tool
