/*
 * Builds and reads cdds records. A Texture constructor captures a device texture's description and
 * reserves empty level records in a write image, which Surface::SaveLevel then fills level by
 * level. File::Open verifies a mapped file before returning its header in place, and the two
 * GetTexture lookups read its lists, either by case-insensitive binary search or by index.
 */
#include "geomesh/textures/cdds.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "geomesh/textures/level_capture.h"
#include "geomesh/textures/texture_verify.h"
#include "misc/error.h"
#include "misc/nocase.h"

namespace cdds {

namespace {

std::string_view nameOf(const Item& item) {
  // The length is bounded by the field, since a full 32-byte name has no terminator.
  return std::string_view(item.name, strnlen(item.name, Item::kNameSize));
}

}  // namespace

bool Surface::SaveLevel(IDirect3DSurface8* level, misc::mmf_write& image) {
  return textures::CaptureLevelInto(level, image, *this);
}

Texture::Texture(IDirect3DTexture8* texture, int64_t maxBytes, misc::mmf_write& image) {
  if (texture == nullptr) throw misc::error("No texture to capture");
  D3DSURFACE_DESC desc{};
  if (texture->GetLevelDesc(0, &desc) != D3D_OK) throw misc::error("GetLevelDesc failed");
  const int n = static_cast<int>(texture->GetLevelCount());
  std::vector<int64_t> sizes(n > 0 ? static_cast<size_t>(n) : 0);
  if (n <= 0 || !textures::LevelSizes(texture, sizes.data(), n))
    throw misc::error("Unsupported texture format %d", static_cast<int>(desc.Format));
  height = static_cast<int32_t>(desc.Height);
  width = static_cast<int32_t>(desc.Width);
  format = static_cast<int32_t>(desc.Format);
  surfaces.allocate(n, image);
  int64_t total = 0;
  // Counting from the smallest level up: with levels of 1024, 256, 64, 16 and 4 bytes and maxBytes
  // 100, the totals run 4, 20, 84, 340, so permanentLevel is 1; when no total passes the limit it
  // keeps its default of 0.
  for (int i = n - 1; i >= 0; --i) {
    total += sizes[i];
    if (total > maxBytes) {
      permanentLevel = i;
      break;
    }
  }
}

Surface* Texture::surface(int i) const {
  return i >= 0 && i < surfaces.count() ? &surfaces[static_cast<size_t>(i)] : nullptr;
}

// Bytes past the copied name stay zero from the field's initializer.
Item::Item(const char* itemName, int itemValue, bool itemFlag) : value(itemValue), flag(itemFlag ? 1 : 0) {
  // A 32-byte name fills the field without a terminator.
  if (itemName != nullptr) std::memcpy(name, itemName, strnlen(itemName, kNameSize));
}

File::File() : magic{'c', 'd', 'd', 's'}, version(kVersion) {}

File* File::Open(const char* path, misc::mmf& file) {
  if (path == nullptr || !file.Open(path, true)) return nullptr;
  // The size is checked before the header is read, so a short file is never read past its end.
  if (file.getSize() < sizeof(File)) {
    file.Close();
    throw misc::error("try outside file access");
  }
  File* h = reinterpret_cast<File*>(file.getData());
  textures::FileFault fault;
  if (std::memcmp(h->magic, kMagic, 4) != 0 || h->version != kVersion ||
      !textures::VerifyCddsFile(file.getData(), file.getSize(), fault)) {
    file.Close();
    return nullptr;
  }
  return h;
}

Item* File::GetTexture(const char* name, int list) const {
  if (name == nullptr || list < 0 || list >= kLists) return nullptr;
  // No stored name is longer than 32 bytes, so a longer one is found nowhere.
  const size_t length = strnlen(name, Item::kNameSize + 1);
  if (length > static_cast<size_t>(Item::kNameSize)) return nullptr;
  const std::string_view key(name, length);
  const misc::vector<misc::ptr<Item>>& items = lists[list];
  if (items.count() <= 0 || items.pointer().isNull()) return nullptr;
  const misc::ptr<Item>* first = items.data();
  const misc::ptr<Item>* last = first + items.count();
  // Binary search needs each list sorted in compareNoCase order, the same comparison used here and
  // in the match test below.
  const misc::ptr<Item>* at = std::lower_bound(first, last, key, [](const misc::ptr<Item>& p, std::string_view k) {
    return !p.isNull() && misc::compareNoCase(nameOf(*p.get()), k) < 0;
  });
  // lower_bound gives the first name not below the key, so an exact case-insensitive match is
  // still required.
  if (at == last || at->isNull() || misc::compareNoCase(nameOf(*at->get()), key) != 0) return nullptr;
  return at->get();
}

Item* File::GetTexture(int index, int list) const {
  if (list < 0 || list >= kLists) return nullptr;
  const misc::vector<misc::ptr<Item>>& items = lists[list];
  // Casting to unsigned turns a negative index into a huge value, so one comparison rejects both
  // ends.
  if (static_cast<unsigned>(index) >= static_cast<unsigned>(items.count()) || items.pointer().isNull()) return nullptr;
  return items[static_cast<size_t>(index)].get();
}

}  // namespace cdds
