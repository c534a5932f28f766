/*
 * Checks a scene image before any accessor follows its offsets, and reports the first fault into a
 * SceneFault. Verifier::run reads the header count and checks each square offset in file order,
 * packing each offset with its index. After sorting, it visits each distinct square record once
 * through square(), which checks the record's groups and sums their placements. That sum,
 * multiplied by the number of header offsets that name the record, goes into a running total that
 * must stay within budget_. Every check returns through fail(), so the pass ends at the first
 * fault.
 */
#include "geomesh/scene/scene_verify.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "geomesh/scene/scene_records.h"

namespace {

using scene_detail::load32;
using Group = SceneFileHeader::Group;
using Square = SceneFileHeader::Square;

constexpr const char* kHeader = "SceneFileHeader";
constexpr const char* kSquare = "SceneFileHeader::Square";
constexpr const char* kGroup = "SceneFileHeader::Group";

class Verifier {
 public:
  // budget_ is the file size divided by 48, the most placements the bytes could hold; a 4800-byte
  // file gives 100.
  Verifier(const uint8_t* base, uint64_t size, SceneFault& fault)
      : base_(base), size_(size), budget_(size / sizeof(cPosition)), fault_(fault) {}

  bool run() {
    // Record offsets are checked for alignment relative to the base only, so this check makes
    // those records aligned in memory as well.
    if (reinterpret_cast<uintptr_t>(base_) % alignof(SceneFileHeader) != 0)
      return fail(kHeader, 0, "the image is not aligned to 4 bytes");
    if (size_ < sizeof(SceneFileHeader))
      return fail(kHeader, 0, "the header needs 8 bytes, the file has %llu", ull(size_));
    const int32_t count = load32(base_ + 4);
    // Dividing the bytes after the header by 4 avoids multiplying count; a 20-byte file allows at
    // most 3 offsets.
    if (count < 0 || static_cast<uint64_t>(count) > (size_ - sizeof(SceneFileHeader)) / 4)
      return fail(kHeader, 4, "%d square offsets do not fit the file", count);
    // Each offset in file order first; then each distinct square record once, in the order of
    // the file's offsets sorted (offset, index), counting its placements for every offset to it.
    std::vector<uint64_t> refs(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      const uint64_t field = fieldOf(i);
      const int32_t offset = load32(base_ + field);
      if (!fits(offset, sizeof(Square)))
        return fail(kSquare, field, "square %d: offset %d lies outside the file", i, offset);
      if (offset % alignof(Square) != 0)
        return fail(kSquare, field, "square %d: offset %d is not aligned to 4 bytes", i, offset);
      // The offset goes in the high 32 bits and the index in the low, so sorting orders by offset
      // and then by index; offset 64 from index 3 packs as 64 << 32 | 3.
      refs[static_cast<size_t>(i)] = static_cast<uint64_t>(offset) << 32 | static_cast<uint32_t>(i);
    }
    std::sort(refs.begin(), refs.end());
    uint64_t total = 0;  // placements reached through every offset
    // Each pass takes the run [r, end) of equal offsets and checks the record once, named by the
    // run's lowest index.
    for (size_t r = 0; r < refs.size();) {
      const uint32_t offset = static_cast<uint32_t>(refs[r] >> 32);
      const int32_t first = static_cast<int32_t>(refs[r] & 0xFFFFFFFFu);
      size_t end = r + 1;
      while (end < refs.size() && refs[end] >> 32 == offset) ++end;
      uint64_t placements = 0;
      if (!square(first, offset, placements)) return false;
      const uint64_t refsToIt = end - r;
      // Dividing instead of multiplying keeps the product from overflowing: with budget 100, total
      // 0 and 10 placements, 11 offsets give 11 > 10 and the file is refused.
      if (placements != 0 && refsToIt > (budget_ - total) / placements)
        return fail(kHeader, fieldOf(first),
                    "square %d: the placements reached through the squares exceed the %llu the file can hold",
                    first, ull(budget_));
      total += placements * refsToIt;  // stays within budget_
      r = end;
    }
    return true;
  }

 private:
  static unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

  bool fail(const char* record, uint64_t offset, const char* format, ...) __attribute__((format(printf, 4, 5))) {
    char text[256];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts the message to 255 characters plus its terminator.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fault_.what = text;
    fault_.record = record;
    fault_.offset = offset;
    return false;
  }

  // A record of `bytes` at `offset` lies inside the file.
  bool fits(int64_t offset, uint64_t bytes) const {
    // bytes is compared with size_ first so that size_ - bytes cannot wrap.
    return offset >= 0 && bytes <= size_ && static_cast<uint64_t>(offset) <= size_ - bytes;
  }

  static uint64_t fieldOf(int32_t i) { return sizeof(SceneFileHeader) + 4 * static_cast<uint64_t>(i); }

  // The square record at `offset` (inside the file, aligned), first named by header offset i;
  // placements = what its groups hold together.
  bool square(int32_t i, uint32_t offset, uint64_t& placements) {
    const uint64_t at = static_cast<uint64_t>(offset);
    const int32_t groups = load32(base_ + at + 4);
    // run already placed an 8-byte square at at inside the file, so this subtraction cannot wrap.
    if (groups < 0 || static_cast<uint64_t>(groups) > (size_ - at - sizeof(Square)) / 4)
      return fail(kSquare, at + 4, "square %d: %d group offsets do not fit the file", i, groups);
    placements = 0;
    for (int32_t j = 0; j < groups; ++j) {
      const uint64_t groupField = at + sizeof(Square) + 4 * static_cast<uint64_t>(j);
      // Group offsets are relative to the square record; adding in 64 bits lets fits reject a
      // negative or far offset instead of wrapping it.
      const int64_t g = static_cast<int64_t>(offset) + load32(base_ + groupField);
      if (!fits(g, sizeof(Group)))
        return fail(kGroup, groupField, "square %d, group %d: file offset %lld lies outside the file", i, j,
                    static_cast<long long>(g));
      if (g % alignof(Group) != 0)
        return fail(kGroup, groupField, "square %d, group %d: file offset %lld is not aligned to 4 bytes", i, j,
                    static_cast<long long>(g));
      const uint64_t gat = static_cast<uint64_t>(g);
      // The search for a terminator stays within the 32-byte name field.
      if (std::memchr(base_ + gat, 0, sizeof(Group::name)) == nullptr)
        return fail(kGroup, gat, "square %d, group %d: the type name is not terminated within 32 bytes", i, j);
      const int32_t objects = load32(base_ + gat + offsetof(Group, objectCount));
      if (objects < 0 || static_cast<uint64_t>(objects) > (size_ - gat - sizeof(Group)) / sizeof(cPosition))
        return fail(kGroup, gat + offsetof(Group, objectCount),
                    "square %d, group %d: %d placements do not fit the file", i, j, objects);
      placements += static_cast<uint64_t>(objects);
      // Checking after each group stops early on a square whose own groups pass the budget, and
      // keeps placements within budget_ for the product check in run.
      if (placements > budget_)
        return fail(kSquare, groupField,
                    "square %d: the placements reached through its groups exceed the %llu the file can hold", i,
                    ull(budget_));
    }
    return true;
  }

  const uint8_t* base_;
  uint64_t size_;
  uint64_t budget_;  // placements the whole file could hold
  SceneFault& fault_;
};

}  // namespace

bool VerifySceneFile(const void* data, size_t size, SceneFault& fault) {
  // A null image is treated as empty, so the header size check refuses it.
  if (data == nullptr) size = 0;
  return Verifier(static_cast<const uint8_t*>(data), size, fault).run();
}
