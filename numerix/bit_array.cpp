/*
 * Implements BitArray over a heap array of 32-bit words. Allocations use nothrow new and leave the
 * array unchanged when they fail, and new words start zeroed. Bits past size in the last word may
 * hold stale ones from SetAll or a shrink, so growing clears them first and HaveAnyBitSet reads
 * only bits below size.
 */
#include "numerix/bit_array.h"

#include <algorithm>
#include <cstring>
#include <new>

BitArray::BitArray(int n) {
  const int count = wordsFor(n);
  if (count == 0) return;
  words = new (std::nothrow) uint32_t[static_cast<size_t>(count)]();
  if (words) size = n;
}

// The members start null and 0 from their initialisers, so the assignment has nothing to free.
BitArray::BitArray(const BitArray& o) { *this = o; }

BitArray& BitArray::operator=(const BitArray& o) {
  if (this == &o) return *this;
  const int count = wordsFor(o.size);
  uint32_t* copy = nullptr;
  if (count > 0) {
    // The copy is made before the old words are freed, so a failed allocation leaves this array as
    // it was.
    copy = new (std::nothrow) uint32_t[static_cast<size_t>(count)];
    if (!copy) return *this;
    std::memcpy(copy, o.words, static_cast<size_t>(count) * sizeof(uint32_t));
  }
  delete[] words;
  words = copy;
  size = count > 0 ? o.size : 0;
  return *this;
}

BitArray::~BitArray() { delete[] words; }

void BitArray::clearFrom(int bit, int count) {
  // Clears single bits up to the next word boundary, then whole words. Bit 33 with 2 words clears
  // 33 to 63 one by one; bit 32 with 3 words fills words 1 and 2.
  for (int i = bit; i < count * 32; ++i) {
    if (i % 32 == 0) {
      std::fill(words + i / 32, words + count, 0u);
      return;
    }
    words[i / 32] &= ~(1u << (i % 32));
  }
}

void BitArray::SetSize(int n, bool keep) {
  n = std::max(n, 0);
  const int have = wordsFor(size), need = wordsFor(n);
  if (keep && n > size) {
    // Bits past the old size may hold stale ones (SetAll, an earlier shrink): clear them
    // before they become part of the array.
    clearFrom(size, have);
  }
  if (need > have) {
    uint32_t* grown = new (std::nothrow) uint32_t[static_cast<size_t>(need)]();
    if (!grown) return;
    if (keep && have > 0) std::memcpy(grown, words, static_cast<size_t>(have) * sizeof(uint32_t));
    delete[] words;
    words = grown;
  } else if (!keep && need > 0) {
    std::fill(words, words + need, 0u);
  }
  size = n;
}

void BitArray::ClearAll() {
  if (words) std::fill(words, words + wordsFor(size), 0u);
}

void BitArray::SetAll() {
  if (words) std::fill(words, words + wordsFor(size), 0xFFFFFFFFu);
}

void BitArray::Set(int i) {
  if (inRange(i)) words[i / 32] |= 1u << (i % 32);
}

void BitArray::Clear(int i) {
  if (inRange(i)) words[i / 32] &= ~(1u << (i % 32));
}

int BitArray::operator[](int i) const {
  if (!inRange(i)) return 0;
  return static_cast<int>(words[i / 32] & (1u << (i % 32)));
}

bool BitArray::HaveAnyBitSet() const {
  if (size <= 0) return false;
  const int last = (size - 1) / 32;
  for (int w = 0; w < last; ++w)
    if (words[w]) return true;
  for (int i = last * 32; i < size; ++i)
    if (words[last] & (1u << (i % 32))) return true;
  return false;
}
