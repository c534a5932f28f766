// Reading the header of a DDS image file: its size, its pixel format as a device format, and
// where each of its stored mip levels lies. Plain 2D textures only (no cube maps, volumes or
// extended headers). Pure function of the bytes; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/d3d8.h"

namespace textures {

struct DdsImage {
  D3DFORMAT format = D3DFMT_UNKNOWN;
  uint32_t width = 0, height = 0;
  // The stored levels, level 0 first, each its packed bytes inside the file; levels past a full
  // chain are left out.
  struct Level {
    const uint8_t* data;
    uint64_t size;
  };
  std::vector<Level> levels;
};

// True when the bytes start with the DDS signature.
bool isDds(const void* data, size_t size);

// Parses a DDS file. False with the reason for a damaged or unsupported file, or one wider or
// higher than maxDimension.
bool parseDds(const void* data, size_t size, uint32_t maxDimension, DdsImage& out, std::string& why);

}  // namespace textures
