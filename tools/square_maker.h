// Square records from grids of vertex heights: a cell of a level is triangulated on a regular
// n x n grid, its triangles grouped into one part per ground type (chosen by a classifier from
// each triangle's centre, height and slope), and the record built in scratch memory that the
// next square reuses. One thread.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "geomesh/frame/intpoint.h"
#include "misc/mmf_write.h"

namespace landscape {
class Square;
}
namespace material {
struct Material;
}

namespace tool {

// Semantic name of a triangle from its centre (world x, z), the centre's height and its slope
// (rise over run).
using Classifier = std::function<const char*(float x, float z, float h, float slope)>;

class SquareMaker {
 public:
  explicit SquareMaker(Classifier classify);
  SquareMaker(const SquareMaker&) = delete;
  SquareMaker& operator=(const SquareMaker&) = delete;

  // Builds the square of `cell` at `level` from (n + 1)^2 heights in metres, x outer and z
  // inner, from the cell's low corner to its high one (the last row and column lie on the cell's
  // sides, so that neighbouring meshes meet edge for edge). The record lives in scratch memory
  // until the next call. Throws misc::error or a text (const char*) when the mesh is refused.
  landscape::Square& make(intpoint cell, int level, int n, const float* heights);

 private:
  material::Material* material(const std::string& semantic);

  Classifier classify_;
  misc::mmf_write scratch_;    // the square being built, rolled back for the next one
  misc::mmf_write materials_;  // one material per ground type, kept for every square
  std::map<std::string, material::Material*> bySemantic_;
};

}  // namespace tool
