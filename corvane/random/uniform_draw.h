// The drawing behind RandomManager::createUniform, with the bound on values drawn as a
// parameter so that tests can reach it. Internal to the library.
#pragma once

#include <cstdint>
#include <vector>

namespace corvane {

// Fills out with `count` values k / 32767 of the 15-bit generator seeded with `seed`, drawn again
// as a whole until chi-squared over `bins` bins is at most `limit`; after maxDraws values without
// success, the most even table drawn. Answers whether the limit was met. count, bins > 0.
bool drawUniform(std::vector<float>& out, unsigned seed, unsigned count, unsigned bins, float limit,
                 uint64_t maxDraws);

}  // namespace corvane
