/*
 * Reports the first structural fault of a previous-generation file. The area check covers the
 * header's version, bounds, two standard tables and two template sections. The full verifiers then
 * run CheckSquareRecord on each record those sections name and stop at the first failure. Each
 * failure fills the fault with a message and the file offset of the field at fault.
 */
#include "geomesh/landscape_old/land_verify.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace landscape_old {
namespace {

// Returns false so that callers can write return fail(...).
bool fail(RecordFault& fault, uint64_t offset, std::string what) {
  fault.offset = offset;
  fault.what = std::move(what);
  return false;
}

// Keeping bounds inside int16 means maxX - minX is at most 65535, so the int32 subtraction and the
// uint64 product of two spans cannot overflow.
bool cellBound(int32_t v) {
  return v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max();
}

// Whether a table of `entries` uint32 values at file offset `at` lies inside the file.
bool tableFits(uint64_t at, uint64_t entries, uint64_t size) {
  // An empty table fits at any offset. Dividing the remaining space avoids computing at + 4 *
  // entries: with size 100 and at 92, 2 entries fit and 3 do not.
  return entries == 0 || (at % 4 == 0 && at <= size && entries <= (size - at) / 4);
}

// The section must already have passed CheckSection; its record offsets count from the section's
// own address at.
bool sectionRecords(const uint8_t* data, size_t size, uint64_t at, RecordFault& fault) {
  const auto* s = reinterpret_cast<const LandscapeSquareSection*>(data + at);
  for (uint32_t i = 0; i < s->count; ++i) {
    const uint32_t off = s->offsets()[i];
    if (off != 0 && !CheckSquareRecord(data, size, at + off, fault)) return false;
  }
  return true;
}

}  // namespace

bool CheckAreaHeader(const void* data, size_t size, RecordFault& fault) {
  if (data == nullptr || size < sizeof(LandAreaFileHeader)) return fail(fault, 0, "area header outside the file");
  const auto* h = static_cast<const LandAreaFileHeader*>(data);
  if (h->version != LandAreaFileHeader::kVersion) return fail(fault, 0, "Unsupported version");
  // Equal minimum and maximum are allowed and give empty tables.
  if (!cellBound(h->minX) || !cellBound(h->maxX) || !cellBound(h->minZ) || !cellBound(h->maxZ) ||
      h->minX > h->maxX || h->minZ > h->maxZ) {
    char text[96];
    std::snprintf(text, sizeof text, "area bounds [%d, %d) x [%d, %d) refused", h->minX, h->maxX, h->minZ, h->maxZ);
    return fail(fault, offsetof(LandAreaFileHeader, minX), text);
  }
  // For bounds [0, 2) x [0, 3) this gives 6 squares; the regions span 0..1 on each axis, so 1
  // region.
  const uint64_t squares = uint64_t(h->maxX - h->minX) * uint64_t(h->maxZ - h->minZ);
  const uint64_t regions =
      uint64_t(h->regionMaxX() - h->regionMinX()) * uint64_t(h->regionMaxZ() - h->regionMinZ());
  if (!tableFits(h->squareStandardOffset, squares, size))
    return fail(fault, offsetof(LandAreaFileHeader, squareStandardOffset), "square standard table outside the file");
  if (!tableFits(h->regionStandardOffset, regions, size))
    return fail(fault, offsetof(LandAreaFileHeader, regionStandardOffset), "region standard table outside the file");
  if (!CheckSection(data, size, h->squareTemplateOffset, fault)) {
    // The prefix names which section failed, while the offset set by CheckSection is kept.
    fault.what = "square template section: " + fault.what;
    return false;
  }
  if (!CheckSection(data, size, h->regionTemplateOffset, fault)) {
    fault.what = "region template section: " + fault.what;
    return false;
  }
  return true;
}

bool VerifyLandAreaFile(const void* data, size_t size, RecordFault& fault) {
  if (!CheckAreaHeader(data, size, fault)) return false;
  const auto* h = static_cast<const LandAreaFileHeader*>(data);
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Square templates are checked before region templates, and && stops at the first failing
  // record.
  return sectionRecords(bytes, size, h->squareTemplateOffset, fault) &&
         sectionRecords(bytes, size, h->regionTemplateOffset, fault);
}

bool VerifyLandSquareFile(const void* data, size_t size, RecordFault& fault) {
  int32_t version = 0;
  if (data == nullptr || size < 4) return fail(fault, 0, "unsupported version of land file");
  // Copying the bytes reads the version whatever the alignment of data.
  std::memcpy(&version, data, 4);
  if (version != LandAreaFileHeader::kVersion) return fail(fault, 0, "unsupported version of land file");
  if (!CheckSection(data, size, 4, fault)) return false;
  return sectionRecords(static_cast<const uint8_t*>(data), size, 4, fault);
}

}  // namespace landscape_old
