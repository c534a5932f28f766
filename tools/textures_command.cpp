// geomesh textures pack DIR OUT: a land textures file (or with --cdds a cdds container) of every
// DDS, BMP and TGA image in a folder, converted as the texture manager would convert them (BMP
// to DXT1, TGA to DXT5, DDS in its own format), each with its full mip chain. Entries are named
// by file name.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "geomesh/textures/image_loader.h"
#include "geomesh/textures/land_textures_file.h"
#include "geomesh/textures/texture_file_writer.h"
#include "misc/error.h"
#include "misc/nocase.h"
#include "platform/gfx/software_device.h"
#include "tools/command.h"

namespace tool {

namespace {

// Only the text after the last dot is compared, ignoring case. So "stone.Tar.DDS" matches, and a
// name without a dot, or ending in a bare dot, does not.
bool isImage(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string_view ext(name.c_str() + dot);
  return misc::compareNoCase(ext, ".dds") == 0 || misc::compareNoCase(ext, ".bmp") == 0 ||
         misc::compareNoCase(ext, ".tga") == 0;
}

// Returns 0 after writing or printing help, 2 for bad arguments, and otherwise the result of
// failure. Every image is converted before anything is written, so one unreadable image leaves OUT
// untouched.
int runPack(const Args& args) {
  Parsed p;
  if (!parseArgs("textures pack", args, {"--fit"}, {"--cdds"}, p)) return 2;
  if (p.help) {
    std::printf("Usage: geomesh textures pack DIR OUT [--cdds] [--fit range|cluster|iterative]\n"
                "Builds a land textures file OUT (with --cdds a cdds container, every item in list 0) of\n"
                "every .dds, .bmp and .tga image in DIR: BMP pictures\n"
                "become DXT1, TGA pictures DXT5, DDS files keep their format and levels; every texture\n"
                "gets its full mip chain (box filter). Entries are named by file name (fewer than 32\n"
                "characters). --fit chooses how DXT colours are fitted (default cluster).\n");
    return 0;
  }
  if (p.positional.size() != 2) return usageError("textures pack", "expected DIR and OUT");
  textures::ImageLoadOptions options;
  // Cluster stays unless --fit names another method; any unknown name is a usage error.
  options.fit = textures::DxtFit::Cluster;  // offline: quality before speed
  if (p.has("--fit")) {
    const std::string& fit = p.options.at("--fit");
    if (fit == "range") options.fit = textures::DxtFit::Range;
    else if (fit == "cluster") options.fit = textures::DxtFit::Cluster;
    else if (fit == "iterative") options.fit = textures::DxtFit::IterativeCluster;
    else return usageError("textures pack", "unknown fit " + fit);
  }
  const std::string& dir = p.positional[0];
  const std::string& out = p.positional[1];
  std::vector<std::string> names;
  std::error_code ec;
  // Subfolders and other non-regular entries are skipped. A folder that cannot be opened yields no
  // entries and sets ec, which is reported just below.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.is_regular_file(ec) && isImage(entry.path().filename().string()))
      names.push_back(entry.path().filename().string());
  if (ec) return failure("textures pack", "cannot read " + dir + ": " + ec.message());
  if (names.empty()) return failure("textures pack", "no .dds, .bmp or .tga images in " + dir);
  // The case-insensitive sort makes entry order independent of directory order. It also places
  // names that differ only in case side by side, so comparing neighbours catches pairs such as
  // "rock.BMP" and "Rock.bmp".
  std::sort(names.begin(), names.end(), misc::NoCaseLess());
  for (size_t i = 1; i < names.size(); ++i)
    if (misc::compareNoCase(names[i - 1], names[i]) == 0)
      return failure("textures pack", "two images named " + names[i] + " whatever the letter case");

  // The device exists only to host conversion. Its limits allow textures up to 16384 texels a side
  // and 8 GiB (8 << 30 bytes) of memory.
  platform::gfx::SoftwareDevice::Limits limits;
  limits.maxTextureSize = 16384;
  limits.memoryBytes = uint64_t{8} << 30;
  platform::gfx::SoftwareDevice device(limits);
  device.setLogging(false);
  std::vector<textures::LandTextureSource> sources;
  // The guard releases every texture loaded so far on each return path: the name and conversion
  // failures inside the loop, the write error and success.
  struct Release {
    std::vector<textures::LandTextureSource>& s;
    ~Release() {
      for (auto& source : s)
        if (source.texture) source.texture->Release();
    }
  } release{sources};
  for (const std::string& name : names) {
    // This is checked before loading, so an overlong name fails without converting that image.
    if (name.size() >= static_cast<size_t>(TexFileHeader::kNameSize))
      return failure("textures pack", name + ": names of 32 characters or more do not fit an entry");
    // The target format follows each file's extension, while the chosen fit is shared by all
    // images.
    options.format = textures::ImageFormatForName(name.c_str());
    IDirect3DTexture8* t = nullptr;
    const std::string path = dir + "/" + name;
    HRESULT hr = textures::CreateTextureFromImageFile(&device, path.c_str(), options, &t);
    if (hr != D3D_OK) {
      char code[16];
      // The cast prints the HRESULT as eight hex digits; for example, -2 shows as 0xFFFFFFFE.
      // kInvalidImageData gets a plain-language message instead.
      std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
      return failure("textures pack", path + ": cannot be converted (" +
                                          (hr == textures::kInvalidImageData ? std::string("not a readable image") : code) + ")");
    }
    // From here the texture is owned by sources, and the Release guard frees it.
    sources.push_back({name, t});
  }
  try {
    if (p.flag("--cdds")) {
      std::vector<textures::CddsSource> items;
      // Each texture goes to list 0 with both numeric fields zero and the flag false, as the help
      // text promises for --cdds.
      for (const auto& s : sources) items.push_back({s.name, 0, 0, false, s.texture});
      textures::WriteCddsFile(out.c_str(), items);
    } else {
      textures::WriteLandTexturesFile(out.c_str(), sources);
    }
  } catch (const misc::error& e) {
    // A misc::error that carries no text still produces a message.
    return failure("textures pack", out + ": " + (e.text() ? e.text() : "cannot be written"));
  }
  std::error_code sizeError;
  // If the size cannot be read, 0 bytes is printed instead of failing, since the file is already
  // written.
  const auto bytes = std::filesystem::file_size(out, sizeError);
  std::printf("wrote %s: %zu textures, %llu bytes\n", out.c_str(), sources.size(),
              static_cast<unsigned long long>(sizeError ? 0 : bytes));
  return 0;
}

}  // namespace

int runTextures(const Args& args) {
  // Without arguments the usage is printed and 2 returned; an explicit --help or -h returns 0.
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::printf("Usage: geomesh textures pack DIR OUT [--cdds] [--fit range|cluster|iterative]\n"
                "  pack   build a land textures file (or a cdds container) from a folder of .dds, .bmp\n"
                "         and .tga images\n");
    return args.empty() ? 2 : 0;
  }
  // runPack receives the remaining arguments, without "pack".
  if (args[0] == "pack") return runPack(Args(args.begin() + 1, args.end()));
  return usageError("textures", "unknown subcommand " + args[0]);
}

}  // namespace tool
