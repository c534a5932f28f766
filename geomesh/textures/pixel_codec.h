// Pixels between device formats and plain 8-bit RGBA: the conversions the image loader needs to
// make mip levels (box filter) and to encode pictures into the format a texture asks for.
// DXT1 to DXT5 blocks are decoded by libsquish and encoded by stb_dxt or libsquish, one 4 x 4
// block at a time (no threads). Pure functions; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "geomesh/export.h"
#include "platform/gfx/d3d8.h"

namespace textures {

// An image of 8-bit red, green, blue and alpha, rows packed, top row first.
struct RgbaImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width x height x 4
};

// How DXT colour endpoints are chosen: libsquish's fits (range fit fastest, the iterative cluster
// fit best) or stb_dxt's encoder (principal axis and one refinement step, or two for high
// quality). stb_dxt cannot make DXT1 blocks with transparent pixels (alpha below 128): those
// blocks are encoded by libsquish's range fit, so DXT1 keeps its one bit of alpha whatever the
// fit. DXT2 and DXT3 store alpha as 4 bits per pixel, rounded.
enum class DxtFit { Range, Cluster, IterativeCluster, Stb, StbHighQuality };
// The fit the loader uses unless told otherwise. Images are loaded while the host runs, inside a
// time budget per frame, so speed comes first: on a 1024 x 1024 picture stb_dxt's high-quality
// mode is both about twice as fast as libsquish's range fit and better by 1.5 to 2 dB PSNR
// (bench/textures_bench.cpp). The cluster fit is better still but some 30 times slower: offline
// packing (geomesh textures pack) uses it.
inline constexpr DxtFit kDefaultDxtFit = DxtFit::StbHighQuality;

// Whether levels of `format` can be decoded to and encoded from RGBA here.
GEOMESH_API bool canConvert(D3DFORMAT format);

// Decodes a packed level (rows of rowBytes, rowCount of them) of width x height pixels. False
// for a format canConvert refuses.
GEOMESH_API bool decodeLevel(D3DFORMAT format, const uint8_t* data, uint32_t width, uint32_t height,
                             RgbaImage& out);
// Encodes an image into a packed level of `format`. False for a format canConvert refuses.
GEOMESH_API bool encodeLevel(D3DFORMAT format, const RgbaImage& image, std::vector<uint8_t>& out,
                             DxtFit fit = kDefaultDxtFit);

// The next mip level by box filter: max(1, w/2) x max(1, h/2), each pixel the rounded mean of
// the 2 x 2 pixels it covers (of 2 x 1 or 1 x 2 along a side of one pixel).
GEOMESH_API RgbaImage halve(const RgbaImage& image);

// The image grown to whole 4 x 4 blocks by repeating its last column and row.
RgbaImage padToBlocks(const RgbaImage& image);

}  // namespace textures
