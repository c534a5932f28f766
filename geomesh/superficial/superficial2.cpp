/*
 * Answers queries on an opened sup2 file and builds the square objects that go into one. getObject
 * and getSemanticSquare map a square to its cell with CellIn and give null outside the grid or for
 * an empty cell. IsSemantic and GetSemantics turn a world point into its square and a position
 * relative to the square's centre with squareOf. They then pick each matching record's semantic
 * square and answer through test: the square's point grid when the file has the table and the cell
 * has a grid, otherwise every item's triangles. DumpLevel and BuildSemanticBmp draw a level's grid
 * and the semantics over an area.
 */
#include "geomesh/superficial/superficial2.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "geomesh/frame/grid.h"
#include "geomesh/frame/semantic.h"
#include "geomesh/superficial/name_compare.h"
#include "geomesh/superficial/point_grid.h"
#include "geomesh/superficial/square_of.h"
#include "geomesh/superficial/triangle_test.h"

namespace superficial {

using detail::squareOf;


// Items are tried in order, and the first whose faces firstFace to firstFace + faceCount hold the
// point answers true; an empty square answers false.
bool lSemanticSquare::Test(float x, float z) const {
  for (const misc::ptr<geometry::GeometryItem>& p : items) {
    const geometry::GeometryItem* item = p.get();
    const geometry::GeometrySource* s = item != nullptr ? item->source.get() : nullptr;
    if (s != nullptr && PointInFaces(*s, item->firstFace, item->faceCount, x, z)) return true;
  }
  return false;
}

lSuperficial::lSuperficial() { std::memset(reserved, 0, sizeof reserved); }

// Delegates to the default constructor, so the reserved bytes are zeroed too; the image is aligned
// before each vector is allocated.
lSuperficial::lSuperficial(const lSuperficial& other, misc::mmf_write& w) : lSuperficial() {
  geometry::AlignImage(w);
  entries.allocate(other.entries.count(), w);
  for (int i = 0; i < entries.count(); ++i) entries[i] = other.entries[i];
  geometry::AlignImage(w);
  semantic.allocate(other.semantic.count(), w);
  for (int i = 0; i < semantic.count(); ++i) semantic[i] = other.semantic[i];
}

lSuperficialFile::lSuperficialFile()
    : magic{kMagic[0], kMagic[1], kMagic[2], kMagic[3]}, version(kVersion) {}

// Reads the magic at offset 0 and the version at 4 before the full Verify; on any mismatch the
// file is closed and null returned, otherwise the header is the mapping's first byte.
lSuperficialFile* lSuperficialFile::Open(const char* path, misc::mmf& file) {
  if (!file.Open(path, true)) return nullptr;
  char* first = nullptr;
  file.get(0, first, "superficial file signature");
  int32_t* version = nullptr;
  file.get(4, version, "superficial file version");
  if (std::memcmp(first, kMagic, sizeof kMagic) != 0 || *version != kVersion ||
      !Verify(file.getData(), file.getSize())) {
    file.Close();
    return nullptr;
  }
  return reinterpret_cast<lSuperficialFile*>(file.getData());
}

const lSuperficial* lSuperficialFile::getObject(int level, intpoint square) const {
  if (level < 0 || level >= levelRecords.count()) return nullptr;
  const LevelRecord& r = levelRecords[static_cast<size_t>(level)];
  const int64_t cell = r.cellOf(square);
  return cell < 0 ? nullptr : r.cells[static_cast<size_t>(cell)].get();
}

const lSemanticSquare* lSuperficialFile::getSemanticSquare(int r, intpoint square) const {
  if (r < 0 || r >= semantics.count()) return nullptr;
  const SemanticRecord& rec = semantics[static_cast<size_t>(r)];
  const int64_t cell = rec.cellOf(square);
  return cell < 0 ? nullptr : rec.cells[static_cast<size_t>(cell)].get();
}

// The table starts right after the last 48-byte SemanticRecord; only a matching "spgi" there
// counts as a table, and a file without semantic records has none.
const PointGridTable* lSuperficialFile::getPointGrids() const {
  if (semantics.count() <= 0) return nullptr;
  // Open has checked that a table whose signature is there is aligned and whole.
  const auto* after = reinterpret_cast<const char*>(semantics.data() + semantics.count());
  return std::memcmp(after, PointGridTable::kMagic, sizeof PointGridTable::magic) == 0
             ? reinterpret_cast<const PointGridTable*>(after)
             : nullptr;
}

// Grids are indexed [record][cell] without bounds checks, relying on Open's check of the file; a
// null grid falls back to the plain test.
bool lSuperficialFile::test(int r, int64_t cell, const lSemanticSquare& s, float x, float z) const {
  if (const PointGridTable* t = getPointGrids()) {
    if (const PointGrid* g = t->grids[static_cast<size_t>(r)][static_cast<size_t>(cell)].get())
      return g->Test(s, x, z);
  }
  return s.Test(x, z);
}

// The first record with a matching name and a non-null square at the point's cell decides, even if
// its answer is false; records whose cell is outside or empty are passed over.
bool lSuperficialFile::IsSemantic(const char* name, const E3::Vector& point) const {
  if (name == nullptr) return false;
  float x, z;
  const intpoint square = squareOf(point, x, z);
  for (int r = 0; r < semantics.count(); ++r) {
    const SemanticRecord& rec = semantics[static_cast<size_t>(r)];
    if (!SameName(rec.name, name)) continue;
    const int64_t cell = rec.cellOf(square);
    if (cell < 0) continue;
    if (const lSemanticSquare* s = rec.cells[static_cast<size_t>(cell)].get()) return test(r, cell, *s, x, z);
  }
  return false;
}

// Each record is tested once, and the loop stops once max names are found, so with max 1 only the
// first covering record is returned.
int lSuperficialFile::GetSemantics(const E3::Vector& point, char** names, int max) const {
  if (names == nullptr || max <= 0) return 0;
  float x, z;
  const intpoint square = squareOf(point, x, z);
  int count = 0;
  for (int r = 0; r < semantics.count() && count < max; ++r) {
    SemanticRecord& rec = semantics[static_cast<size_t>(r)];
    const int64_t cell = rec.cellOf(square);
    if (cell < 0) continue;
    const lSemanticSquare* s = rec.cells[static_cast<size_t>(cell)].get();
    if (s != nullptr && test(r, cell, *s, x, z)) names[count++] = rec.name;
  }
  return count;
}

std::string lSuperficialFile::DumpLevel(int level) const {
  if (level < 0 || level >= levelRecords.count()) return std::string();
  const LevelRecord& r = levelRecords[static_cast<size_t>(level)];
  std::string text;
  text.reserve(10000);
  char line[64];
  std::snprintf(line, sizeof line, "%d, %d - %d, %d\n", r.min.x, r.min.y, r.max.x, r.max.y);
  text += line;
  // Widened to 64 bits before subtracting; for min (0, 0) and max (2, 3) it prints 2 lines of 3
  // characters, cell i * 3 + j.
  const int64_t rows = int64_t{r.max.x} - r.min.x, columns = int64_t{r.max.y} - r.min.y;
  for (int64_t i = 0; i < rows; ++i) {
    for (int64_t j = 0; j < columns; ++j) text += r.cells[static_cast<size_t>(i * columns + j)].isNull() ? '.' : '*';
    text += '\n';
  }
  return text;
}

void lSuperficialFile::BuildSemanticBmp(Box& area, math::matrixMN<math::t_rgb<unsigned char>>& bitmap) const {
  const int rows = bitmap.rows(), columns = bitmap.columns();
  if (rows <= 0 || columns <= 0) return;
  // Rows run along x and columns along z: for an area 0 to 100 wide and 10 rows, dx = 10 and row 0
  // samples x = 5.
  const float dx = (area.max.x - area.min.x) / static_cast<float>(rows);
  const float dz = (area.max.z - area.min.z) / static_cast<float>(columns);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const E3::Vector p(area.min.x + (static_cast<float>(r) + 0.5f) * dx, 0,
                         area.min.z + (static_cast<float>(c) + 0.5f) * dz);
      char* names[10];
      const int n = GetSemantics(p, names, 10);
      for (int k = 0; k < n; ++k) {
        // Zeroed and one byte longer than kNameSize, so a name using all its bytes is still
        // terminated for GetSemanticDecl.
        char name[kNameSize + 1] = {};
        std::memcpy(name, names[k], kNameSize);
        if (const SemanticDef* def = GetSemanticDecl(name)) {
          // Colour bytes from low to high fill the three channels in order; a later semantic with
          // a declaration overwrites an earlier one.
          bitmap(r, c) = math::t_rgb<unsigned char>{static_cast<unsigned char>(def->color & 0xFF),
                                                     static_cast<unsigned char>((def->color >> 8) & 0xFF),
                                                     static_cast<unsigned char>((def->color >> 16) & 0xFF)};
        }
      }
    }
    // One dot per row on stdout, flushed when all rows are done.
    std::fputc('.', stdout);
  }
  std::fflush(stdout);
}

}  // namespace superficial
