/*
 * Builds precomputed random tables and keeps them in a RandomManager. drawUniform redraws a whole
 * table from a seeded generator until its chi-squared over equal bins is at most the limit,
 * remembering the most even draw in case the budget runs out. createNormal sums 12 uniform values
 * per entry. Every created table is adopted by the manager, which deletes it in remove() or in its
 * destructor. The globals at the end are made in their order of definition.
 */
#include "corvane/random/random_manager.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "corvane/diag/assertion.h"
#include "corvane/random/random_object.h"
#include "corvane/random/uniform_draw.h"
#include "numerix/legacy_rand.h"

namespace {

// Expected hits per bin are count / bins, and each bin adds (n - expected)^2 / expected; with 2000
// values and 20 bins the expectation is 100, so a bin with 110 hits adds 1.
double chiSquared(const std::vector<unsigned>& hits, unsigned count) {
  const double expected = static_cast<double>(count) / static_cast<double>(hits.size());
  double sum = 0;
  for (unsigned n : hits) {
    double d = static_cast<double>(n) - expected;
    sum += d * d / expected;
  }
  return sum;
}

}  // namespace

namespace corvane {

bool drawUniform(std::vector<float>& out, unsigned seed, unsigned count, unsigned bins, float limit,
                 uint64_t maxDraws) {
  // A generator of our own: the C library's is shared with the host, and its range is not
  // 15 bits everywhere.
  numerix::LegacyRand generator(seed);
  out.clear();
  out.reserve(count);
  std::vector<float> best;
  double bestChi = HUGE_VAL;
  std::vector<unsigned> hits(bins);
  for (uint64_t drawn = 0;;) {
    out.clear();
    std::fill(hits.begin(), hits.end(), 0u);
    for (unsigned i = 0; i < count; ++i) {
      // Values run from 0 to 1 inclusive.
      const float v = static_cast<float>(generator.next()) / 32767.0f;
      out.push_back(v);
      // For example, with 20 bins a value of 0.5 goes to bin 10, while 1.0 would give bin 20,
      // which the clamp below folds into bin 19.
      unsigned bin = static_cast<unsigned>(static_cast<float>(bins) * v);
      hits[std::min(bin, bins - 1)]++;  // exactly 1 counts in the last bin
    }
    // drawn counts values, not tables: with 2000 values and kMaxDraws of 2^25 (33554432), at most
    // 16778 tables are drawn.
    drawn += count;
    const double chi = chiSquared(hits, count);
    // On success out already holds the passing table; best is simply dropped.
    if (chi <= limit) return true;
    if (chi < bestChi) {
      bestChi = chi;
      best = out;
    }
    if (drawn >= maxDraws) {
      // best holds the lowest chi-squared seen, set at the first draw because any finite chi is
      // below HUGE_VAL.
      out.swap(best);
      return false;
    }
  }
}

}  // namespace corvane

RandomManager::~RandomManager() {
  for (std::vector<float>* t : tables_) delete t;
}

void RandomManager::add(std::vector<float>* table) {
  if (table != nullptr) tables_.push_back(table);
}

void RandomManager::remove(std::vector<float>* table) {
  if (table == nullptr) return;
  auto it = std::find(tables_.begin(), tables_.end(), table);
  if (it == tables_.end()) return;
  // The table is unlinked before it is deleted; a pointer the manager does not hold is left alone.
  tables_.erase(it);
  delete table;
}

std::vector<float>* RandomManager::createUniform(unsigned seed, unsigned count, unsigned bins, float limit) {
  // Chi-squared is never negative, so a negative limit could never pass.
  if (!CORVANE_ASSERT(count > 0) || !CORVANE_ASSERT(bins > 0) || !CORVANE_ASSERT(limit >= 0.0f)) return nullptr;
  auto table = std::make_unique<std::vector<float>>();
  // A failed draw still yields a table, the most even one.
  if (!corvane::drawUniform(*table, seed, count, bins, limit, kMaxDraws))
    CORVANE_REPORT("chi-squared limit not reached: the most even table drawn is kept");
  // The manager takes ownership; the caller gets a pointer it must not delete.
  add(table.get());
  return table.release();
}

std::vector<float>* RandomManager::createNormal(std::vector<float>* uniform, unsigned offset) {
  if (uniform == nullptr) {
    CORVANE_REPORT("seq != 0");
    return nullptr;
  }
  auto table = std::make_unique<std::vector<float>>();
  // An empty uniform table still yields an empty table, which is also adopted.
  if (CORVANE_ASSERT(!uniform->empty())) {
    RandomObject reader(uniform, offset);
    table->reserve(uniform->size());
    for (size_t i = 0; i < uniform->size(); ++i) {
      float sum = 0.0f;
      // Twelve values in [0, 1] give a sum with mean 6, so subtracting 6 centres it on 0.
      for (int k = 0; k < 12; ++k) sum += reader.get();
      table->push_back(sum - 6.0f);
    }
  }
  add(table.get());
  return table.release();
}

// Made while the library loads, in this order.
RandomManager globalRandomManager;
// Definitions within one file are initialised in order, so the uniform table exists when the
// normal one reads it.
std::vector<float>* globalUniformRandom = globalRandomManager.createUniform(78954602, 2000, 20, 6.0f);
std::vector<float>* globalNormalRandom = globalRandomManager.createNormal(globalUniformRandom, 0);
