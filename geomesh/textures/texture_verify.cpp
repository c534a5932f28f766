/*
 * Checks that a land textures file or a cdds file, given as raw bytes, is structurally sound
 * before any field of it is trusted. Checker wraps a misc::verifier over the bytes and records the
 * first fault, its message and its file offset, into the caller's FileFault. Checker::texture
 * holds the checks shared by both formats: size, format, level array, mip dimensions, level sizes
 * and level data bounds. Each Verify function walks its own header and records, checks every
 * reference with the verifier before following it, and uses a set so that a texture record reached
 * more than once is checked only once.
 */
#include "geomesh/textures/texture_verify.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>

#include "geomesh/textures/cdds.h"
#include "geomesh/textures/land_textures_file.h"
#include "misc/verify.h"
#include "platform/gfx/format.h"

namespace textures {

namespace {

// Every check returns the result of fail, so the first fault found is the one reported, and the
// caller stops there.
class Checker {
 public:
  Checker(const void* data, size_t size, FileFault& fault)
      : base_(reinterpret_cast<uintptr_t>(data)), image_(data, size), fault_(fault) {}

  bool fail(const void* at, const char* fmt, ...) __attribute__((format(printf, 3, 4))) {
    char buf[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    fault_.what = buf;
    const uintptr_t a = reinterpret_cast<uintptr_t>(at);
    // The offset is measured from the start of the data. For a field 40 bytes past the start it is
    // 40. Addresses below the start, such as null data, give 0.
    fault_.offset = a >= base_ ? a - base_ : 0;
    return false;
  }

  // Size, format, level records and level bytes of one texture; `what` names it in messages.
  template <class Level>
  bool texture(const void* record, int32_t height, int32_t width, int32_t format, int32_t permanent,
               const misc::vector<Level>& levels, const char* what) {
    // The checks run in an order where each step relies only on what the steps before it proved.
    // The level array is confirmed inside the file before any element is read, and each level's
    // data field is confirmed inside the file before its target is used.
    if (height < 1 || height > kMaxTextureSide || width < 1 || width > kMaxTextureSide)
      return fail(record, "%s: size %d x %d outside 1..%d", what, width, height, kMaxTextureSide);
    const auto f = static_cast<D3DFORMAT>(static_cast<uint32_t>(format));
    if (!platform::gfx::isTextureFormat(f)) return fail(record, "%s: unknown format %d", what, format);
    if (!image_.elements(levels))
      return fail(&levels, "%s: %d level records do not lie inside the file", what, levels.count());
    const int full = static_cast<int>(platform::gfx::fullMipCount(static_cast<uint32_t>(width), static_cast<uint32_t>(height)));
    if (levels.count() < 1 || levels.count() > full)
      return fail(&levels, "%s: %d levels for %d x %d pixels", what, levels.count(), width, height);
    // The permanent level must be an index into the levels actually present.
    if (permanent < 0 || permanent >= levels.count())
      return fail(record, "%s: permanent level %d of %d levels", what, permanent, levels.count());
    for (int i = 0; i < levels.count(); ++i) {
      const Level& l = levels[i];
      const uint32_t w = platform::gfx::mipDimension(static_cast<uint32_t>(width), static_cast<uint32_t>(i));
      const uint32_t h = platform::gfx::mipDimension(static_cast<uint32_t>(height), static_cast<uint32_t>(i));
      if (l.width != static_cast<int32_t>(w) || l.height != static_cast<int32_t>(h))
        return fail(&l, "%s level %d: %d x %d pixels, expected %u x %u", what, i, l.width, l.height, w, h);
      const uint64_t bytes = platform::gfx::levelSize(f, w, h);
      // A negative size fails outright, before it is cast to unsigned and compared.
      if (l.size < 0 || static_cast<uint64_t>(l.size) != bytes)
        return fail(&l, "%s level %d: %d bytes, expected %llu", what, i, l.size,
                    static_cast<unsigned long long>(bytes));
      if (!image_.range(&l.data, sizeof l.data) || l.data.isNull() || !image_.range(l.data.get(), bytes))
        return fail(&l, "%s level %d: its bytes do not lie inside the file", what, i);
    }
    return true;
  }

  const misc::verifier& image() const { return image_; }

 private:
  uintptr_t base_;
  misc::verifier image_;
  FileFault& fault_;
};

// True when at least one of the 32 bytes is zero, so string functions stop inside the field.
bool terminated(const char (&name)[32]) { return std::memchr(name, 0, sizeof name) != nullptr; }

}  // namespace

// Fails if the file is shorter than the header, has the wrong version, or has entries outside the
// file. Entries with an empty name are skipped in the loop, but they are still checked through
// ownLevels when a listed entry shares them.
bool VerifyLandTexturesFile(const void* data, size_t size, FileFault& fault) {
  using Entry = TexFileHeader::texture;
  Checker c(data, size, fault);
  if (data == nullptr || size < sizeof(TexFileHeader))
    return c.fail(data, "file of %zu bytes is shorter than the %zu-byte header", size, sizeof(TexFileHeader));
  const auto& h = *static_cast<const TexFileHeader*>(data);
  if (h.version != TexFileHeader::kVersion)
    return c.fail(&h.version, "version %d, not %d", h.version, TexFileHeader::kVersion);
  if (!c.image().elements(h.textures))
    return c.fail(&h.textures, "%d entries do not lie inside the file", h.textures.count());
  const int n = h.textures.count();
  const Entry* first = n > 0 ? h.textures.data() : nullptr;
  std::set<const Entry*> checked;  // entries whose own levels passed
  auto ownLevels = [&](const Entry& e, int i) {
    // A target shared by several entries, or already checked on its own, is checked only once.
    if (checked.count(&e)) return true;
    char what[32];
    std::snprintf(what, sizeof what, "entry %d", i);
    if (!c.texture(&e, e.height, e.width, e.format, e.permanentLevel, e.surfaces, what)) return false;
    checked.insert(&e);
    return true;
  };
  for (int i = 0; i < n; ++i) {
    const Entry& e = first[i];
    if (e.name[0] == 0) continue;  // not listed, checked only when shared
    if (!terminated(e.name)) return c.fail(&e, "entry %d: name not terminated within 32 bytes", i);
    // The palette field itself must lie inside the file before it is read. A non-null palette must
    // have all 256 four-byte entries inside the file.
    if (!c.image().range(&e.palette, sizeof e.palette) ||
        (!e.palette.isNull() && !c.image().range(e.palette.get(), TexFileHeader::kPaletteEntries * 4)))
      return c.fail(&e.palette, "entry %d: palette does not lie inside the file", i);
    if (e.shared.isNull()) {
      if (!ownLevels(e, i)) return false;
      continue;
    }
    const auto target = reinterpret_cast<uintptr_t>(e.shared.get());
    const auto start = reinterpret_cast<uintptr_t>(first);
    // The target must fall exactly on an entry of this array. A target 1.5 entries past the first
    // leaves a remainder and fails; one 2 entries past gives j = 2.
    if (target < start || (target - start) % sizeof(Entry) != 0 || (target - start) / sizeof(Entry) >= static_cast<size_t>(n))
      return c.fail(&e.shared, "entry %d: shares something that is not an entry", i);
    const int j = static_cast<int>((target - start) / sizeof(Entry));
    const Entry& s = first[j];
    if (!s.shared.isNull()) return c.fail(&e.shared, "entry %d: shares entry %d, which shares another", i, j);
    // The target's levels are checked before this entry's fields are compared against it.
    if (!ownLevels(s, j)) return false;
    if (e.surfaces.count() != 0)
      return c.fail(&e.surfaces, "entry %d: shares entry %d but has levels of its own", i, j);
    if (e.height != s.height || e.width != s.width || e.format != s.format)
      return c.fail(&e, "entry %d: size or format differs from entry %d it shares", i, j);
    // The permanent level is bounded by the target's level count, because a sharing entry has no
    // levels of its own.
    if (e.permanentLevel < 0 || e.permanentLevel >= s.surfaces.count())
      return c.fail(&e.permanentLevel, "entry %d: permanent level %d of %d levels", i, e.permanentLevel,
                    s.surfaces.count());
  }
  return true;
}

// Checks the magic bytes and version, then each list: its count, its array, and each item pointer.
// A null item texture is accepted and skipped. Each distinct texture is checked once, and messages
// name the first item that reached it.
bool VerifyCddsFile(const void* data, size_t size, FileFault& fault) {
  Checker c(data, size, fault);
  if (data == nullptr || size < sizeof(cdds::File))
    return c.fail(data, "file of %zu bytes is shorter than the %zu-byte header", size, sizeof(cdds::File));
  const auto& h = *static_cast<const cdds::File*>(data);
  if (std::memcmp(h.magic, cdds::File::kMagic, 4) != 0) return c.fail(&h, "no \"cdds\" signature");
  if (h.version != cdds::File::kVersion) return c.fail(&h.version, "version %d, not %d", h.version, cdds::File::kVersion);
  std::set<const cdds::Texture*> checked;
  for (int l = 0; l < cdds::File::kLists; ++l) {
    const auto& list = h.lists[l];
    if (list.count() < 0) return c.fail(&list, "list %d: negative count %d", l, list.count());
    if (!c.image().elements(list))
      return c.fail(&list, "list %d: %d items do not lie inside the file", l, list.count());
    for (int i = 0; i < list.count(); ++i) {
      const misc::ptr<cdds::Item>& ref = list[i];
      if (ref.isNull() || !c.image().reference(ref))
        return c.fail(&ref, "list %d item %d: does not lie inside the file", l, i);
      const cdds::Item& item = *ref.get();
      // A non-null link only needs one byte of its target inside the file.
      if (!c.image().range(&item.link, sizeof item.link) ||
          (!item.link.isNull() && !c.image().range(item.link.get(), 1)))
        return c.fail(&item.link, "list %d item %d: link does not lie inside the file", l, i);
      if (!c.image().reference(item.texture))
        return c.fail(&item.texture, "list %d item %d: texture does not lie inside the file", l, i);
      const cdds::Texture* t = item.texture.get();
      if (t == nullptr || checked.count(t)) continue;
      char what[48];
      std::snprintf(what, sizeof what, "list %d item %d", l, i);
      if (!c.texture(t, t->height, t->width, t->format, t->permanentLevel, t->surfaces, what)) return false;
      checked.insert(t);
    }
  }
  return true;
}

}  // namespace textures
