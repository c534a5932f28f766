/*
 * Implements the ground probe and the walk hints it hands out. The constructor takes the surface's
 * open file, its shared verdicts and its square bounds. level0 maps a square to its level-0 table
 * entry, checks that entry at most once per table cell, and builds the entry's hints on first
 * request. sample turns a world point into square, local point, triangle, height and type. It
 * starts the walk from the hints' grid cell when the caller's hint is out of range.
 */
#include "geomesh/landscape/ground_probe.h"

#include <algorithm>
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
  // Surfaces of other implementations leave verdicts_ empty, so level0 hands their entries out
  // unchecked.
  if (auto* impl = dynamic_cast<lSurfaceImpl*>(surface)) verdicts_ = impl->verdicts();
  surface->getSquaresBound(min_, max_);
}

SquareHints::SquareHints(const Square& record) {
  for (int p = 0; p < record.parts.count(); ++p)
    partTypes_.push_back(static_cast<uint32_t>(record.getPartSemanticType(p)));
  mesh_ = record.view();
  const SquareMesh& m = mesh_;
  // The grid side is sqrt(faceCount / 2), clamped to 1..128. For example, 20000 faces give 100 x
  // 100 cells, each 100 local units wide.
  int n = static_cast<int>(std::sqrt(static_cast<double>(m.faceCount) / 2));
  n = n < 1 ? 1 : (n > 128 ? 128 : n);
  n_ = n;
  cell_ = 10000.0f / static_cast<float>(n);
  inv_ = n / 10000.0;
  cells_.assign(static_cast<size_t>(n) * static_cast<size_t>(n), kNoTriangle);
  // Each triangle marks the cells whose centres it holds (the first triangle wins).
  for (uint32_t f = 0; f < m.faceCount; ++f) {
    const E3::Vector *a, *b, *c;
    if (!mesh::corners(m, f, a, b, c)) continue;
    const double lox = std::min({a->x, b->x, c->x}), hix = std::max({a->x, b->x, c->x});
    const double loz = std::min({a->z, b->z, c->z}), hiz = std::max({a->z, b->z, c->z});
    // first and last bound the cells whose centres, at -5000 + (i + 0.5) * cell_, lie within [lo,
    // hi]. For example, with n = 100 and lox = -4920: (80 * 0.01 - 0.5) = 0.3, which ceils to cell
    // 1 with its centre at -4850.
    auto first = [this](double v) {
      const double k = std::ceil((v + 5000) * inv_ - 0.5);
      return k < 0 ? 0 : (k > n_ ? n_ : static_cast<int>(k));
    };
    auto last = [this](double v) {
      const double k = std::floor((v + 5000) * inv_ - 0.5);
      return k < -1 ? -1 : (k > n_ - 1 ? n_ - 1 : static_cast<int>(k));
    };
    // A triangle with a non-finite corner marks no cell.
    if (!std::isfinite(lox) || !std::isfinite(hix) || !std::isfinite(loz) || !std::isfinite(hiz)) continue;
    for (int i = first(lox), i1 = last(hix); i <= i1; ++i) {
      const float x = static_cast<float>(-5000 + (i + 0.5) * cell_);
      for (int j = first(loz), j1 = last(hiz); j <= j1; ++j) {
        const float z = static_cast<float>(-5000 + (j + 0.5) * cell_);
        uint32_t& slot = cells_[static_cast<size_t>(i) * static_cast<size_t>(n) + static_cast<size_t>(j)];
        // A centre lying on an edge counts as held, and the lowest-numbered triangle keeps the
        // slot.
        if (slot == kNoTriangle && mesh::edge(*a, *b, x, z) >= 0 && mesh::edge(*b, *c, x, z) >= 0 &&
            mesh::edge(*c, *a, x, z) >= 0)
          slot = f;
      }
    }
  }
}

const Square* GroundProbe::level0(intpoint square, const SquareHints** hints) const {
  if (hints != nullptr) *hints = nullptr;
  if (file_ == nullptr) return nullptr;
  const misc::ptr<Square>* entry = file_->getSquareRef(square, 0);
  if (entry == nullptr || entry->isNull()) return nullptr;
  if (verdicts_.cells == nullptr) return entry->get();
  // The verdict slot is the entry's offset in the level-0 table; an entry outside that table is
  // refused.
  const ptrdiff_t i = entry - verdicts_.table;
  if (i < 0 || i >= verdicts_.count) return nullptr;
  std::atomic<uint8_t>& cell = verdicts_.cells[i];
  uint8_t v = cell.load(std::memory_order_acquire);
  // Racing threads may both verify an entry, but they store the same verdict.
  if (v == SquareVerdicts::kUnknown) {
    SurfaceFault fault;
    v = VerifySquareEntry(verdicts_.data, verdicts_.size, *entry, fault) ? SquareVerdicts::kSound
                                                                          : SquareVerdicts::kDamaged;
    cell.store(v, std::memory_order_release);  // every thread reaches the same verdict
  }
  if (v != SquareVerdicts::kSound) return nullptr;
  const Square* record = entry->get();
  if (hints != nullptr && verdicts_.hints != nullptr) {
    std::atomic<const SquareHints*>& slot = verdicts_.hints[i];
    const SquareHints* h = slot.load(std::memory_order_acquire);
    if (h == nullptr) {
      // Only one hints object is published per slot; a thread that loses the race deletes its own.
      auto* built = new SquareHints(*record);
      if (slot.compare_exchange_strong(h, built, std::memory_order_acq_rel)) {
        h = built;
      } else {
        delete built;  // another thread's came first; h holds it
      }
    }
    *hints = h;
  }
  return record;
}

void GroundProbe::sample(float x, float z, GroundSample& out, uint32_t hint) const {
  out = GroundSample();
  // Non-finite input leaves the default sample, with no record, no face and type 0.
  if (!std::isfinite(x) || !std::isfinite(z)) return;
  E3::Vector c;
  out.square = GetAbsoluteSquare(x, z, &c);
  out.local = E3::Vector(x - c.x, 0, z - c.z);
  const SquareHints* hints = nullptr;
  out.record = level0(out.square, &hints);
  if (out.record == nullptr) return;
  const SquareMesh m = hints != nullptr ? hints->mesh() : out.record->view();
  // An out-of-range hint, kNoTriangle included, is replaced by the grid cell's triangle. Without
  // hints it stays kNoTriangle, so locate starts from the square's start triangle.
  if (hint >= m.faceCount) hint = hints != nullptr ? hints->at(out.local.x, out.local.z) : kNoTriangle;
  out.face = mesh::locate(m, hint, out.local.x, out.local.z);
  if (out.face == kNoTriangle) return;
  out.height = mesh::getHeight(m, out.face, out.local.x, out.local.z);
  out.type = static_cast<uint32_t>(out.record->getFaceSemanticType(static_cast<int>(out.face)));
}

}  // namespace landscape
