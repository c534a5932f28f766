/*
 * Tests the pixel codec and the image loader against a software device. Codec tests encode and
 * decode levels in DXT and plain formats with every DxtFit, checking exact colours, PSNR floors,
 * transparent pixels in partial blocks, the box filter and block padding. Loader tests build DDS
 * files by hand with ddsFile and BMP or TGA pictures with stb_image_write. They then check kept
 * and made levels, conversion, refused headers and truncations, creation in each pool, the
 * name-to-format rule, and that device failures leave no texture behind.
 */
#include "geomesh/textures/image_loader.h"

#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "geomesh/textures/dds.h"
#include "geomesh/textures/pixel_codec.h"
#include "platform/gfx/format.h"
#include "platform/gfx/software_device.h"
#include "platform/testing/temp_dir.h"

namespace {

using platform::gfx::SoftwareDevice;
using textures::RgbaImage;

// Red ramps across x, green down y, blue along the diagonal, and alpha falls with y unless opaque.
// w and h must each be at least 2, because of the divisions by w - 1 and h - 1.
RgbaImage gradient(uint32_t w, uint32_t h, bool opaque = false) {
  RgbaImage img{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &img.pixels[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
      p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
      p[2] = static_cast<uint8_t>((x + y) * 255 / (w + h - 2));
      p[3] = opaque ? 255 : static_cast<uint8_t>(255 - y * 255 / (h - 1));
    }
  return img;
}

// Only the first `channels` bytes of each RGBA pixel count. Identical images return 99 in place of
// infinity, while a mean squared error of 1 gives 10 log10(65025), about 48.1 dB.
double psnr(const RgbaImage& a, const RgbaImage& b, int channels) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    if (static_cast<int>(i % 4) >= channels) continue;
    double d = double(a.pixels[i]) - double(b.pixels[i]);
    sum += d * d;
    ++n;
  }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

constexpr textures::DxtFit kFits[] = {textures::DxtFit::Range, textures::DxtFit::Cluster,
                                      textures::DxtFit::IterativeCluster, textures::DxtFit::Stb,
                                      textures::DxtFit::StbHighQuality};

TEST(PixelCodec, DxtSolidColoursAreExact) {
  // Colours on the 5-6-5 grid and any alpha survive a DXT block unchanged.
  const uint8_t colours[][4] = {{255, 0, 0, 255}, {0, 255, 0, 17}, {0, 0, 255, 128}, {132, 130, 132, 0},
                                {255, 255, 255, 255}, {0, 0, 0, 255}};
  for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5})
    for (textures::DxtFit fit : kFits)
      for (const auto& c : colours) {
        RgbaImage img{8, 4, {}};
        for (int i = 0; i < 32; ++i) img.pixels.insert(img.pixels.end(), c, c + 4);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(textures::encodeLevel(f, img, bytes, fit));
        // 8 x 4 is two 4 x 4 blocks: 8 bytes each for DXT1 and 16 for DXT3 and DXT5.
        ASSERT_EQ(bytes.size(), f == D3DFMT_DXT1 ? 16u : 32u);
        RgbaImage back;
        ASSERT_TRUE(textures::decodeLevel(f, bytes.data(), 8, 4, back));
        for (size_t i = 0; i < back.pixels.size(); i += 4) {
          // DXT1 has one bit of alpha, so an alpha below 128 decodes as transparent black.
          if (f == D3DFMT_DXT1 && c[3] < 128) {
            EXPECT_EQ(back.pixels[i + 3], 0);  // transparent black
            continue;
          }
          EXPECT_EQ(back.pixels[i], c[0]);
          EXPECT_EQ(back.pixels[i + 1], c[1]);
          EXPECT_EQ(back.pixels[i + 2], c[2]);
          // DXT3 keeps 4 bits of alpha, rounded to a multiple of 17; for example, 128 becomes (136
          // / 17) * 17 = 136 and 17 stays 17. DXT5 keeps a solid alpha exactly.
          const int alpha = f == D3DFMT_DXT1 ? 255 : f == D3DFMT_DXT3 ? (c[3] + 8) / 17 * 17 : c[3];
          EXPECT_EQ(back.pixels[i + 3], alpha);
        }
      }
}

TEST(PixelCodec, DxtGradientsKeepAbove35dB) {
  for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT5})
    for (textures::DxtFit fit : kFits) {
      // DXT1 keeps one bit of alpha: its picture is opaque.
      const RgbaImage img = gradient(64, 64, f == D3DFMT_DXT1);
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(textures::encodeLevel(f, img, bytes, fit));
      RgbaImage back;
      ASSERT_TRUE(textures::decodeLevel(f, bytes.data(), 64, 64, back));
      EXPECT_GT(psnr(img, back, 3), 35.0) << f << " fit " << int(fit);
      if (f == D3DFMT_DXT5) {
        EXPECT_GT(psnr(img, back, 4), 35.0);
      }
    }
}

TEST(PixelCodec, DefaultFitKeepsTransparentPixelsAndPartialBlocks) {
  // 30 x 29 pixels: whole blocks and partial ones along two sides. In the left 10 columns every
  // pixel is transparent, so DXT1 blocks there need the punch-through mode that stb_dxt cannot
  // make; the block of columns 8 to 11 mixes both kinds.
  constexpr uint32_t w = 30, h = 29;
  RgbaImage img = gradient(w, h, true);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < 10; ++x) img.pixels[(y * w + x) * 4 + 3] = 20;
  for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5}) {
    SCOPED_TRACE(f);
    // The visible colours' error, and the alpha values checked, for one fit.
    auto colourPsnr = [&](textures::DxtFit fit) {
      std::vector<uint8_t> bytes;
      EXPECT_TRUE(textures::encodeLevel(f, img, bytes, fit));
      EXPECT_EQ(bytes.size(), platform::gfx::levelSize(f, w, h));
      RgbaImage back;
      EXPECT_TRUE(textures::decodeLevel(f, bytes.data(), w, h, back));
      double sum = 0;
      int n = 0;
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
          const uint8_t* a = &img.pixels[(y * w + x) * 4];
          const uint8_t* b = &back.pixels[(y * w + x) * 4];
          if (f == D3DFMT_DXT1 && x < 10) {
            EXPECT_EQ(b[3], 0) << x << "," << y;
            continue;
          }
          const int alpha = f == D3DFMT_DXT1 ? 255 : f == D3DFMT_DXT3 ? (a[3] + 8) / 17 * 17 : a[3];
          // DXT5 interpolates alpha, so it may be off by 2; the others must be exact.
          EXPECT_NEAR(b[3], alpha, f == D3DFMT_DXT5 ? 2 : 0) << x << "," << y;
          for (int k = 0; k < 3; ++k, ++n) sum += (double(a[k]) - double(b[k])) * (double(a[k]) - double(b[k]));
        }
      // PSNR over the colours of the visible pixels only.
      return 10 * std::log10(255.0 * 255.0 / (sum / n));
    };
    const double ours = colourPsnr(textures::kDefaultDxtFit);
    EXPECT_GT(ours, 30.0);  // three ramps at once across 30 pixels: a hard picture for 4 colours
    // The default fit may trail the Range fit by at most half a decibel.
    EXPECT_GT(ours, colourPsnr(textures::DxtFit::Range) - 0.5);
  }
}

TEST(PixelCodec, PlainFormatsRoundTripTheirOwnValues) {
  struct Case {
    D3DFORMAT format;
    uint8_t rgba[4];  // a value the format holds exactly
  };
  // Each value is one the format holds exactly. For example, A4R4G4B4 takes multiples of 17, and
  // R3G3B2's 36 is 3-bit 1 expanded and 85 is 2-bit 1 times 85.
  const Case cases[] = {{D3DFMT_A8R8G8B8, {1, 2, 3, 4}}, {D3DFMT_X8R8G8B8, {9, 8, 7, 255}},
                        {D3DFMT_R8G8B8, {200, 100, 50, 255}}, {D3DFMT_R5G6B5, {255, 130, 0, 255}},
                        {D3DFMT_A1R5G5B5, {8, 16, 255, 0}}, {D3DFMT_X1R5G5B5, {8, 16, 255, 255}},
                        {D3DFMT_A4R4G4B4, {17, 34, 51, 68}}, {D3DFMT_L8, {77, 77, 77, 255}},
                        {D3DFMT_A8L8, {5, 5, 5, 6}}, {D3DFMT_A8, {0, 0, 0, 99}}, {D3DFMT_R3G3B2, {36, 219, 85, 255}},
                        {D3DFMT_A4L4, {34, 34, 34, 238}}, {D3DFMT_A8R3G3B2, {255, 0, 170, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    RgbaImage img{3, 2, {}};
    for (int i = 0; i < 6; ++i) img.pixels.insert(img.pixels.end(), c.rgba, c.rgba + 4);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(textures::encodeLevel(c.format, img, bytes));
    // An odd 3 x 2 level must still be packed to levelSize.
    EXPECT_EQ(bytes.size(), platform::gfx::levelSize(c.format, 3, 2));
    RgbaImage back;
    ASSERT_TRUE(textures::decodeLevel(c.format, bytes.data(), 3, 2, back));
    EXPECT_EQ(back.pixels, img.pixels);
  }
  EXPECT_FALSE(textures::canConvert(D3DFMT_P8));
  EXPECT_FALSE(textures::canConvert(D3DFMT_V8U8));
}

TEST(PixelCodec, BoxFilterHalvesEverySide) {
  // For 3 x 1 to 1 x 1, the first two pixels are averaged, (0 + 10) / 2 = 5 and so on, and the
  // last column is dropped. The 2 x 2 sums to 7 and rounds 7/4 to 2, 1 x 1 stays as it is, and
  // padToBlocks grows 3 x 1 to 4 x 4.
  RgbaImage img{3, 1, {0, 0, 0, 0, 10, 20, 30, 40, 255, 255, 255, 255}};
  RgbaImage half = textures::halve(img);
  ASSERT_EQ(half.width, 1u);
  ASSERT_EQ(half.height, 1u);
  EXPECT_EQ(half.pixels, (std::vector<uint8_t>{5, 10, 15, 20}));  // the last column is dropped
  RgbaImage square{2, 2, {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4}};
  EXPECT_EQ(textures::halve(square).pixels, (std::vector<uint8_t>{2, 2, 2, 2}));  // 7/4 rounded
  RgbaImage one{1, 1, {9, 9, 9, 9}};
  EXPECT_EQ(textures::halve(one).pixels, one.pixels);
  RgbaImage padded = textures::padToBlocks(img);
  EXPECT_EQ(padded.width, 4u);
  EXPECT_EQ(padded.height, 4u);
  EXPECT_EQ(padded.pixels[(3 * 4 + 3) * 4], 255);  // the corner repeats the last pixel
}

// A DDS file of `stored` levels of a full chain.
std::vector<uint8_t> ddsFile(D3DFORMAT format, uint32_t w, uint32_t h, uint32_t stored, bool fourCC) {
  // The fields are written at the file offsets of the signature plus header. Flag 0x20000 is the
  // mip-count flag that parseDds needs before it reads the count at 28.
  std::vector<uint8_t> b(128, 0);
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  std::memcpy(&b[0], "DDS ", 4);
  put(4, 124);
  put(8, 0x1007 | 0x20000);
  put(12, h);
  put(16, w);
  put(28, stored);
  put(76, 32);
  if (fourCC) {
    put(80, 4);
    put(84, format);
  } else {  // A8R8G8B8
    // 0x41 is kAlphaPixels | kRgb, with the A8R8G8B8 bit count and masks that formatOf matches.
    put(80, 0x41);
    put(88, 32);
    put(92, 0xff0000), put(96, 0xff00), put(100, 0xff), put(104, 0xff000000);
  }
  for (uint32_t i = 0; i < stored; ++i) {
    uint64_t n = platform::gfx::levelSize(format, platform::gfx::mipDimension(w, i), platform::gfx::mipDimension(h, i));
    // Each level gets a distinct byte pattern, so kept levels can be compared with the file's
    // bytes.
    for (uint64_t k = 0; k < n; ++k) b.push_back(static_cast<uint8_t>(k * 7 + i));
  }
  return b;
}

TEST(ImageLoader, DdsKeepsItsLevelsAndMakesTheMissingOnes) {
  const std::vector<uint8_t> file = ddsFile(D3DFMT_DXT1, 32, 16, 3, true);
  textures::ImageLevels levels;
  std::string why;
  ASSERT_TRUE(textures::DecodeImage(file.data(), file.size(), {}, levels, why)) << why;
  EXPECT_EQ(levels.format, D3DFMT_DXT1);
  // The full chain of 32 x 16 is six levels, of which three are stored and three made; level 5 is
  // 1 x 1, one DXT1 block of 8 bytes.
  ASSERT_EQ(levels.levels.size(), 6u);
  textures::DdsImage dds;
  ASSERT_TRUE(textures::parseDds(file.data(), file.size(), 16384, dds, why));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(0, std::memcmp(levels.levels[i].data(), dds.levels[i].data, dds.levels[i].size)) << i;
  EXPECT_EQ(levels.levels[5].size(), 8u);

  // Converted to another format on request: every level.
  const std::vector<uint8_t> argb = ddsFile(D3DFMT_A8R8G8B8, 4, 4, 1, false);
  textures::ImageLoadOptions o;
  o.format = D3DFMT_DXT5;
  ASSERT_TRUE(textures::DecodeImage(argb.data(), argb.size(), o, levels, why)) << why;
  // A 4 x 4 level converted to DXT5 gives the chain 4x4, 2x2, 1x1, and level 0 is one 16-byte
  // block.
  EXPECT_EQ(levels.levels.size(), 3u);
  EXPECT_EQ(levels.levels[0].size(), 16u);

  struct Bad {
    const char* name;
    size_t at;
    uint32_t value;
  };
  // Offset 112 is caps2 (4 + 108); 20000 exceeds the default maxDimension of 16384; and a mip
  // count of 5 with three stored levels fails when level 3 runs past the data.
  for (Bad bad : {Bad{"header size", 4, 100}, Bad{"cube map", 112, 0x200}, Bad{"unknown fourCC", 84, 0x30315844},
                  Bad{"too wide", 16, 20000}, Bad{"zero height", 12, 0}, Bad{"more levels than stored", 28, 5}}) {
    SCOPED_TRACE(bad.name);
    std::vector<uint8_t> copy = file;
    std::memcpy(&copy[bad.at], &bad.value, 4);
    EXPECT_FALSE(textures::DecodeImage(copy.data(), copy.size(), {}, levels, why));
  }
  // Every truncation must fail, from empty, through a cut header, to a cut last level.
  for (size_t cut = 0; cut < file.size(); ++cut) EXPECT_FALSE(textures::DecodeImage(file.data(), cut, {}, levels, why));
}

std::vector<uint8_t> picture(const RgbaImage& img, bool tga) {
  std::vector<uint8_t> out;
  // stb_image_write hands out the encoded bytes in pieces, and each piece is appended to the
  // vector.
  auto sink = [](void* ctx, void* data, int size) {
    auto* v = static_cast<std::vector<uint8_t>*>(ctx);
    v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  };
  const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
  if (tga) stbi_write_tga_to_func(sink, &out, w, h, 4, img.pixels.data());
  else stbi_write_bmp_to_func(sink, &out, w, h, 4, img.pixels.data());
  return out;
}

TEST(ImageLoader, PicturesBecomeFullChainsInTheAskedFormat) {
  SoftwareDevice::Limits limits;
  // A row padding of 20 makes the device pitch differ from the packed rows, so fill must honour
  // it.
  limits.rowPadding = 20;
  SoftwareDevice device(limits);
  struct Case {
    const char* name;
    D3DFORMAT format;
    D3DPOOL pool;
  };
  for (Case c : {Case{"a.bmp", D3DFMT_DXT1, D3DPOOL_MANAGED}, Case{"b.tga", D3DFMT_DXT5, D3DPOOL_DEFAULT},
                 Case{"c.TGA", D3DFMT_DXT5, D3DPOOL_SYSTEMMEM}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(textures::ImageFormatForName(c.name), c.format);
    const RgbaImage img = gradient(64, 32, c.format == D3DFMT_DXT1);
    // c.name[2] is the first letter of the extension, so "a.bmp" is written as BMP and the others
    // as TGA.
    const std::vector<uint8_t> file = picture(img, c.name[2] != 'b');
    textures::ImageLoadOptions o;
    o.format = c.format;
    o.pool = c.pool;
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(textures::CreateTextureFromImageMemory(&device, file.data(), file.size(), o, &t), D3D_OK);
    // 64 x 32 has a full chain of seven levels.
    ASSERT_EQ(t->GetLevelCount(), 7u);
    D3DSURFACE_DESC d{};
    t->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Format, c.format);
    EXPECT_EQ(d.Pool, c.pool);
    RgbaImage back;
    const std::vector<uint8_t> level0 = device.contents(t, 0);
    ASSERT_TRUE(textures::decodeLevel(c.format, level0.data(), 64, 32, back));
    EXPECT_GT(psnr(img, back, 3), 35.0);
    RgbaImage last;
    const std::vector<uint8_t> level6 = device.contents(t, 6);
    ASSERT_TRUE(textures::decodeLevel(c.format, level6.data(), 1, 1, last));
    // The 1 x 1 level is the mean of the whole picture, and the red ramp averages about 127.5.
    EXPECT_NEAR(last.pixels[0], 128, 12);  // the mean of the red ramp
    t->Release();
  }
  // No texture, staging or final, may outlive its use.
  EXPECT_EQ(device.liveTextures(), 0);  // staging textures were released too
  EXPECT_EQ(textures::ImageFormatForName("x.DDS"), D3DFMT_UNKNOWN);
  EXPECT_EQ(textures::ImageFormatForName("grass"), D3DFMT_DXT1);
  EXPECT_EQ(textures::ImageFormatForName("a.tga.bmp"), D3DFMT_DXT1);  // from the first "."

  // Sides that are not multiples of 4 grow to whole blocks for DXT.
  const std::vector<uint8_t> odd = picture(gradient(6, 3), false);
  textures::ImageLevels levels;
  std::string why;
  textures::ImageLoadOptions o;
  o.format = D3DFMT_DXT1;
  ASSERT_TRUE(textures::DecodeImage(odd.data(), odd.size(), o, levels, why)) << why;
  EXPECT_EQ(levels.width, 8u);
  EXPECT_EQ(levels.height, 4u);
  // The limit applies to the picture's own 6 x 3 size, before padding, so width 6 is refused.
  o.maxDimension = 5;
  EXPECT_FALSE(textures::DecodeImage(odd.data(), odd.size(), o, levels, why));
}

TEST(ImageLoader, DeviceFailuresLeaveNothingBehind) {
  SoftwareDevice device;
  const std::vector<uint8_t> file = picture(gradient(16, 16), true);
  textures::ImageLoadOptions o;
  o.format = D3DFMT_DXT5;
  // A non-null marker, so that clearing the out pointer on failure is visible.
  IDirect3DTexture8* t = reinterpret_cast<IDirect3DTexture8*>(1);
  // The first create is the texture itself, and its error passes straight through.
  device.failNthCreate(1);
  EXPECT_EQ(textures::CreateTextureFromImageMemory(&device, file.data(), file.size(), o, &t), E_OUTOFMEMORY);
  EXPECT_EQ(t, nullptr);
  // A managed 16 x 16 DXT5 texture has five levels, each locked once. Failing any one of those
  // locks must release the texture and return the error.
  for (int n = 1; n <= 5; ++n) {
    device.failNthLock(static_cast<uint64_t>(n));
    EXPECT_EQ(textures::CreateTextureFromImageMemory(&device, file.data(), file.size(), o, &t), D3DERR_INVALIDCALL);
    EXPECT_EQ(t, nullptr);
  }
  o.pool = D3DPOOL_DEFAULT;
  // In the default pool the second create is the staging texture.
  device.failNthCreate(2);  // the staging texture
  EXPECT_EQ(textures::CreateTextureFromImageMemory(&device, file.data(), file.size(), o, &t), E_OUTOFMEMORY);
  EXPECT_EQ(device.liveTextures(), 0);
  EXPECT_EQ(device.readOnlyViolations(), 0);

  // Seven bytes that are neither DDS nor a readable picture give kInvalidImageData.
  EXPECT_EQ(textures::CreateTextureFromImageMemory(&device, "garbage", 7, o, &t), textures::kInvalidImageData);
  platform::testing::TempDir dir;
  EXPECT_EQ(textures::CreateTextureFromImageFile(&device, dir.file("none.bmp").c_str(), o, &t), D3DERR_NOTFOUND);
  std::ofstream(dir.file("p.tga"), std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  ASSERT_EQ(textures::CreateTextureFromImageFile(&device, dir.file("p.tga").c_str(), o, &t), D3D_OK);
  t->Release();
}

}  // namespace
