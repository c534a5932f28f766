// The cdds texture container as `geomesh info` and `geomesh verify` see it.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "geomesh/textures/cdds.h"
#include "geomesh/textures/texture_verify.h"
#include "misc/mmf.h"
#include "platform/gfx/format.h"
#include "tools/file_kind.h"
#include "tools/text.h"

namespace tool {

namespace {

std::string itemName(const cdds::Item& item) {
  // The name field is a fixed kNameSize array that may have no terminator, so strnlen bounds it
  // before the cp1251 text is converted.
  return fromCp1251(std::string(item.name, strnlen(item.name, cdds::Item::kNameSize)));
}

std::string formatText(int32_t code) {
  const char* name = platform::gfx::formatName(static_cast<D3DFORMAT>(static_cast<uint32_t>(code)));
  // A format code with no known name is printed as its number.
  return name != nullptr ? name : std::to_string(code);
}

int infoCdds(const std::string& path, const misc::mmf& file, bool json) {
  // Reads the header in place; only checked files reach here.
  const auto& f = *reinterpret_cast<const cdds::File*>(file.getData());
  // The set counts a texture shared by several items only once, both in the total and in
  // levelBytes.
  std::set<const cdds::Texture*> textures;
  long long levelBytes = 0;
  for (int l = 0; l < cdds::File::kLists; ++l)
    for (int i = 0; const cdds::Item* item = f.GetTexture(i, l); ++i)
      if (const cdds::Texture* t = item->texture.get(); t != nullptr && textures.insert(t).second)
        for (int k = 0; k < t->size(); ++k) levelBytes += t->surface(k)->size;
  if (json) {
    std::printf("{\"file\": %s, \"format\": \"cdds\", \"version\": %d, \"bytes\": %u, \"textures\": %zu, "
                "\"levelBytes\": %lld,\n \"lists\": [",
                jsonString(path).c_str(), f.version, file.getSize(), textures.size(), levelBytes);
    for (int l = 0; l < cdds::File::kLists; ++l) {
      // A comma goes before every list but the first.
      std::printf("%s\n  [", l ? "," : "");
      for (int i = 0; const cdds::Item* item = f.GetTexture(i, l); ++i) {
        const cdds::Texture* t = item->texture.get();
        std::printf("%s{\"name\": %s, \"value\": %d, \"flag\": %d", i ? ", " : "", jsonString(itemName(*item)).c_str(),
                    item->value, item->flag);
        if (t != nullptr)
          std::printf(", \"width\": %d, \"height\": %d, \"format\": %s, \"levels\": %d, \"permanentLevel\": %d",
                      t->width, t->height, jsonString(formatText(t->format)).c_str(), t->size(), t->permanentLevel);
        std::printf("}");
      }
      std::printf("]");
    }
    std::printf("]}\n");
    return 0;
  }
  std::printf("%s: cdds texture container, version %d, %u bytes\n", path.c_str(), f.version, file.getSize());
  std::printf("textures  %zu, %lld bytes of levels\n", textures.size(), levelBytes);
  for (int l = 0; l < cdds::File::kLists; ++l) {
    // The item count comes from the list header, independent of the walk below.
    std::printf("list %d    %d items\n", l, f.lists[l].count());
    for (int i = 0; const cdds::Item* item = f.GetTexture(i, l); ++i) {
      const cdds::Texture* t = item->texture.get();
      if (t == nullptr) {
        std::printf("  %-32s (no texture)\n", itemName(*item).c_str());
        continue;
      }
      char size[32];
      std::snprintf(size, sizeof size, "%d x %d", t->width, t->height);
      std::printf("  %-32s %11s %-9s %2d levels, permanent %d, value %d%s\n", itemName(*item).c_str(), size,
                  formatText(t->format).c_str(), t->size(), t->permanentLevel, item->value, item->flag ? ", flag" : "");
    }
  }
  return 0;
}

bool recogniseCdds(const unsigned char* data, size_t size, const std::string&) {
  // The file must begin with the four-byte magic.
  return size >= 4 && std::memcmp(data, cdds::File::kMagic, 4) == 0;
}

bool verifyCdds(const misc::mmf& file, KindFault& fault) {
  textures::FileFault f;
  // The textures fault is copied into the tool's KindFault.
  if (textures::VerifyCddsFile(file.getData(), file.getSize(), f)) return true;
  fault.what = f.what;
  fault.offset = f.offset;
  return false;
}

// Order 5: kinds with a signature are tried first.
const FileKindRegistrar registrar({"cdds", 5, recogniseCdds, infoCdds, verifyCdds});

}  // namespace

}  // namespace tool
