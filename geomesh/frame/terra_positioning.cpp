#include "geomesh/frame/terra_positioning.h"

#include <cmath>

namespace {

const PositioningDef kPositioning[] = {
    {"BYNORMAL", TP_BYNORMAL}, {"ONLYHEIGTH", TP_ONLYHEIGTH}, {"BY_XZ", TP_BY_XZ},
    {"NO", TP_NO},             {nullptr, TP_NO},
};

// ASCII letters only: the names are plain words, and matching must not follow the locale.
bool equalNoCase(const char* a, const char* b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (;; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
    if (*a == 0) return true;
  }
}

// The point of the plane through the origin with normal n straight above or below a (along
// the vertical), not normalised; zero when a is vertical or the plane is.
E3::Vector projectVertically(const E3::Vector& a, const E3::Vector& n) {
  const E3::Vector d(0, -1, 0);
  const float length = a.norma();
  const float nd = n * d;
  if (length < 1e-9f || (a ^ d).norma() / length < 1e-9f || std::fabs(nd) < 1e-9f) return E3::Vector();
  return a - d * ((n * a) / nd);
}

}  // namespace

const PositioningDef* GetPositioningList() { return kPositioning; }

TYPE_POSITINING GetPositioningType(const char* name) {
  if (name == nullptr) return TP_NO;
  for (const PositioningDef* d = kPositioning; d->name != nullptr; ++d)
    if (equalNoCase(d->name, name)) return d->type;
  return TP_NO;
}

void lTerraPositioning(TYPE_POSITINING mode, cPosition& position, const E3::Vector& normal, float height,
                       const Box&) {
  cPosition work = position;
  cPosition frame;  // upright with the position's heading, on the ground's zero level
  frame.rotY(static_cast<float>(position.z.polarZX()));
  frame.p = E3::Vector(position.p.x, 0, position.p.z);
  switch (mode) {
    case TP_BYNORMAL: {
      work = frame;
      work.p.y = height;
      const E3::Vector up(0, 1, 0);
      const E3::Vector axis = up ^ normal;
      // A normal longer than a unit would take acos past 1 (NaN axes): clamp the cosine. NaN
      // normals give a NaN axis, which fails the test below and leaves the frame upright.
      float cosine = up * normal;
      if (cosine > 1) cosine = 1;
      if (cosine < -1) cosine = -1;
      const float angle = std::acos(cosine);
      if (axis.length2() >= 1e-6f) {
        work.x = work.x.rotXYZ(axis, angle);
        work.y = work.y.rotXYZ(axis, angle);
        work.z = work.z.rotXYZ(axis, angle);
      }
      break;
    }
    case TP_ONLYHEIGTH:
      work = frame;
      work.p.y = height;
      break;
    case TP_BY_XZ:
      work = frame;
      work.p.y = height;
      work.x = projectVertically(work.x, normal);
      work.z = projectVertically(work.z, normal);
      break;
    case TP_ADD_HEIGHT:
      work.p.y += height;
      break;
    default:  // TP_NO and every value outside the list
      break;
  }
  position = work;
}
