// Precomputed random tables: a uniform table whose values are spread over their bins more evenly
// than chance (redrawn until a chi-squared test passes), and a normal table made from it.
// The library makes both while it loads, identical in every run: globalUniformRandom (2000
// values, seed 78954602, 20 bins, limit 6.0) and globalNormalRandom; globalRandomManager owns
// them. RandomObject reads a table cyclically.
//
// The tables are written once, while the library loads, and only read afterwards; a manager is
// changed by one thread at a time.
#pragma once

#include <list>
#include <vector>

#include "corvane/export.h"

class CORVANE_API RandomManager {
 public:
  RandomManager() = default;
  ~RandomManager();  // destroys every table it holds
  RandomManager(const RandomManager&) = delete;
  RandomManager& operator=(const RandomManager&) = delete;

  // A table of `count` values k / 32767 drawn from the 15-bit generator seeded with `seed`, drawn
  // again as a whole until chi-squared over `bins` equal bins of [0, 1] is at most `limit`. Null
  // (reported) for no values, no bins or a limit below 0 that no table can meet. Should the limit
  // not be met within kMaxDraws values, the most even table drawn is kept (reported).
  std::vector<float>* createUniform(unsigned seed, unsigned count, unsigned bins, float limit);
  // A table of the uniform table's size: each value the sum of the next 12 values of the uniform
  // table, read cyclically from `offset`, minus 6 (mean 0, variance 1). Null for a null table
  // (reported); an empty uniform table gives an empty one (reported).
  std::vector<float>* createNormal(std::vector<float>* uniform, unsigned offset);

  // Adopts a table (null is ignored).
  void add(std::vector<float>* table);
  // Destroys a table of the manager and forgets it (null and unknown tables are ignored).
  void remove(std::vector<float>* table);

  static constexpr unsigned long long kMaxDraws = 1ull << 25;

 private:
  std::list<std::vector<float>*> tables_;
};

extern CORVANE_API RandomManager globalRandomManager;
extern CORVANE_API std::vector<float>* globalUniformRandom;  // owned by globalRandomManager
extern CORVANE_API std::vector<float>* globalNormalRandom;   // owned by globalRandomManager
