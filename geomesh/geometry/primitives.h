// The small primitives of geometry sources: a triangle and a line as 16-bit vertex indices, and
// one texture coordinate pair. Stored in file images exactly as memory holds them; plain values,
// any thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little);

// One triangle: three vertex indices, read as signed (at most 32767 vertices per source).
struct li3V {
  int16_t a, b, c;

  int16_t operator[](int i) const { return i == 0 ? a : (i == 1 ? b : c); }
  bool operator==(const li3V&) const = default;
};
static_assert(sizeof(li3V) == 6);
static_assert(offsetof(li3V, b) == 2 && offsetof(li3V, c) == 4);

// One line: two vertex indices.
struct li2V {
  int16_t a, b;
  bool operator==(const li2V&) const = default;
};
static_assert(sizeof(li2V) == 4);

// Texture coordinates of one vertex.
struct ltv2V {
  float u, v;
  bool operator==(const ltv2V&) const = default;
};
static_assert(sizeof(ltv2V) == 8);
