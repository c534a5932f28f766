// The structural check of road network source files: every extent a record declares lies inside
// the file, computed in 64 bits, before anything follows it. Records reached through several
// offsets are checked once; face arrays are scanned once per extent, and arrays shared with
// other extents may be scanned only as far as the file's size, so the check stays linear in the
// file's size.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "geomesh/roads/roadnetwork_file.h"

namespace {

using Road = RoadsSection::Road;
using Strip = RoadsSection::Road::RoadStripe;
using CenterLine = RoadsSection::Road::RoadCenterLine;
using Crossroad = CrossroadsSection::Crossroad;
using Square = SqrLinksSection::Square;
using Object = SceneSection::Object;

// Copies the four bytes with memcpy, so an offset taken from the file may point at any byte,
// aligned or not.
int32_t load32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Walks the file from the header down, checking each record's counts and extents before anything
// reads through them. Its sets hold the offsets already visited, and faces_ remembers the result
// for each face extent already scanned.
class Checker {
 public:
  Checker(const uint8_t* base, uint64_t size, RoadnetworkFault* fault)
      : base_(base), size_(base != nullptr ? size : 0), fault_(fault) {}

  bool run() {
    // The header must fit before section() reads the section offsets stored at header positions 8,
    // 12, 16 and 20.
    if (size_ < sizeof(RoadNetFileHeader))
      return fail("RoadNetFileHeader", 0, "the header needs 152 bytes, the file has %llu", ull(size_));
    int32_t count = 0;
    uint64_t at = 0;
    // After the section's 4-byte count come 4-byte record offsets. With the count at 200 and three
    // roads, the offsets sit at 204, 208 and 212.
    if (!section(8, "RoadsSection", 4, count, at)) return false;
    for (int32_t i = 0; i < count; ++i)
      if (!road(at + 4 + 4 * static_cast<uint64_t>(i), i)) return false;
    if (!section(12, "CrossroadsSection", 4, count, at)) return false;
    for (int32_t i = 0; i < count; ++i) {
      const uint64_t field = at + 4 + 4 * static_cast<uint64_t>(i);
      const int32_t offset = load32(base_ + field);
      // A junction has no arrays of its own, so only its fixed record has to fit. A zero offset
      // means an empty slot.
      if (offset != 0 && !fits(offset, sizeof(Crossroad)))
        return fail("Crossroad", field, "junction %d: offset %d leaves no room for its record", i, offset);
    }
    if (!section(16, "SqrLinksSection", 4, count, at)) return false;
    for (int32_t i = 0; i < count; ++i)
      if (!square(at + 4 + 4 * static_cast<uint64_t>(i), i)) return false;
    // The scene section holds its objects inline, so checking the array's extent is all that is
    // done here.
    return section(20, "SceneSection", sizeof(Object), count, at);
  }

 private:
  static unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

  // Always returns false, so a caller can end with return fail(...). vsnprintf cuts the message to
  // 255 characters.
  bool fail(const char* record, uint64_t offset, const char* format, ...) __attribute__((format(printf, 4, 5))) {
    if (fault_ == nullptr) return false;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fault_->record = record;
    fault_->what = text;
    fault_->offset = offset;
    return false;
  }

  // [offset, offset + bytes) lies inside the file, offset any 64-bit value.
  bool fits(int64_t offset, uint64_t bytes) const {
    // Checks offset <= size_ before subtracting and compares bytes with the room that is left, so
    // no sum can wrap. With size 100, offset 96 and 8 bytes, 8 > 4 and the check fails.
    return offset >= 0 && static_cast<uint64_t>(offset) <= size_ && bytes <= size_ - static_cast<uint64_t>(offset);
  }
  // count elements of elementBytes each from offset; a negative count never fits.
  bool fitsArray(int64_t offset, int64_t count, uint64_t elementBytes) const {
    // Divides the room by the element size instead of multiplying the count, so a large count
    // cannot overflow. With 30 bytes left and 12-byte elements, at most 2 fit. fits(offset, 0)
    // turns away a negative offset or one past the end.
    if (count < 0 || !fits(offset, 0)) return false;
    return static_cast<uint64_t>(count) <= (size_ - static_cast<uint64_t>(offset)) / elementBytes;
  }

  // The section whose offset is in the header at `field`: its count and the count's offset.
  bool section(uint64_t field, const char* name, uint64_t elementBytes, int32_t& count, uint64_t& at) {
    const int32_t offset = load32(base_ + field);
    // The 4-byte count must lie inside the file before it is loaded from base_ + at.
    if (!fits(offset, 4)) return fail(name, field, "the section's offset %d leaves no room for its count", offset);
    at = static_cast<uint64_t>(offset);
    count = load32(base_ + at);
    if (!fitsArray(static_cast<int64_t>(at) + 4, count, elementBytes))
      return fail(name, at, "%d entries of %llu bytes do not fit the file", count, ull(elementBytes));
    return true;
  }

  bool road(uint64_t field, int index) {
    const int32_t offset = load32(base_ + field);
    // An insert that fails means this road was already checked through another slot, so a repeated
    // offset costs nothing.
    if (offset == 0 || !roads_.insert(offset).second) return true;
    if (!fits(offset, sizeof(Road)))
      return fail("Road", field, "road %d: offset %d leaves no room for its head", index, offset);
    const Road* r = reinterpret_cast<const Road*>(base_ + offset);
    // Widened to 64 bits before any arithmetic.
    const int64_t segments = r->segmentCount, strips = r->stripCount, lines = r->centerLineCount;
    const int64_t arrays = static_cast<int64_t>(offset) + static_cast<int64_t>(sizeof(Road));
    if (segments < 0 || strips < 0 || lines < 0)
      return fail("Road", static_cast<uint64_t>(offset), "road %d: negative counts (%lld segments, %lld strips, "
                  "%lld centre lines)", index, static_cast<long long>(segments), static_cast<long long>(strips),
                  static_cast<long long>(lines));
    // In 64 bits: 64 * 2^31 + 4 * 2^32 cannot overflow.
    if (!fits(arrays, static_cast<uint64_t>(segments) * 64 + static_cast<uint64_t>(strips + lines) * 4))
      return fail("Road", static_cast<uint64_t>(offset), "road %d: %lld segments, %lld strip and %lld centre-line "
                  "offsets do not fit the file", index, static_cast<long long>(segments),
                  static_cast<long long>(strips), static_cast<long long>(lines));
    // After the road head come the 64-byte segments, then the strip offsets, then the centre-line
    // offsets. With two segments, the strip offsets start 128 bytes past the head.
    const uint64_t stripAt = static_cast<uint64_t>(arrays) + static_cast<uint64_t>(segments) * 64;
    for (int64_t k = 0; k < strips; ++k)
      if (!strip(stripAt + 4 * static_cast<uint64_t>(k))) return false;
    const uint64_t lineAt = stripAt + static_cast<uint64_t>(strips) * 4;
    for (int64_t k = 0; k < lines; ++k)
      if (!centerLine(lineAt + 4 * static_cast<uint64_t>(k))) return false;
    return true;
  }

  // The strip whose offset is at `field` (0: none).
  bool strip(uint64_t field) {
    const int32_t offset = load32(base_ + field);
    // Roads and squares can both list the same strip, and strips_ makes the second visit return at
    // once.
    if (offset == 0 || !strips_.insert(offset).second) return true;
    if (!fits(offset, sizeof(Strip)))
      return fail("Strip", field, "offset %d leaves no room for a strip head", offset);
    const Strip* s = reinterpret_cast<const Strip*>(base_ + offset);
    // A strip's array offsets count from its own head. Adding them in int64 makes a negative sum
    // fail inside fits() instead of wrapping.
    const int32_t vertices = s->vertexCount, faces = s->faceCount;
    const uint64_t head = static_cast<uint64_t>(offset);
    if (vertices < 0 || faces < 0)
      return fail("Strip", head + 8, "%d vertices and %d faces", vertices, faces);
    if (vertices > 0 && !fitsArray(int64_t{offset} + s->verticesOffset, vertices, 12))
      return fail("Strip", head + 56, "%d vertices at %d from the strip do not fit the file", vertices,
                  s->verticesOffset.get());
    if (vertices > 0 && !fitsArray(int64_t{offset} + s->tverticesOffset, vertices, 8))
      return fail("Strip", head + 60, "%d texture coordinates at %d from the strip do not fit the file", vertices,
                  s->tverticesOffset.get());
    // With no faces, there are no indices to scan, so the vertex arrays alone decide.
    if (faces == 0) return true;
    const int64_t facesAt = int64_t{offset} + s->facesOffset;
    if (!fitsArray(facesAt, faces, 6))
      return fail("Strip", head + 68, "%d faces at %d from the strip do not fit the file", faces,
                  s->facesOffset.get());
    // Every face index must lie below the vertex count. A negative index comes back as kNegative,
    // which is at least any int32 count, so it fails and is printed as -1.
    const int highest = highestIndex(static_cast<uint64_t>(facesAt), faces);
    if (highest < 0)
      return fail("Strip", head + 68, "faces shared between strips reach beyond the file's size");
    if (highest >= vertices)
      return fail("Strip", head + 68, "a face refers to vertex %d of %d",
                  highest == kNegative ? -1 : highest, vertices);
    return true;
  }

  static constexpr int kNegative = 0x7FFFFFFF;  // a negative index: never below a vertex count

  // The highest vertex index of count faces at `at` (kNegative when one is negative); -1 when
  // the scan would pass the budget of face bytes.
  int highestIndex(uint64_t at, int32_t count) {
    // Packs the extent's offset and face count into one key, so the same extent reached from
    // several strips is scanned once.
    const uint64_t key = at << 32 | static_cast<uint32_t>(count);
    const auto known = faces_.find(key);
    if (known != faces_.end()) return known->second;
    // The budget starts at the file's size, and each newly scanned extent uses up its bytes. In a
    // 1000-byte file, two distinct extents of 100 faces (600 bytes each) leave only 400 bytes
    // after the first, so the second returns -1.
    const uint64_t bytes = static_cast<uint64_t>(count) * 6;
    if (bytes > faceBudget_) return -1;
    faceBudget_ -= bytes;
    int highest = 0;
    // Reads each 16-bit index, three per face, in steps of 2 bytes over count * 6 bytes.
    for (uint64_t k = 0; k < bytes; k += 2) {
      int16_t v;
      std::memcpy(&v, base_ + at + k, 2);
      const int index = v < 0 ? kNegative : v;
      if (index > highest) highest = index;
    }
    // The result is cached, kNegative included, so a repeat lookup is served without touching the
    // budget.
    faces_.emplace(key, highest);
    return highest;
  }

  bool centerLine(uint64_t field) {
    const int32_t offset = load32(base_ + field);
    if (offset == 0 || !lines_.insert(offset).second) return true;
    if (!fits(offset, sizeof(CenterLine)))
      return fail("CenterLine", field, "offset %d leaves no room for a centre-line head", offset);
    const CenterLine* c = reinterpret_cast<const CenterLine*>(base_ + offset);
    const int32_t vertices = c->vertexCount;
    if (vertices < 0) return fail("CenterLine", static_cast<uint64_t>(offset), "%d vertices", vertices);
    // Centre-line vertices are 12 bytes each, counted from the line's head like a strip's arrays.
    if (vertices > 0 && !fitsArray(int64_t{offset} + c->verticesOffset, vertices, 12))
      return fail("CenterLine", static_cast<uint64_t>(offset) + 48,
                  "%d vertices at %d from the centre line do not fit the file", vertices, c->verticesOffset.get());
    return true;
  }

  bool square(uint64_t field, int index) {
    const int32_t offset = load32(base_ + field);
    if (offset == 0 || !squares_.insert(offset).second) return true;
    if (!fits(offset, sizeof(Square)))
      return fail("Square", field, "square %d: offset %d leaves no room for its head", index, offset);
    const Square* s = reinterpret_cast<const Square*>(base_ + offset);
    // The head is followed by the road, junction and strip entries, 4 bytes each. They are summed
    // in 64 bits from the unsigned counts.
    const uint64_t entries = uint64_t{s->roadCount} + s->crossroadCount + s->stripCount;
    if (!fits(int64_t{offset} + static_cast<int64_t>(sizeof(Square)), entries * 4))
      return fail("Square", static_cast<uint64_t>(offset) + 4,
                  "square %d: %u road, %u junction and %u strip entries do not fit the file", index,
                  unsigned{s->roadCount}, unsigned{s->crossroadCount}, unsigned{s->stripCount});
    // Strip entries come after the road and junction entries. With 2 roads and 1 junction, they
    // start 12 bytes past the head.
    const uint64_t stripAt = static_cast<uint64_t>(offset) + sizeof(Square) +
                             4 * (uint64_t{s->roadCount} + s->crossroadCount);
    for (unsigned k = 0; k < s->stripCount; ++k)
      if (!strip(stripAt + 4 * uint64_t{k})) return false;
    return true;
  }

  const uint8_t* base_;
  uint64_t size_;
  RoadnetworkFault* fault_;
  // Members are set up in declaration order, and size_ is declared above, so the budget starts at
  // the file's size.
  uint64_t faceBudget_ = size_;
  std::unordered_set<int32_t> roads_, strips_, lines_, squares_;
  std::unordered_map<uint64_t, int> faces_;  // (offset, count) -> highest index
};

}  // namespace

// When the caller passes no fault, a local one takes the message. A null data pointer gives size
// 0, which fails the header check.
bool RoadnetworkFile::Verify(const void* data, size_t size, RoadnetworkFault* fault) {
  RoadnetworkFault ignored;
  return Checker(static_cast<const uint8_t*>(data), size, fault != nullptr ? fault : &ignored).run();
}
