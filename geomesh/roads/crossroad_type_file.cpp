// Junction template files: building, opening and the structural check.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "geomesh/roads/crossroad_type.h"
#include "geomesh/roads/road_file_verify.h"
#include "misc/error.h"
#include "misc/verify.h"

namespace roads {

// The magic is copied as four bytes with no terminator; types starts empty.
CrossroadTypeFile::CrossroadTypeFile() : version(kVersion) { std::memcpy(magic, kMagic, sizeof magic); }

CrossroadType* CrossroadTypeFile::getType(int i) const {
  // Indices outside [0, count) give null instead of reading past the entries.
  if (i < 0 || i >= getTypeCount()) return nullptr;
  return types[static_cast<size_t>(i)].get();
}

void CrossroadTypeFile::Build(const std::list<CrossroadType*>& list, misc::mmf_write& out) {
  // Every template is checked before anything is allocated, so a throw leaves out's used size and
  // this header unchanged. A template passes when its whole 160-byte record lies within out's used
  // bytes: at - base > used is tested before used - (at - base), so the unsigned subtraction
  // cannot wrap, and a base of 0 refuses every template.
  const uintptr_t base = reinterpret_cast<uintptr_t>(out.getBase());
  const uintptr_t used = static_cast<uintptr_t>(out.getUsed());
  int k = 0;
  for (const CrossroadType* t : list) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(t);
    if (t == nullptr || base == 0 || at < base || at - base > used || used - (at - base) < sizeof(CrossroadType))
      throw misc::error("roads: junction template %d is %s", k, t == nullptr ? "null" : "outside the image");
    ++k;
  }
  // The entries follow the list's order.
  types.allocate(static_cast<int>(list.size()), out);
  k = 0;
  for (CrossroadType* t : list) types[static_cast<size_t>(k++)] = t;
}

// Each entry gets a new template in out even when src's entry is null, so the copy keeps src's
// entry count and indices.
void CrossroadTypeFile::BuildCopy(const CrossroadTypeFile& src, misc::mmf_write& out) {
  const int n = src.getTypeCount();
  types.allocate(n, out);
  for (int i = 0; i < n; ++i) {
    CrossroadType* t = ::new (out) CrossroadType();
    types[static_cast<size_t>(i)] = t;
    if (const CrossroadType* s = src.getType(i)) t->CopyFrom(*s, out);
  }
}

namespace {

// Holds the state of one structural check of a template file. A null base gives size 0, so every
// range test fails. check_ is declared after image_ and size_, and members are built in
// declaration order, so it is built from their values.
class FileChecker {
 public:
  FileChecker(const uint8_t* base, size_t size, CrossroadTypeFault& fault)
      : base_(base), size_(base != nullptr ? size : 0), image_(base, size_), fault_(fault) {}

  bool run() {
    // The header is read only after its 16 bytes are known to be present.
    if (size_ < sizeof(CrossroadTypeFile)) return fail(base_, "the header needs 16 bytes, the file has %zu", size_);
    const auto& h = *reinterpret_cast<const CrossroadTypeFile*>(base_);
    if (std::memcmp(h.magic, CrossroadTypeFile::kMagic, 4) != 0) return fail(h.magic, "the magic is not \"crt \"");
    if (h.version.get() != CrossroadTypeFile::kVersion) return fail(&h.version, "version %d", h.version.get());
    if (!image_.elements(h.types)) return fail(&h.types, "templates: %d entries do not fit the file", h.types.count());
    if (h.types.empty()) return true;
    // Each entry is a 4-byte pointer, so more entries than size / 4 cannot lie in the file.
    if (static_cast<uint64_t>(h.types.count()) * 4 > size_) return fail(&h.types, "templates: too many entries");
    for (int i = 0; i < h.types.count(); ++i) {
      const misc::ptr<CrossroadType>& entry = h.types[static_cast<size_t>(i)];
      if (entry.isNull()) return fail(&entry, "template %d is null", i);
      std::string what;
      const void* where = nullptr;
      // The entry's own address stands in when the template check gives no location.
      if (!check_.type(entry.get(), what, where))
        return fail(where != nullptr ? where : &entry, "template %d: %s", i, what.c_str());
    }
    return true;
  }

 private:
  // Formats the reason into 256 bytes, cutting longer text, and records where as an offset into
  // the file, or 0 for an address outside it such as null.
  bool fail(const void* where, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fault_.what = text;
    const uintptr_t a = reinterpret_cast<uintptr_t>(where), b = reinterpret_cast<uintptr_t>(base_);
    fault_.offset = a >= b && a - b <= size_ ? a - b : 0;
    return false;
  }

  const uint8_t* base_;
  size_t size_;
  misc::verifier image_;
  CrossroadTypeFault& fault_;
  detail::CrossTypeCheck check_{image_, size_};
};

}  // namespace

bool CrossroadTypeFile::Verify(const void* data, size_t size, CrossroadTypeFault* fault) {
  // The checker always writes a fault; without one from the caller it goes here and is dropped.
  CrossroadTypeFault ignored;
  return FileChecker(static_cast<const uint8_t*>(data), size, fault != nullptr ? *fault : ignored).run();
}

CrossroadTypeFile* CrossroadTypeFile::Open(const char* path, misc::mmf& file) {
  if (path == nullptr || !file.Open(path, true)) return nullptr;
  CrossroadTypeFile* h = nullptr;
  try {
    // Throws when the file is shorter than the header; the mapping is closed before the error goes
    // on, so file is not left open.
    file.get(0, h, "CrossroadTypeFile");
  } catch (...) {
    file.Close();
    throw;
  }
  // The whole mapping is checked before h is returned. h points into the mapping and is valid only
  // while file stays open.
  if (!Verify(file.getData(), file.getSize())) {
    file.Close();
    return nullptr;
  }
  return h;
}

}  // namespace roads
