/*
 * Turns a list of named root-level streams into a complete compound file. plan sizes every region
 * in 512-byte sectors and places the regions back to back. writeFile builds the FAT, mini FAT,
 * DIFAT and directory in memory, then an Emitter sends the header, the tables and the stream bytes
 * to the sink in file order. Sector numbers are handed out to streams in directory order, and the
 * bytes are written in that same order, so each chain in the tables matches where its bytes land.
 * fileSize runs the same plan without writing anything.
 */
#include "corvane/storage/cfb_writer.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "corvane/storage/cfb_format.h"
#include "corvane/storage/cfb_name.h"

namespace cfb {

// Always succeeds; every write is appended in call order.
bool VectorSink::write(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + size);
  return true;
}

uint64_t StreamContent::size() const {
  uint64_t n = 0;
  for (const Piece& p : pieces) n += p.size;
  return n;
}

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kPerSector = kSector / 4;        // FAT entries in a sector
constexpr uint32_t kDifatPerSector = kPerSector - 1;  // the last word links to the next

uint64_t ceilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Where every region of the file goes, in sectors.
struct Layout {
  uint64_t miniSectors = 0, miniStream = 0, miniFat = 0, dir = 0, big = 0, fat = 0, difat = 0;
  uint64_t total = 0;
  uint32_t fatStart = 0, difatStart = 0, dirStart = 0, miniFatStart = 0, miniStreamStart = 0,
           bigStart = 0;
  // One header-sized block comes before sector 0, hence total + 1; for example, 14 sectors give
  // 7680 bytes.
  uint64_t fileSize() const { return (total + 1) * kSector; }
};

// Worked case for sizes {100, 5000}: 100 is under the cutoff and takes 2 mini sectors, while 5000
// takes 10 sectors. The 128-byte mini stream fills 1 sector, its mini FAT 1, and the root plus two
// entries fit 1 directory sector. That makes data 13, the loop settles at 1 FAT sector and no
// DIFAT, and total is 14.
Layout plan(const std::vector<uint64_t>& sizes) {
  Layout l;
  for (uint64_t s : sizes) {
    // Empty streams take no sectors; writeFile gives their entry the end-of-chain mark.
    if (s == 0) continue;
    if (s < kMiniStreamCutoff) {
      l.miniSectors += ceilDiv(s, kMiniSectorSize);
    } else {
      l.big += ceilDiv(s, kSector);
    }
  }
  // Mini sectors are packed end to end inside the mini stream, which is itself stored in ordinary
  // sectors.
  l.miniStream = ceilDiv(l.miniSectors * kMiniSectorSize, kSector);
  l.miniFat = ceilDiv(l.miniSectors, kPerSector);
  // The + 1 is the root entry.
  l.dir = ceilDiv(sizes.size() + 1, kSector / kDirEntrySize);
  const uint64_t data = l.dir + l.miniFat + l.miniStream + l.big;
  // The FAT covers its own sectors and the DIFAT's: grow both until they cover everything.
  for (;;) {
    // Each pass can only grow fat and difat, since more of them means more sectors to cover, so
    // the loop stops once a pass changes nothing.
    uint64_t total = data + l.fat + l.difat;
    uint64_t fat = ceilDiv(total, kPerSector);
    uint64_t difat = fat > kHeaderDifat ? ceilDiv(fat - kHeaderDifat, kDifatPerSector) : 0;
    if (fat == l.fat && difat == l.difat) break;
    l.fat = fat;
    l.difat = difat;
  }
  l.total = data + l.fat + l.difat;
  if (l.fileSize() > kMaxFileSize) return l;  // the caller refuses it; the starts stay unset
  uint32_t next = 0;
  // Hands out consecutive sector ranges in file order. This point is reached only under
  // kMaxFileSize, so every sector number fits in 32 bits.
  auto region = [&next](uint64_t count) {
    uint32_t start = next;
    next += static_cast<uint32_t>(count);
    return start;
  };
  l.fatStart = region(l.fat);
  l.difatStart = region(l.difat);
  l.dirStart = region(l.dir);
  l.miniFatStart = region(l.miniFat);
  l.miniStreamStart = region(l.miniStream);
  l.bigStart = region(l.big);
  return l;
}

// Links `count` entries from `start` into one chain of `table`.
void chain(std::vector<uint32_t>& table, uint32_t start, uint64_t count) {
  // A count of 0 writes nothing.
  for (uint64_t i = 0; i < count; ++i)
    table[start + i] = i + 1 < count ? static_cast<uint32_t>(start + i + 1) : kEndOfChain;
}

// A balanced search tree over sorted ids 1..n with a valid red-black colouring: every level but
// the deepest is full, so colouring the deepest level red (unless it is full too) keeps the
// number of black nodes equal on every path.
struct Tree {
  std::vector<uint32_t> left, right, depth;
  std::vector<uint8_t> color;
  uint32_t root = kNoStream;

  explicit Tree(uint32_t n) : left(n + 1, kNoStream), right(n + 1, kNoStream), depth(n + 1, 0), color(n + 1, kBlack) {
    root = build(1, n + 1, 0);
    uint32_t deepest = 0;
    for (uint32_t id = 1; id <= n; ++id) deepest = std::max(deepest, depth[id]);
    // Full means n = 2^(deepest+1) − 1. For n = 3, deepest is 1 and 4 == 4, so all stay black. For
    // n = 5, deepest is 2 and 6 != 8, so ids 1 and 4 turn red.
    const bool full = n > 0 && uint64_t{n} + 1 == uint64_t{1} << (deepest + 1);
    for (uint32_t id = 1; id <= n; ++id)
      if (!full && depth[id] == deepest && deepest > 0) color[id] = kRed;
  }
  // The middle of [lo, hi) becomes the subtree root, so an in-order walk yields ids in sorted
  // order. For n = 5, 3 is the root, 2 and 5 lie below it, and 1 and 4 sit at depth 2.
  uint32_t build(uint32_t lo, uint32_t hi, uint32_t d) {
    if (lo >= hi) return kNoStream;
    uint32_t mid = lo + (hi - lo) / 2;
    depth[mid] = d;
    left[mid] = build(lo, mid, d + 1);
    right[mid] = build(mid + 1, hi, d + 1);
    return mid;
  }
};

void putName(DirEntry& e, std::u16string_view name) {
  // No terminator is copied; the zeroed entry supplies it. nameLength counts it in bytes, so "Root
  // Entry" (10 units) gives 22.
  std::memcpy(e.name, name.data(), name.size() * 2);
  e.nameLength = static_cast<uint16_t>((name.size() + 1) * 2);
}

class Emitter {
 public:
  explicit Emitter(Sink& sink) : sink_(sink) {}
  // written_ tracks the file position for pad.
  bool write(const void* data, uint64_t size) {
    // Sinks take size_t; pieces may be larger than one write on narrow hosts.
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(size, 1u << 30));
      if (!sink_.write(p, n)) return false;
      p += n;
      size -= n;
      written_ += n;
    }
    return true;
  }
  bool pad(uint32_t unit) {
    static const uint8_t kZeros[kSector] = {};
    // With 700 bytes written and unit 64, (64 − 60) % 64 = 4 zero bytes; an aligned position gives
    // 0. unit must not exceed kSector, the size of the zero block.
    uint32_t rest = static_cast<uint32_t>((unit - written_ % unit) % unit);
    return write(kZeros, rest);
  }
  bool words(const std::vector<uint32_t>& w) { return write(w.data(), w.size() * 4); }

 private:
  Sink& sink_;
  uint64_t written_ = 0;
};

}  // namespace

// Store::commit calls this to refuse an oversize file before anything is written.
uint64_t fileSize(const std::vector<StreamContent>& streams) {
  std::vector<uint64_t> sizes;
  sizes.reserve(streams.size());
  for (const StreamContent& s : streams) sizes.push_back(s.size());
  return plan(sizes).fileSize();
}

bool writeFile(const std::vector<StreamContent>& streams, const uint8_t* rootClsid, Sink& sink) {
  const uint32_t n = static_cast<uint32_t>(streams.size());
  // Stream ids 1..n must stay below kMaxRegSid.
  if (streams.size() >= kMaxRegSid) return false;
  std::vector<uint64_t> sizes(n);
  for (uint32_t i = 0; i < n; ++i) sizes[i] = streams[i].size();
  const Layout l = plan(sizes);
  // Refused before any byte reaches the sink, as are the name faults below.
  if (l.fileSize() > kMaxFileSize) return false;

  // Directory order: sorted by the format's rule; entry i + 1 is order[i].
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return compareNames(streams[a].name, streams[b].name) < 0;
  });
  // After sorting, equal names are adjacent, so one pass finds every pair.
  for (uint32_t i = 0; i + 1 < n; ++i)
    if (compareNames(streams[order[i]].name, streams[order[i + 1]].name) == 0) return false;
  for (const StreamContent& s : streams)
    if (s.name.empty() || s.name.size() > kMaxNameUnits) return false;

  // Sized to whole FAT sectors; entries past the file's last sector stay free. FAT and DIFAT
  // sectors get their marks rather than chains.
  std::vector<uint32_t> fat(l.fat * kPerSector, kFreeSect);
  for (uint64_t i = 0; i < l.fat; ++i) fat[l.fatStart + i] = kFatSect;
  for (uint64_t i = 0; i < l.difat; ++i) fat[l.difatStart + i] = kDifSect;
  chain(fat, l.dirStart, l.dir);
  chain(fat, l.miniFatStart, l.miniFat);
  chain(fat, l.miniStreamStart, l.miniStream);
  // Numbered within the mini stream; only small streams' chains go here.
  std::vector<uint32_t> miniFat(l.miniFat * kPerSector, kFreeSect);

  // Entries past the root and the n streams stay zeroed with no links.
  std::vector<DirEntry> dir(l.dir * (kSector / kDirEntrySize));
  for (DirEntry& e : dir) {
    std::memset(&e, 0, sizeof e);
    e.left = e.right = e.child = kNoStream;
  }
  Tree tree(n);
  DirEntry& root = dir[0];
  putName(root, u"Root Entry");
  root.type = kRoot;
  root.color = kBlack;
  root.child = tree.root;
  if (rootClsid) std::memcpy(root.clsid, rootClsid, 16);
  // The root's size is the whole mini stream, mini sectors × 64; for example, 2 mini sectors give
  // 128.
  root.startSector = l.miniSectors ? l.miniStreamStart : kEndOfChain;
  root.sizeLow = static_cast<uint32_t>(l.miniSectors * kMiniSectorSize);

  // The writing loops below walk streams in this same order, so each stream's bytes land at the
  // start given here.
  uint32_t nextMini = 0, nextBig = l.bigStart;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t id = i + 1;
    const uint64_t size = sizes[order[i]];
    DirEntry& e = dir[id];
    putName(e, streams[order[i]].name);
    e.type = kStream;
    e.color = tree.color[id];
    e.left = tree.left[id];
    e.right = tree.right[id];
    e.sizeLow = static_cast<uint32_t>(size);
    if (size == 0) {
      e.startSector = kEndOfChain;
    } else if (size < kMiniStreamCutoff) {
      const uint64_t count = ceilDiv(size, kMiniSectorSize);
      e.startSector = nextMini;
      chain(miniFat, nextMini, count);
      nextMini += static_cast<uint32_t>(count);
    } else {
      const uint64_t count = ceilDiv(size, kSector);
      e.startSector = nextBig;
      chain(fat, nextBig, count);
      nextBig += static_cast<uint32_t>(count);
    }
  }

  Header h;
  std::memset(&h, 0, sizeof h);
  std::memcpy(h.signature, kSignature, sizeof kSignature);
  h.minorVersion = kMinorVersion;
  h.majorVersion = 3;
  h.byteOrder = kByteOrder;
  h.sectorShift = 9;
  h.miniSectorShift = 6;
  h.fatSectors = static_cast<uint32_t>(l.fat);
  h.firstDirectorySector = l.dirStart;
  h.miniStreamCutoff = kMiniStreamCutoff;
  h.firstMiniFatSector = l.miniFat ? l.miniFatStart : kEndOfChain;
  h.miniFatSectors = static_cast<uint32_t>(l.miniFat);
  h.firstDifatSector = l.difat ? l.difatStart : kEndOfChain;
  h.difatSectors = static_cast<uint32_t>(l.difat);
  // The header lists the first 109 FAT sectors; the other slots stay free.
  for (uint32_t i = 0; i < kHeaderDifat; ++i)
    h.difat[i] = i < l.fat ? l.fatStart + i : kFreeSect;

  std::vector<uint32_t> difat(l.difat * kPerSector, kFreeSect);
  // FAT sector k goes to slot j = k − 109, in DIFAT sector j / 127 at word j % 127. For example, k
  // = 240 gives j = 131, the 5th word of the 2nd DIFAT sector.
  for (uint64_t k = kHeaderDifat; k < l.fat; ++k) {
    const uint64_t j = k - kHeaderDifat;
    difat[(j / kDifatPerSector) * kPerSector + j % kDifatPerSector] = static_cast<uint32_t>(l.fatStart + k);
  }
  // The last word of each DIFAT sector links to the next.
  for (uint64_t s = 0; s < l.difat; ++s)
    difat[s * kPerSector + kDifatPerSector] = s + 1 < l.difat ? static_cast<uint32_t>(l.difatStart + s + 1) : kEndOfChain;

  Emitter out(sink);
  // Must follow plan's region order. Each table is whole sectors, so no padding is needed between
  // them.
  if (!out.write(&h, sizeof h) || !out.words(fat) || !out.words(difat) ||
      !out.write(dir.data(), dir.size() * sizeof(DirEntry)) || !out.words(miniFat))
    return false;
  for (uint32_t i = 0; i < n; ++i) {
    const StreamContent& s = streams[order[i]];
    if (sizes[order[i]] == 0 || sizes[order[i]] >= kMiniStreamCutoff) continue;
    for (const Piece& p : s.pieces)
      if (!out.write(p.data, p.size)) return false;
    // Rounds each small stream up to 64 bytes so it fills exactly the mini sectors its chain was
    // given.
    if (!out.pad(kMiniSectorSize)) return false;
  }
  // Ends the mini stream on a sector boundary, where the first large stream's sectors begin.
  if (!out.pad(kSector)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    const StreamContent& s = streams[order[i]];
    if (sizes[order[i]] < kMiniStreamCutoff) continue;
    for (const Piece& p : s.pieces)
      if (!out.write(p.data, p.size)) return false;
    // Each large stream then fills exactly the count of sectors its chain was given.
    if (!out.pad(kSector)) return false;
  }
  return true;
}

}  // namespace cfb
