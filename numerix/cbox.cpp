/*
 * Grows cBox records point by point or box by box, and sets radius to half the diagonal. With
 * first set, a vertex becomes both corners and an added box replaces the whole record.
 */
#include "numerix/cbox.h"

#include <algorithm>

namespace {

void growMin(E3::Vector& a, const E3::Vector& b) {
  a.x = std::min(a.x, b.x); a.y = std::min(a.y, b.y); a.z = std::min(a.z, b.z);
}

void growMax(E3::Vector& a, const E3::Vector& b) {
  a.x = std::max(a.x, b.x); a.y = std::max(a.y, b.y); a.z = std::max(a.z, b.z);
}

}  // namespace

void AddVertexToBox(cBox& box, const E3::Vector& v, bool first) {
  if (first) {
    box.min = box.max = v;
    return;
  }
  growMin(box.min, v);
  growMax(box.max, v);
}

void AddBoxToBox(cBox& box, const cBox& add, bool first) {
  if (first) {
    box = add;
    return;
  }
  growMin(box.min, add.min);
  growMax(box.max, add.max);
}

void CalcRadius(cBox& box) { box.radius = (box.max - box.min).norma() / 2; }
