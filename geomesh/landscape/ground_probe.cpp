#include "geomesh/landscape/ground_probe.h"

#include <cmath>

#include "geomesh/frame/grid.h"
#include "geomesh/landscape/ground_walk.h"
#include "geomesh/landscape/surface_file.h"
#include "geomesh/landscape/surface_impl.h"
#include "geomesh/landscape/surface_verify.h"

namespace landscape {
std::atomic<uint64_t> gTerrainGeneration{1};

void BumpTerrainGeneration() { gTerrainGeneration.fetch_add(1, std::memory_order_acq_rel); }

GroundProbe::GroundProbe(lSurface* surface) {
  if (surface == nullptr) return;
  file_ = surface->getSurfaceFile();
  if (file_ == nullptr) return;
  if (auto* impl = dynamic_cast<lSurfaceImpl*>(surface)) verdicts_ = impl->verdicts();
  surface->getSquaresBound(min_, max_);
}

const Square* GroundProbe::level0(intpoint square) const {
  if (file_ == nullptr) return nullptr;
  const misc::ptr<Square>* entry = file_->getSquareRef(square, 0);
  if (entry == nullptr || entry->isNull()) return nullptr;
  if (verdicts_.cells == nullptr) return entry->get();
  const ptrdiff_t i = entry - verdicts_.table;
  if (i < 0 || i >= verdicts_.count) return nullptr;
  std::atomic<uint8_t>& cell = verdicts_.cells[i];
  uint8_t v = cell.load(std::memory_order_acquire);
  if (v == SquareVerdicts::kUnknown) {
    SurfaceFault fault;
    v = VerifySquareEntry(verdicts_.data, verdicts_.size, *entry, fault) ? SquareVerdicts::kSound
                                                                          : SquareVerdicts::kDamaged;
    cell.store(v, std::memory_order_release);  // every thread reaches the same verdict
  }
  return v == SquareVerdicts::kSound ? entry->get() : nullptr;
}

void GroundProbe::sample(float x, float z, GroundSample& out, uint32_t hint) const {
  out = GroundSample();
  if (!std::isfinite(x) || !std::isfinite(z)) return;
  E3::Vector c;
  out.square = GetAbsoluteSquare(x, z, &c);
  out.local = E3::Vector(x - c.x, 0, z - c.z);
  out.record = level0(out.square);
  if (out.record == nullptr) return;
  const SquareMesh m = out.record->view();
  if (hint >= m.faceCount) hint = kNoTriangle;
  out.face = mesh::locate(m, hint, out.local.x, out.local.z);
  if (out.face == kNoTriangle) return;
  out.height = mesh::getHeight(m, out.face, out.local.x, out.local.z);
  out.type = static_cast<uint32_t>(out.record->getFaceSemanticType(static_cast<int>(out.face)));
}

}  // namespace landscape
