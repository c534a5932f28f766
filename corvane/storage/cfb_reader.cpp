/*
 * Checks an in-memory compound file when it is opened, then serves its directory entries and the
 * byte runs of its streams. open reads the header, readFat gathers the FAT's sector numbers from
 * the header and the DIFAT chain, and then the directory and mini FAT chains are walked.
 * readDirectory builds the mini stream as a Chain and walks the entry tree. Every sector and mini
 * sector reached is marked in used_ or miniUsed_, so a second visit by any structure fails. Reader
 * keeps only the data pointer, so those bytes must stay valid while it is used.
 */
#include "corvane/storage/cfb_reader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "corvane/storage/cfb_name.h"

namespace cfb {

// ---- Chain -------------------------------------------------------------------------------------

void Chain::clear() {
  runs_.clear();
  starts_.clear();
  size_ = 0;
}

void Chain::append(uint64_t offset, uint64_t length) {
  if (length == 0) return;
  // Runs that continue where the previous run ended are merged, so consecutive sectors become one
  // run. starts_ records where each run begins in stream order.
  if (!runs_.empty() && runs_.back().offset + runs_.back().length == offset) {
    runs_.back().length += length;
  } else {
    runs_.push_back({offset, length});
    starts_.push_back(size_);
  }
  size_ += length;
}

void Chain::truncate(uint64_t size) {
  // Whole runs starting at or past size are dropped first, then the last run is trimmed. Example:
  // runs starting at 0 and 512 with size_ 1024, truncated to 700, leave the second run 188 bytes
  // long.
  while (!runs_.empty() && starts_.back() >= size) {
    size_ = starts_.back();
    runs_.pop_back();
    starts_.pop_back();
  }
  if (!runs_.empty() && size < size_) {
    runs_.back().length -= size_ - size;
    size_ = size;
  }
}

size_t Chain::runAt(uint64_t pos) const {
  // upper_bound finds the first run starting after pos, and the run before it holds pos. pos must
  // be below the chain's size, so at least one run exists.
  auto it = std::upper_bound(starts_.begin(), starts_.end(), pos);
  return static_cast<size_t>(it - starts_.begin()) - 1;
}

uint64_t Chain::fileOffset(uint64_t pos) const {
  size_t i = runAt(pos);
  return runs_[i].offset + (pos - starts_[i]);
}

size_t Chain::read(const uint8_t* file, uint64_t pos, void* out, size_t n) const {
  if (pos >= size_ || n == 0) return 0;
  // n is clamped to what remains. Example: with runs starting at 0 and 512, reading 20 bytes from
  // 500 takes 12 bytes from the first run and 8 from the second.
  n = static_cast<size_t>(std::min<uint64_t>(n, size_ - pos));
  auto* dst = static_cast<uint8_t*>(out);
  size_t done = 0;
  for (size_t i = runAt(pos); done < n; ++i) {
    uint64_t within = pos + done - starts_[i];
    size_t take = static_cast<size_t>(std::min<uint64_t>(runs_[i].length - within, n - done));
    std::memcpy(dst + done, file + runs_[i].offset + within, take);
    done += take;
  }
  return done;
}

// ---- Reader ------------------------------------------------------------------------------------

namespace {

// A stream's size: version 3 files may leave the high word uninitialised.
uint64_t entrySize(const DirEntry& d, int version) {
  // Version 3 ignores sizeHigh, so a stream never exceeds 4 GiB there.
  return version == 3 ? d.sizeLow : (static_cast<uint64_t>(d.sizeHigh) << 32) | d.sizeLow;
}

const char* typeName(uint8_t type) {
  switch (type) {
    case kStorage: return "storage";
    case kStream: return "stream";
    case kRoot: return "root";
    default: return "unallocated";
  }
}

}  // namespace

// The message is cut to 255 characters. It always returns false so callers can write return
// fail(...). offset names the field or link that led to the fault.
bool Reader::fail(uint64_t offset, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  fault_.what = text;
  fault_.offset = offset;
  return false;
}

uint32_t Reader::word(uint64_t offset) const {
  uint32_t w;
  // Copying avoids an unaligned load. The offset is not range-checked here, so callers pass
  // offsets taken from sector numbers already bounded by sectorCount_.
  std::memcpy(&w, data_ + offset, 4);
  return w;
}

bool Reader::fatEntry(uint32_t sector, uint32_t& next, uint64_t& at) const {
  // Each FAT sector holds sectorSize_ / 4 entries. Example: in version 3 that is 128, so sector
  // 300 is found in FAT sector 2, slot 44.
  const uint32_t per = sectorSize_ / 4;
  if (sector / per >= fat_.size()) return false;
  at = sectorOffset(fat_[sector / per]) + uint64_t{sector % per} * 4;
  next = word(at);
  return true;
}

bool Reader::miniFatEntry(uint32_t sector, uint32_t& next, uint64_t& at) const {
  const uint32_t per = sectorSize_ / 4;
  // Mini FAT sectors are ordinary sectors, so the arithmetic matches fatEntry but indexes
  // miniFat_.
  if (sector / per >= miniFat_.size()) return false;
  at = sectorOffset(miniFat_[sector / per]) + uint64_t{sector % per} * 4;
  next = word(at);
  return true;
}

bool Reader::walk(uint32_t start, uint64_t need, uint64_t ref, const char* what,
                  std::vector<uint32_t>* out) {
  // UINT64_MAX means follow the chain to kEndOfChain. The loop still ends, because each step marks
  // a new entry in used_, which has only sectorCount_ entries.
  const bool toEnd = need == UINT64_MAX;
  if (!toEnd && need > sectorCount_)
    return fail(ref, "%s needs %llu sectors; the file has %u", what,
                static_cast<unsigned long long>(need), sectorCount_);
  uint32_t cur = start;
  for (uint64_t count = 0; toEnd || count < need; ++count) {
    if (cur == kEndOfChain) {
      if (toEnd) break;
      return fail(ref, "%s ends after %llu of its %llu sectors", what,
                  static_cast<unsigned long long>(count), static_cast<unsigned long long>(need));
    }
    if (cur >= sectorCount_)
      return fail(ref, "%s: sector %u is past the end of the file (%u sectors)", what, cur,
                  sectorCount_);
    if (used_[cur]) return fail(ref, "%s: sector %u is used twice (a loop or a shared sector)", what, cur);
    used_[cur] = true;
    if (out) out->push_back(cur);
    uint32_t next;
    uint64_t at;
    if (!fatEntry(cur, next, at))
      return fail(ref, "%s: sector %u lies beyond the FAT's %zu sectors", what, cur, fat_.size());
    // From here on, errors point at the FAT entry that led to the bad sector, not at the chain's
    // start.
    ref = at;
    cur = next;
  }
  return true;
}

bool Reader::walkMini(uint32_t start, uint64_t need, uint64_t ref, const char* what) {
  // Mini chains always have a known length and collect no sector list; callers rebuild it later in
  // chain.
  if (need > miniSectorCount_)
    return fail(ref, "%s needs %llu mini sectors; the mini stream has %u", what,
                static_cast<unsigned long long>(need), miniSectorCount_);
  uint32_t cur = start;
  for (uint64_t count = 0; count < need; ++count) {
    if (cur == kEndOfChain)
      return fail(ref, "%s ends after %llu of its %llu mini sectors", what,
                  static_cast<unsigned long long>(count), static_cast<unsigned long long>(need));
    if (cur >= miniSectorCount_)
      return fail(ref, "%s: mini sector %u is past the end of the mini stream (%u)", what, cur,
                  miniSectorCount_);
    if (miniUsed_[cur])
      return fail(ref, "%s: mini sector %u is used twice (a loop or a shared sector)", what, cur);
    miniUsed_[cur] = true;
    uint32_t next;
    uint64_t at;
    if (!miniFatEntry(cur, next, at))
      return fail(ref, "%s: mini sector %u lies beyond the mini FAT", what, cur);
    ref = at;
    cur = next;
  }
  return true;
}

bool Reader::open(const void* data, size_t size) {
  data_ = static_cast<const uint8_t*>(data);
  // A null pointer counts as zero bytes, so it fails the header check below.
  size_ = data_ != nullptr ? size : 0;
  fault_ = Fault{};
  fat_.clear();
  miniFat_.clear();
  dir_.clear();
  miniStream_.clear();
  entries_.clear();
  used_.clear();
  miniUsed_.clear();
  // Every field is reset, so a Reader can be opened again and a failed open leaves no stale
  // tables.
  entryCount_ = miniSectorCount_ = sectorCount_ = difatSectors_ = 0;
  version_ = 0;

  if (size_ < kHeaderSize) return fail(0, "%zu bytes: too short for a compound file header", size_);
  Header h;
  std::memcpy(&h, data_, sizeof h);
  if (std::memcmp(h.signature, kSignature, sizeof kSignature) != 0)
    return fail(0, "no compound file signature");
  if (h.byteOrder != kByteOrder)
    return fail(offsetof(Header, byteOrder), "byte order mark 0x%04X, not 0xFFFE", h.byteOrder);
  if (h.majorVersion != 3 && h.majorVersion != 4)
    return fail(offsetof(Header, majorVersion), "version %u (3 and 4 are read)", h.majorVersion);
  const uint16_t wantShift = h.majorVersion == 3 ? 9 : 12;
  if (h.sectorShift != wantShift)
    return fail(offsetof(Header, sectorShift), "sector shift %u in a version %u file", h.sectorShift,
                h.majorVersion);
  if (h.miniSectorShift != 6)
    return fail(offsetof(Header, miniSectorShift), "mini sector shift %u, not 6", h.miniSectorShift);
  if (h.miniStreamCutoff != kMiniStreamCutoff)
    return fail(offsetof(Header, miniStreamCutoff), "mini stream cutoff %u, not 4096",
                h.miniStreamCutoff);
  version_ = h.majorVersion;
  shift_ = h.sectorShift;
  sectorSize_ = 1u << shift_;
  if (size_ < sectorSize_)
    return fail(0, "%zu bytes: shorter than the header's %u-byte sector", size_, sectorSize_);
  // Sector numbers are 32 bits and the last few are markers.
  sectorCount_ = static_cast<uint32_t>(std::min<uint64_t>(size_ / sectorSize_ - 1, kMaxRegSect));
  used_.assign(sectorCount_, false);
  difatSectors_ = h.difatSectors;

  // The FAT must be read first, because walk follows its entries.
  if (!readFat()) return false;
  if (!walk(h.firstDirectorySector, UINT64_MAX, offsetof(Header, firstDirectorySector),
            "the directory", &dir_))
    return false;
  if (dir_.empty()) return fail(offsetof(Header, firstDirectorySector), "the directory is empty");
  // Entries per sector are 4 in version 3 and 32 in version 4.
  entryCount_ = static_cast<uint32_t>(std::min<uint64_t>(
      uint64_t{dir_.size()} * (sectorSize_ / kDirEntrySize), kMaxRegSid + uint64_t{1}));

  // A file may have no mini FAT, signalled by kEndOfChain.
  if (h.firstMiniFatSector != kEndOfChain &&
      !walk(h.firstMiniFatSector, UINT64_MAX, offsetof(Header, firstMiniFatSector), "the mini FAT",
            &miniFat_))
    return false;
  // readDirectory needs dir_ and miniFat_, which are filled above.
  return readDirectory();
}

bool Reader::readFat() {
  Header h;
  std::memcpy(&h, data_, sizeof h);
  if (h.fatSectors > sectorCount_)
    return fail(offsetof(Header, fatSectors), "%u FAT sectors; the file has %u sectors", h.fatSectors,
                sectorCount_);
  fat_.reserve(h.fatSectors);
  auto take = [&](uint32_t sector, uint64_t ref) {
    if (sector >= sectorCount_)
      return fail(ref, "FAT sector %zu is sector %u, past the end of the file (%u sectors)",
                  fat_.size(), sector, sectorCount_);
    if (used_[sector]) return fail(ref, "FAT sector %zu: sector %u is used twice", fat_.size(), sector);
    used_[sector] = true;
    fat_.push_back(sector);
    return true;
  };
  for (uint32_t i = 0; i < h.fatSectors && i < kHeaderDifat; ++i)
    if (!take(h.difat[i], offsetof(Header, difat) + uint64_t{i} * 4)) return false;
  // The rest are listed in the DIFAT chain: sectorSize / 4 - 1 numbers and then the next sector.
  const uint32_t per = sectorSize_ / 4 - 1;
  uint32_t cur = h.firstDifatSector;
  uint64_t ref = offsetof(Header, firstDifatSector);
  while (fat_.size() < h.fatSectors) {
    // The loop stops by count, so any marker such as kEndOfChain reached too early fails here.
    if (cur >= sectorCount_)
      return fail(ref, "the DIFAT chain ends (at %u) before listing all %u FAT sectors", cur,
                  h.fatSectors);
    if (used_[cur]) return fail(ref, "DIFAT: sector %u is used twice (a loop or a shared sector)", cur);
    used_[cur] = true;
    const uint64_t base = sectorOffset(cur);
    for (uint32_t k = 0; k < per && fat_.size() < h.fatSectors; ++k)
      if (!take(word(base + uint64_t{k} * 4), base + uint64_t{k} * 4)) return false;
    // The last word of each DIFAT sector names the next one.
    ref = base + uint64_t{per} * 4;
    cur = word(ref);
  }
  return true;
}

bool Reader::readDirectory() {
  const uint32_t perSector = sectorSize_ / kDirEntrySize;
  // Maps an entry number to its file offset through the directory's sector list. id must be below
  // entryCount_.
  auto entryOffset = [&](uint32_t id) { return sectorOffset(dir_[id / perSector]) + uint64_t{id % perSector} * kDirEntrySize; };

  DirEntry root;
  std::memcpy(&root, data_ + entryOffset(0), sizeof root);
  if (root.type != kRoot)
    return fail(entryOffset(0) + offsetof(DirEntry, type), "directory entry 0 is a %s, not the root",
                typeName(root.type));
  Entry r;
  r.id = 0;
  r.type = kRoot;
  // The root's stored name is not read.
  r.name = u"Root Entry";
  std::memcpy(r.clsid, root.clsid, 16);
  r.stateBits = root.stateBits;
  r.startSector = root.startSector;
  r.size = entrySize(root, version_);
  entries_.push_back(r);

  // The mini stream is the root's chain; its mini sectors are numbered from its start.
  if (r.size > 0) {
    // Example: a root of 1000 bytes in version 3 needs 2 sectors and yields 16 mini sectors.
    const uint64_t need = (r.size + sectorSize_ - 1) >> shift_;
    std::vector<uint32_t> sectors;
    if (!walk(root.startSector, need, entryOffset(0) + offsetof(DirEntry, startSector),
              "the mini stream", &sectors))
      return false;
    // Whole sectors are appended and not truncated, so each mini sector maps inside one run.
    for (uint32_t s : sectors) miniStream_.append(sectorOffset(s), sectorSize_);
    miniSectorCount_ = static_cast<uint32_t>((r.size + kMiniSectorSize - 1) / kMiniSectorSize);
    miniUsed_.assign(miniSectorCount_, false);
  }

  std::vector<bool> seen(entryCount_, false);
  seen[0] = true;
  // Keyed by parent and upper-cased name, so duplicates are caught across a storage's whole
  // sibling tree and without regard to case.
  std::set<std::pair<uint32_t, std::u16string>> names;
  // (entry, parent, where the link to it is stored)
  struct Todo {
    uint32_t id, parent;
    uint64_t ref;
  };
  std::vector<Todo> todo;
  if (root.child != kNoStream) todo.push_back({root.child, 0, entryOffset(0) + offsetof(DirEntry, child)});
  while (!todo.empty()) {
    Todo t = todo.back();
    todo.pop_back();
    if (t.id >= entryCount_)
      return fail(t.ref, "link to directory entry %u; the directory has %u", t.id, entryCount_);
    if (seen[t.id]) return fail(t.ref, "directory loop: entry %u is reached twice", t.id);
    seen[t.id] = true;
    const uint64_t at = entryOffset(t.id);
    DirEntry d;
    std::memcpy(&d, data_ + at, sizeof d);
    if (d.type != kStorage && d.type != kStream)
      return fail(at + offsetof(DirEntry, type), "directory entry %u in the tree is a %s", t.id,
                  typeName(d.type));
    // A name needs at least one unit plus the terminator, and the terminator must sit where
    // nameLength puts it. Example: 12 bytes means 5 units and a zero at index 5.
    if (d.nameLength < 4 || d.nameLength > 64 || d.nameLength % 2 != 0 ||
        d.name[d.nameLength / 2 - 1] != 0)
      return fail(at + offsetof(DirEntry, nameLength), "directory entry %u: name length %u", t.id,
                  d.nameLength);
    Entry e;
    e.id = t.id;
    e.parent = t.parent;
    e.name.assign(d.name, d.nameLength / 2 - 1);
    e.type = d.type;
    std::memcpy(e.clsid, d.clsid, 16);
    e.stateBits = d.stateBits;
    if (!names.emplace(t.parent, nameKey(e.name)).second)
      return fail(at, "directory entry %u: a second element named \"%s\" in one storage", t.id,
                  nameToUtf8(e.name).c_str());
    if (d.type == kStream) {
      e.startSector = d.startSector;
      e.size = entrySize(d, version_);
      // Sizes from 1 to 4095 live in the mini stream. A size of 0 has no chain at all.
      e.mini = e.size > 0 && e.size < kMiniStreamCutoff;
      const uint64_t ref = at + offsetof(DirEntry, startSector);
      char what[80];
      std::snprintf(what, sizeof what, "stream %u (%llu bytes)", t.id,
                    static_cast<unsigned long long>(e.size));
      // Example: a 100-byte stream needs 2 mini sectors.
      if (e.size > 0 && e.mini && !walkMini(d.startSector, (e.size + 63) / 64, ref, what))
        return false;
      if (e.size > 0 && !e.mini &&
          !walk(d.startSector, (e.size + sectorSize_ - 1) >> shift_, ref, what, nullptr))
        return false;
    }
    // Siblings share the parent. Left is pushed last and so is visited first. Because a child is
    // pushed only when its parent is handled, parents always precede their children in entries_.
    if (d.right != kNoStream) todo.push_back({d.right, t.parent, at + offsetof(DirEntry, right)});
    if (d.left != kNoStream) todo.push_back({d.left, t.parent, at + offsetof(DirEntry, left)});
    if (d.type == kStorage && d.child != kNoStream)
      todo.push_back({d.child, t.id, at + offsetof(DirEntry, child)});
    entries_.push_back(std::move(e));
  }
  return true;
}

// Linear scan from index 1, skipping the root. The result is an index into entries_, not an entry
// id, and -1 means not found.
int Reader::find(uint32_t parent, std::u16string_view name) const {
  for (size_t i = 1; i < entries_.size(); ++i)
    if (entries_[i].parent == parent && compareNames(entries_[i].name, name) == 0)
      return static_cast<int>(i);
  return -1;
}

std::string Reader::path(const Entry& e) const {
  std::string p = nameToUtf8(e.name);
  uint32_t parent = e.parent;
  // Parents come before their children, so each step moves towards the root.
  for (size_t guard = 0; parent != 0 && parent != kNoStream && guard < entries_.size(); ++guard) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& x) { return x.id == parent; });
    if (it == entries_.end()) break;
    p = nameToUtf8(it->name) + "/" + p;
    parent = it->parent;
  }
  return p;
}

bool Reader::chain(const Entry& e, Chain& out) const {
  out.clear();
  // Unlike walk, this walk marks nothing and records no fault; any bad link simply returns false
  // with out cleared or partial.
  if (e.type != kStream || data_ == nullptr) return false;
  if (e.size == 0) return true;
  if (e.mini) {
    const uint64_t need = (e.size + 63) / 64;
    if (need > miniSectorCount_) return false;
    uint32_t cur = e.startSector;
    for (uint64_t k = 0; k < need; ++k) {
      uint32_t next;
      uint64_t at;
      if (cur >= miniSectorCount_ || !miniFatEntry(cur, next, at)) return false;
      // The mini sector's position in the mini stream is mapped to a file offset through
      // miniStream_.
      const uint64_t pos = uint64_t{cur} * kMiniSectorSize;
      // A mini sector never straddles two sectors of the mini stream.
      out.append(miniStream_.fileOffset(pos), kMiniSectorSize);
      cur = next;
    }
  } else {
    const uint64_t need = (e.size + sectorSize_ - 1) >> shift_;
    if (need > sectorCount_) return false;
    uint32_t cur = e.startSector;
    for (uint64_t k = 0; k < need; ++k) {
      uint32_t next;
      uint64_t at;
      if (cur >= sectorCount_ || !fatEntry(cur, next, at)) return false;
      out.append(sectorOffset(cur), sectorSize_);
      cur = next;
    }
  }
  // Sectors are appended whole, so the tail is trimmed. Example: 1000 bytes in version 3 take 2
  // sectors, 1024 bytes, cut to 1000.
  out.truncate(e.size);
  return true;
}

}  // namespace cfb
