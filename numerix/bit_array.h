// BitArray: a growable array of bits kept in 32-bit words (bit i in word i / 32 at position
// i % 32). Indices outside 0 ... size - 1 are ignored by the setters and read as 0. New bits
// start clear. Owns its words. One thread at a time.
#pragma once

#include <cstdint>

#include "numerix/export.h"

class NUMERIX_API BitArray {
 public:
  BitArray() = default;
  // Room for n bits, all clear; size 0 when the allocation fails.
  explicit BitArray(int n);
  BitArray(const BitArray& o);
  BitArray& operator=(const BitArray& o);
  ~BitArray();

  int GetSize() const { return size; }
  // Grows or shrinks to n bits. keep keeps the bits below both sizes; every other bit, and
  // every bit when keep is false, is clear afterwards. Unchanged when the allocation fails.
  void SetSize(int n, bool keep);
  void ClearAll();
  void SetAll();  // every allocated word all ones
  void Set(int i);
  void Clear(int i);
  void Set(int i, bool v) { v ? Set(i) : Clear(i); }
  // 0 outside the array or when clear; else the bit's mask within its word.
  int operator[](int i) const;
  bool HaveAnyBitSet() const;

 private:
  static int wordsFor(int bits) { return bits > 0 ? (bits + 31) / 32 : 0; }
  bool inRange(int i) const { return i >= 0 && i < size; }
  void clearFrom(int bit, int words);  // clears bits bit ... words * 32 - 1

  uint32_t* words = nullptr;  // owned; null when empty
  int size = 0;               // bits
};
