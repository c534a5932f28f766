// RandomObject: a cursor over a table of random values, read cyclically. The table is not owned
// and must outlive the object. Reading a missing or empty table is reported and answers 0.
// One thread per object.
#pragma once

#include <cstddef>
#include <vector>

#include "corvane/export.h"

class CORVANE_API RandomObject {
 public:
  // Reads globalUniformRandom from its start.
  RandomObject();
  RandomObject(std::vector<float>* table, unsigned offset);
  virtual ~RandomObject();

  // Reads `table` from offset modulo its size.
  void init(std::vector<float>* table, unsigned offset);
  // The value at the cursor; the cursor moves on, past the last value to the first.
  float get();
  void setOffset(unsigned n);
  unsigned getOffset() const { return static_cast<unsigned>(cursor_); }

 private:
  std::vector<float>* table_ = nullptr;  // not owned
  size_t cursor_ = 0;                     // index of the next value
};
