#include "misc/small_files.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <new>

#include "misc/file_write_time.h"
#include "misc/mmf_write.h"
#include "misc/verify.h"
#include "platform/file_info.h"

namespace misc {

namespace {

constexpr int kAlignment = 8;
constexpr uint32_t kRootBytes = 12;
constexpr uint64_t kGrowthMargin = 1 << 20;  // version and the table; the padding is not needed

inline unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

// The byte order of the upper-cased names, both bounded by kNameSize and ended by a zero.
int compareNames(const char* a, const char* b) {
  for (int i = 0; i < SmallFiles2OneFile::kNameSize; ++i) {
    const unsigned char x = upper(static_cast<unsigned char>(a[i]));
    const unsigned char y = upper(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

uint64_t roundUp(uint64_t n) { return (n + kAlignment - 1) / kAlignment * kAlignment; }

// A stored name from at most kNameSize bytes of text, in upper case.
std::string storedName(const char* text, size_t length) {
  std::string s(text, std::min<size_t>(length, SmallFiles2OneFile::kNameSize));
  for (char& c : s) c = static_cast<char>(upper(static_cast<unsigned char>(c)));
  return s;
}

// The reserve of the image: its whole size (the root, the table and every file's contents, each
// rounded) and a margin. Throws "Memory overflow %d" when the size does not fit in 2 GiB
// (offsets and sizes of the image are 32-bit).
int imageBytes(uint64_t entries, uint64_t contents) {
  const uint64_t total = roundUp(sizeof(SmallFiles2OneFile)) +
                         roundUp(entries * sizeof(SmallFiles2OneFile::FileDecl)) + contents;
  if (total > static_cast<uint64_t>(INT32_MAX)) throw error("Memory overflow %d", INT32_MAX);
  // Address space only: a source file that grows by up to 1 MiB while the archive is built
  // still fits; only the bytes used are written.
  return static_cast<int>(std::min<uint64_t>(total + kGrowthMargin, INT32_MAX));
}

// Starts the image on fileName with its root and one zeroed entry per element.
SmallFiles2OneFile* startImage(mmf_write& image, const char* fileName, int reserve, size_t count) {
  image.Create(fileName, reserve);
  auto* root = new (image) SmallFiles2OneFile();
  root->files.allocate(static_cast<int>(count), image);
  return root;
}

void setName(SmallFiles2OneFile::FileDecl& entry, const std::string& name) {
  std::memcpy(entry.name, name.data(), std::min<size_t>(name.size(), sizeof entry.name));
}

// Copies bytes into a new block of the image and points entry.data at it.
void storeContents(mmf_write& image, SmallFiles2OneFile::FileDecl& entry, const void* bytes,
                   uint32_t size) {
  if (size == 0) return;
  int offset = 0;
  image.Allocate(static_cast<int>(size), offset);
  char* block = static_cast<char*>(image.getPointer(offset));
  if (bytes != nullptr) std::memcpy(block, bytes, size);
  entry.data.set(block);
}

}  // namespace

std::string smallFileName(const std::string& path) {
  std::string name = path;
  size_t cut = name.rfind('\\');
  if (cut != std::string::npos) name.erase(0, cut + 1);
  cut = name.rfind('/');
  if (cut != std::string::npos) name.erase(0, cut + 1);
  return storedName(name.data(), name.size());
}

SmallFiles2OneFile* SmallFiles2OneFile::Open(const char* fileName, mmf& map) {
  if (!map.Open(fileName, true)) return nullptr;
  if (map.getSize() < kRootBytes) return nullptr;
  auto* root = reinterpret_cast<SmallFiles2OneFile*>(map.getData());
  if (root->version != 0) return nullptr;
  verifier v(map);
  if (!v.array(root->files.data(), root->files.count())) return nullptr;
  return root;
}

bool SmallFiles2OneFile::Verify(const mmf& map) {
  if (!map.isOpen() || map.getSize() < kRootBytes) return false;
  const auto* root = reinterpret_cast<const SmallFiles2OneFile*>(map.getData());
  verifier v(map);
  if (root->version != 0 || !v.array(root->files.data(), root->files.count())) return false;
  for (const FileDecl& entry : root->files) {
    const char* data = entry.data.get();
    if (data == nullptr ? entry.size != 0 : !v.array(data, entry.size)) return false;
  }
  return true;
}

const SmallFiles2OneFile::FileDecl* SmallFiles2OneFile::FindFile(const char* name) const {
  if (name == nullptr || files.count() <= 0) return nullptr;
  char key[kNameSize] = {};  // this lookup's own
  std::memcpy(key, name, strnlen(name, sizeof key));
  const FileDecl* first = files.data();
  const FileDecl* last = first + files.count();
  const FileDecl* it = std::lower_bound(first, last, key, [](const FileDecl& e, const char* k) {
    return compareNames(e.name, k) < 0;
  });
  if (it == last || compareNames(key, it->name) < 0) return nullptr;
  return it;
}

bool SmallFiles2OneFile::BuildFile(const char* fileName, const std::list<std::string>& paths) {
  // Keyed on the name as it is stored, so that names cut to 128 characters stay unique.
  std::map<std::string, std::string> sources;
  std::map<std::string, uint64_t> sizes;
  for (const std::string& path : paths) {
    int64_t size = 0;
    if (!platform::regularFileSize(path.c_str(), size) || size <= 0) continue;
    const std::string name = smallFileName(path);
    sources[name] = path;
    sizes[name] = static_cast<uint64_t>(size);
  }
  uint64_t contents = 0;
  for (const auto& [name, size] : sizes) contents += roundUp(size);

  mmf_write image(kAlignment);
  SmallFiles2OneFile* root = startImage(image, fileName, imageBytes(sources.size(), contents),
                                        sources.size());
  FileDecl* entry = root->files.data();
  for (const auto& [name, path] : sources) {
    setName(*entry, name);
    mmf source;
    if (source.Open(path.c_str(), true)) {
      entry->size = source.getSize();
      GetFileWriteTime(path.c_str(), entry->writeTime);
      storeContents(image, *entry, source.getData(), entry->size);
    }
    ++entry;
  }
  image.Close();
  return true;
}

bool SmallFiles2OneFile::BuildFile(const char* fileName, const std::list<FileDecl*>& entries) {
  std::map<std::string, const FileDecl*> sources;
  for (const FileDecl* e : entries) {
    if (e == nullptr) continue;
    sources[storedName(e->name, strnlen(e->name, kNameSize))] = e;
  }
  uint64_t contents = 0;
  for (const auto& [name, e] : sources) contents += roundUp(e->size);

  mmf_write image(kAlignment);
  SmallFiles2OneFile* root = startImage(image, fileName, imageBytes(sources.size(), contents),
                                        sources.size());
  FileDecl* entry = root->files.data();
  for (const auto& [name, source] : sources) {
    setName(*entry, name);
    entry->size = source->size;
    entry->writeTime = source->writeTime;
    storeContents(image, *entry, source->data.get(), source->size);
    ++entry;
  }
  image.Close();
  return true;
}

}  // namespace misc
