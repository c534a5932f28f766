// PNG files for the tool: writing RGB pictures (rendered maps) and reading greyscale heightmaps.
// Both report failures as a message in `error` and return false; nothing is left half-written
// (pictures are replaced atomically).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width * height * 3, rows from the top

  RgbImage() = default;
  RgbImage(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h) * 3, 0) {}
  uint8_t* at(int x, int y) { return &pixels[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

struct GreyImage {
  int width = 0, height = 0;
  int bitDepth = 0;               // 8 or 16 as stored in the file
  std::vector<uint16_t> samples;  // width * height, rows from the top, 0..65535 or 0..255
  uint16_t at(int x, int y) const { return samples[size_t(y) * size_t(width) + size_t(x)]; }
};

bool writePng(const std::string& path, const RgbImage& image, std::string& error);
// Writes a greyscale PNG of image.bitDepth (8 or 16) bits.
bool writeGreyPng(const std::string& path, const GreyImage& image, std::string& error);

// Reads a greyscale PNG of 8 or 16 bits (1, 2 and 4 bits are widened to 8); colour images are
// refused, so that a photograph is never mistaken for a heightmap.
bool readGreyPng(const std::string& path, GreyImage& image, std::string& error);

}  // namespace tool
