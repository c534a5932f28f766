// The land textures file as `geomesh info` and `geomesh verify` see it.
#include <cstdio>
#include <cstring>
#include <string>

#include "geomesh/textures/land_textures_file.h"
#include "geomesh/textures/texture_verify.h"
#include "misc/mmf.h"
#include "platform/gfx/format.h"
#include "tools/file_kind.h"
#include "tools/text.h"

namespace tool {

namespace {

// When the graphics format table has no name for the code, this falls back to the signed decimal
// code, so an unnamed format such as 12345 still prints as "12345".
std::string formatText(int32_t code) {
  const char* name = platform::gfx::formatName(static_cast<D3DFORMAT>(static_cast<uint32_t>(code)));
  return name != nullptr ? name : std::to_string(code);
}

int infoLandTextures(const std::string& path, const misc::mmf& file, bool json) {
  // The mapped bytes are read in place as the header, and every entry and surface below is reached
  // through it.
  const auto& h = *reinterpret_cast<const TexFileHeader*>(file.getData());
  // With no entries, first is null, and neither loop below reads through it.
  const TexFileHeader::texture* first = h.textures.count() > 0 ? h.textures.data() : nullptr;
  // Turns a shared pointer into an entry index by its distance from the first entry, so a pointer
  // to the third entry gives 2.
  auto indexOf = [&](const TexFileHeader::texture* t) { return static_cast<int>(t - first); };
  int listed = 0;
  long long levelBytes = 0;
  for (const TexFileHeader::texture& e : h.textures) {
    // An entry whose name starts with a zero byte is counted in the total but not as listed,
    // because the comparison adds 1 or 0.
    listed += e.name[0] != 0;
    // levelBytes totals the size of every surface of every entry, and it is kept in long long so a
    // large sum doesn't overflow int.
    for (const auto& l : e.surfaces) levelBytes += l.size;
  }
  if (json) {
    std::printf("{\"file\": %s, \"format\": \"land textures\", \"version\": %d, \"bytes\": %u, "
                "\"totalSize\": %d, \"entries\": %d, \"listed\": %d, \"levelBytes\": %lld,\n \"textures\": [",
                jsonString(path).c_str(), h.version, file.getSize(), h.totalSize, h.textures.count(), listed,
                levelBytes);
    for (int i = 0; i < h.textures.count(); ++i) {
      const TexFileHeader::texture& e = first[i];
      // Each object after the first gets a leading comma. "shared" is -1 when the entry shares
      // nothing; otherwise it is the index that indexOf computes.
      std::printf("%s\n  {\"name\": %s, \"width\": %d, \"height\": %d, \"format\": %s, \"levels\": %d, "
                  "\"permanentLevel\": %d, \"alpha\": %d, \"palette\": %s, \"shared\": %d}",
                  i ? "," : "", jsonString(fromCp1251(e.name)).c_str(), e.width, e.height,
                  jsonString(formatText(e.format)).c_str(), e.levels().count(), e.permanentLevel, e.alpha,
                  e.palette.isNull() ? "false" : "true", e.shared.isNull() ? -1 : indexOf(e.shared.get()));
    }
    std::printf("]}\n");
    return 0;
  }
  std::printf("%s: land textures file, version %d, %u bytes\n", path.c_str(), h.version, file.getSize());
  std::printf("entries   %d (%d listed by name), %lld bytes of levels, preload %d bytes\n",
              h.textures.count(), listed, levelBytes, h.totalSize);
  std::printf("  %-32s %11s %-9s %6s %9s %s\n", "name", "size", "format", "levels", "permanent", "notes");
  for (int i = 0; i < h.textures.count(); ++i) {
    const TexFileHeader::texture& e = first[i];
    char size[32];
    // Each dimension takes at most eleven characters, so the text always fits the 32-byte buffer,
    // as in "256 x 256".
    std::snprintf(size, sizeof size, "%d x %d", e.width, e.height);
    std::string notes;
    // Notes accumulate, so one entry can show sharing, a palette and the missing-name mark all at
    // once.
    if (!e.shared.isNull()) notes += "shares " + std::string(e.shared->name) + " ";
    if (!e.palette.isNull()) notes += "palette ";
    if (e.name[0] == 0) notes += "(no name: not listed)";
    std::printf("  %-32s %11s %-9s %6d %9d %s\n", fromCp1251(e.name).c_str(), size, formatText(e.format).c_str(),
                e.levels().count(), e.permanentLevel, notes.c_str());
  }
  return 0;
}

bool recogniseLandTextures(const unsigned char* data, size_t size, const std::string&) {
  int32_t version = -1;
  // memcpy reads the word without needing alignment. A file shorter than four bytes keeps version
  // at -1 and is compared with that value.
  if (size >= 4) std::memcpy(&version, data, 4);
  return version == TexFileHeader::kVersion;
}

bool verifyLandTextures(const misc::mmf& file, KindFault& fault) {
  textures::FileFault f;
  if (textures::VerifyLandTexturesFile(file.getData(), file.getSize(), f)) return true;
  // The textures fault is copied field by field into the tool's common fault record.
  fault.what = f.what;
  fault.offset = f.offset;
  return false;
}

// Registers this kind's recogniser, info printer and verifier with the tool's file kind table.
const FileKindRegistrar registrar({"land textures", 20, recogniseLandTextures, infoLandTextures,
                                   verifyLandTextures});

}  // namespace

}  // namespace tool
