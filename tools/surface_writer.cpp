/*
 * Writes a surface file incrementally into a memory-mapped image. start() places the header and
 * the per-level square tables. add() copies each square's materials once, then the square itself,
 * and points the cell's entry at the copy. finish() builds heights and closes the image. Calls go
 * start, then add any number of times, then finish. A writer destroyed while started_ is set
 * releases the image instead of closing it. A geometry hash narrows the squares AppendSquare
 * compares a new one with.
 */
#include "tools/surface_writer.h"

#include <cstring>

#include "geomesh/frame/grid.h"
#include "geomesh/landscape/square.h"
#include "geomesh/landscape/surface_file.h"
#include "misc/error.h"

namespace tool {

namespace {

// The whole reach of the file's 32-bit offsets, reserved as address space only: memory is taken
// as the image grows.
constexpr int kImageBytes = 0x7FFFF000;

uint64_t hashBytes(uint64_t h, const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;  // FNV-1a
  return h;
}

uint64_t geometryHash(const landscape::Square& s) {
  // FNV-1a's starting value. The counts go in first, so the same bytes with a different count give
  // a different hash.
  uint64_t h = 14695981039346656037ull;
  const int verts = s.verts.count(), faces = s.faces.count();
  h = hashBytes(h, &verts, sizeof verts);
  h = hashBytes(h, &faces, sizeof faces);
  if (verts > 0) h = hashBytes(h, s.verts.data(), size_t(verts) * sizeof(E3::Vector));
  if (faces > 0) h = hashBytes(h, s.faces.data(), size_t(faces) * sizeof(li3V));
  return h;
}

}  // namespace

SurfaceWriter::SurfaceWriter() : image_(8) {}

SurfaceWriter::~SurfaceWriter() {
  // Unfinished: nothing may reach the file.
  if (started_) image_.Release();
}

void SurfaceWriter::start(const std::string& path, intpoint first, int squaresX, int squaresZ,
                          int levelCount) {
  if (squaresX <= 0 || squaresZ <= 0 || levelCount <= 0)
    throw misc::error("a surface needs at least one square and one level");
  image_.Create(path.empty() ? nullptr : path.c_str(), kImageBytes);
  // Set right after Create, so if an allocation below throws, the destructor still releases the
  // image.
  started_ = true;
  header_ = new (image_) landscape::lSurfaceFile();
  header_->minX = first.x, header_->maxX = first.x + squaresX;
  header_->minZ = first.y, header_->maxZ = first.y + squaresZ;
  header_->levels.allocate(levelCount, image_);
  header_->offsideSquares.allocate(2, image_);
  for (int i = 0; i < levelCount; ++i) {
    landscape::lSurfaceFile::Level& l = header_->levels[i];
    l.index = i;
    l.scale = GetLevelSize(i);
    // Each level's bounds are the square bounds shifted down by its scale, with the upper bound
    // rounded up: squares 0 to 10 at scale 2 give min 0 and max ((10 - 1) >> 2) + 1 = 3.
    l.min = intpoint(header_->minX >> l.scale, header_->minZ >> l.scale);
    l.max = intpoint(((header_->maxX - 1) >> l.scale) + 1, ((header_->maxZ - 1) >> l.scale) + 1);
    l.squares.allocate((l.max.x - l.min.x) * (l.max.y - l.min.y), image_);
  }
}

void SurfaceWriter::add(intpoint cell, int level, landscape::Square& square) {
  misc::ptr<landscape::Square>* entry = header_->getSquareRef(cell, level);
  if (entry == nullptr)
    throw misc::error("square (%d, %d) of level %d lies outside the map", cell.x, cell.y, level);
  // Every material once in the image, before any square refers to it.
  for (int p = 0; p < square.parts.count(); ++p) {
    material::Material* m = square.parts[p].material.get();
    // materials_ maps each source material to its image copy; null materials and ones already
    // copied are skipped.
    if (m == nullptr || materials_.count(m) != 0) continue;
    auto* copy = new (image_) material::Material();
    copy->CopyFrom(*m, image_);
    materials_.emplace(m, copy);
  }
  // Only earlier squares with the same geometry hash are handed to AppendSquare as candidates for
  // sharing.
  std::list<landscape::Square*>& same = byHash_[geometryHash(square)];
  const size_t before = same.size();
  std::string log;
  landscape::Square* copy = header_->AppendSquare(&square, same, materials_, image_, log);
  if (copy == nullptr) {
    // The log's trailing newline is dropped so it reads as one line in the error.
    if (!log.empty() && log.back() == '\n') log.pop_back();
    throw misc::error("square (%d, %d) of level %d: %s", cell.x, cell.y, level, log.c_str());
  }
  // A candidate list that did not grow is counted as a shared square.
  if (same.size() == before) ++shared_;
  ++squares_;
  *entry = copy;
}

void SurfaceWriter::finish() {
  // Heights are built after every square is in the image and before it is closed.
  header_->BuildHeigths(landscape::lSurfaceFile::kUpdateMaxScale, image_);
  // Saved before Close because bytes() reports written_ once started_ is false.
  written_ = image_.getUsed();
  try {
    image_.Close();
  } catch (...) {
    // On a failed Close the image is released and started_ cleared, so the destructor does not
    // release it a second time.
    image_.Release();
    started_ = false;
    throw;
  }
  // An image without a name stays in memory after Close: give it back.
  image_.Release();
  started_ = false;
}

}  // namespace tool
