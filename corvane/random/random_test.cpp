#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "corvane/diag/assertion_capture.h"
#include "corvane/random/random_manager.h"
#include "corvane/random/random_object.h"
#include "corvane/random/uniform_draw.h"
#include "numerix/legacy_rand.h"

namespace {

using Velmora::Common::AssertionCapture;

// Chi-squared of values k / 32767 over `bins` bins, counted in exact integers.
double chiSquared(const std::vector<int>& draws, unsigned bins) {
  std::vector<int> hits(bins);
  for (int k : draws) hits[std::min<unsigned>(static_cast<unsigned>(int64_t{k} * bins / 32767), bins - 1)]++;
  double e = static_cast<double>(draws.size()) / bins, sum = 0;
  for (int n : hits) sum += (n - e) * (n - e) / e;
  return sum;
}

TEST(RandomTables, UniformTableIsTheFirstEvenEnoughDraw) {
  ASSERT_NE(globalUniformRandom, nullptr);
  ASSERT_EQ(globalUniformRandom->size(), 2000u);
  numerix::LegacyRand generator(78954602);
  int attempts = 0;
  std::vector<int> draws(2000);
  do {
    for (int& k : draws) k = generator.next();
    ++attempts;
    ASSERT_LT(attempts, 100000);
  } while (chiSquared(draws, 20) > 6.0);
  for (size_t i = 0; i < draws.size(); ++i)
    ASSERT_EQ((*globalUniformRandom)[i], static_cast<float>(draws[i]) / 32767.0f) << i;
  RecordProperty("attempts", attempts);

  // Another manager with the same arguments makes the same table.
  RandomManager manager;
  std::vector<float>* again = manager.createUniform(78954602, 2000, 20, 6.0f);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(*again, *globalUniformRandom);
}

TEST(RandomTables, NormalTableSumsTwelveUniformValues) {
  ASSERT_NE(globalNormalRandom, nullptr);
  const std::vector<float>& u = *globalUniformRandom;
  const std::vector<float>& n = *globalNormalRandom;
  ASSERT_EQ(n.size(), u.size());
  double mean = 0, squares = 0;
  for (size_t i = 0; i < n.size(); ++i) {
    float sum = 0.0f;
    for (size_t k = 0; k < 12; ++k) sum += u[(12 * i + k) % u.size()];
    ASSERT_EQ(n[i], sum - 6.0f) << i;
    mean += n[i];
    squares += double{n[i]} * n[i];
  }
  mean /= static_cast<double>(n.size());
  double variance = squares / static_cast<double>(n.size()) - mean * mean;
  // The sums run over the whole uniform table 12 times: the mean is 12 times the uniform table's
  // mean less 6, within three standard errors (12 x 0.29 / sqrt(2000)) of 0.
  EXPECT_NEAR(mean, 0.0, 0.25);
  EXPECT_NEAR(variance, 1.0, 0.15);

  // From an offset: the same sums, starting further on.
  RandomManager manager;
  std::vector<float>* shifted = manager.createNormal(globalUniformRandom, 2003);
  ASSERT_NE(shifted, nullptr);
  float sum = 0.0f;
  for (size_t k = 0; k < 12; ++k) sum += u[(3 + k) % u.size()];
  EXPECT_EQ((*shifted)[0], sum - 6.0f);
}

TEST(RandomTables, BadArgumentsAreRefused) {
  AssertionCapture reports;
  RandomManager manager;
  EXPECT_EQ(manager.createUniform(1, 0, 20, 6.0f), nullptr);
  EXPECT_EQ(manager.createUniform(1, 100, 0, 6.0f), nullptr);
  EXPECT_EQ(manager.createUniform(1, 100, 20, -1.0f), nullptr);
  EXPECT_EQ(manager.createUniform(1, 100, 20, std::numeric_limits<float>::quiet_NaN()), nullptr);
  EXPECT_EQ(manager.createNormal(nullptr, 0), nullptr);
  EXPECT_EQ(reports.count(), 5u);
  EXPECT_EQ(reports.expressions().back(), "seq != 0");

  std::vector<float> empty;
  std::vector<float>* normal = manager.createNormal(&empty, 5);
  ASSERT_NE(normal, nullptr);
  EXPECT_TRUE(normal->empty());
  EXPECT_EQ(reports.count(), 6u);
}

TEST(RandomTables, UnreachableLimitEndsWithTheMostEvenTable) {
  // An odd count never splits evenly over two bins: chi-squared is never 0.
  const unsigned count = 1001;
  const uint64_t maxDraws = 200 * count;
  std::vector<float> table;
  EXPECT_FALSE(corvane::drawUniform(table, 7, count, 2, 0.0f, maxDraws));
  ASSERT_EQ(table.size(), count);
  // Nothing drawn in the attempts was more even.
  numerix::LegacyRand generator(7);
  std::vector<int> draws(count);
  double best = HUGE_VAL;
  for (uint64_t drawn = 0; drawn < maxDraws; drawn += count) {
    for (int& k : draws) k = generator.next();
    best = std::min(best, chiSquared(draws, 2));
  }
  std::vector<int> kept(count);
  for (size_t i = 0; i < count; ++i) kept[i] = static_cast<int>(std::lround(table[i] * 32767.0f));
  EXPECT_EQ(chiSquared(kept, 2), best);
  // A limit met at once.
  EXPECT_TRUE(corvane::drawUniform(table, 7, count, 2, 1e30f, count));
}

TEST(RandomTables, ManagerAddsAndRemoves) {
  RandomManager manager;
  auto* mine = new std::vector<float>{1, 2};
  manager.add(mine);
  manager.add(nullptr);
  std::vector<float> notOwned;
  manager.remove(&notOwned);  // unknown: ignored
  manager.remove(nullptr);
  manager.remove(mine);       // destroyed (ASan would report a leak otherwise, or a double free)
  manager.add(new std::vector<float>{3});  // destroyed with the manager
}

TEST(RandomObject, ReadsCyclically) {
  std::vector<float> table{1.0f, 2.0f, 3.0f};
  RandomObject r(&table, 0);
  EXPECT_EQ(r.get(), 1.0f);
  EXPECT_EQ(r.get(), 2.0f);
  EXPECT_EQ(r.get(), 3.0f);
  EXPECT_EQ(r.get(), 1.0f);
  EXPECT_EQ(r.getOffset(), 1u);
  r.setOffset(7);
  EXPECT_EQ(r.getOffset(), 1u);
  EXPECT_EQ(r.get(), 2.0f);
  r.init(&table, 5);
  EXPECT_EQ(r.get(), 3.0f);

  RandomObject global;
  EXPECT_EQ(global.getOffset(), 0u);
  EXPECT_EQ(global.get(), (*globalUniformRandom)[0]);
}

TEST(RandomObject, MissingOrEmptyTableAnswersZero) {
  AssertionCapture reports;
  std::vector<float> empty;
  RandomObject e(&empty, 3);
  EXPECT_EQ(e.get(), 0.0f);
  e.setOffset(2);
  EXPECT_EQ(e.getOffset(), 0u);
  RandomObject n(nullptr, 3);
  EXPECT_EQ(n.get(), 0.0f);
  EXPECT_EQ(reports.count(), 5u);  // init, get, setOffset on the empty table; init, get on null
  EXPECT_EQ(reports.expressions()[3], "_seq != 0");

  // A table that shrinks under the cursor.
  std::vector<float> table{1.0f, 2.0f, 3.0f};
  RandomObject r(&table, 2);
  table.resize(1);
  EXPECT_EQ(r.get(), 1.0f);
}

}  // namespace
