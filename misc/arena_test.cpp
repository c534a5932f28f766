/*
 * Tests the process-wide arena from four sides. It checks heap blocks for alignment, membership
 * and reuse. It checks records made with placement new in a mapped image that refer to heap
 * records through misc::ptr and back. It checks std::map nodes from arena_allocator whose copies
 * keep pointing at the same vector data. It checks that a reservation shrunk to its head still
 * keeps later reservations off that head.
 */
#include "misc/arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "misc/mmf_write.h"
#include "misc/ptr.h"
#include "misc/vector.h"

namespace {

TEST(Arena, HeapBlocksAreReusedAndTold) {
  misc::arena& a = misc::arena::instance();
  ASSERT_GT(a.size(), 0u);
  void* small = a.allocate(24);
  void* large = a.allocate(100000);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % 16, 0u);
  // Passing a size checks that the whole range of the large block, not only its first byte, lies
  // in the arena.
  EXPECT_TRUE(a.contains(small) && a.contains(large, 100000));
  EXPECT_TRUE(a.isHeap(small));
  // The last byte of the block counts as heap too, so isHeap is expected to answer for any address
  // inside a live block.
  EXPECT_TRUE(a.isHeap(static_cast<char*>(large) + 99999));
  std::memset(large, 1, 100000);
  a.deallocate(small);
  EXPECT_EQ(a.allocate(30), small);  // same size class, last freed first
  a.deallocate(small);
  a.deallocate(large);
  // Once freed, the large block is no longer reported as heap.
  EXPECT_FALSE(a.isHeap(large));
  // A null pointer and a stack address are both expected to pass through deallocate with no
  // effect.
  a.deallocate(nullptr);
  int local = 0;
  a.deallocate(&local);  // not the arena's: ignored
  EXPECT_FALSE(a.isHeap(&local));
}

TEST(Arena, ImagesAndHeapRecordsReachEachOther) {
  // A record made with new (arena_object) points into an image and the image back at it.
  struct Link : misc::arena_object {
    misc::ptr<int32_t> target;
  };
  misc::mmf_write image(4);
  image.Create(nullptr, 1 << 20);
  int32_t* value = new (image) int32_t(5);
  auto* link = new Link();
  link->target = value;
  EXPECT_EQ(*link->target, 5);
  // The reverse link lives in the image and points at a heap record, so references must reach both
  // ways.
  auto* back = new (image) misc::ptr<Link>(link);
  EXPECT_EQ(back->get(), link);
  EXPECT_FALSE(misc::arena::instance().isHeap(value));
  delete link;
  image.Release();
}

TEST(Arena, ContainersOfRecordsWithReferences) {
  struct Rec {
    int32_t key;
    misc::vector<int32_t> items;
  };
  // The map's nodes come from arena_allocator, which is where each Rec's vector field is placed.
  std::map<int, Rec, std::less<int>, misc::arena_allocator<std::pair<const int, Rec>>> m;
  for (int i = 0; i < 50; ++i) {
    Rec& r = m[i];
    r.key = i;
    // With no image given the items come from the heap, which is why each vector is released with
    // freeHeap at the end.
    r.items.allocate(i + 1, nullptr);
    r.items[i] = i * 3;
  }
  auto copy = m;  // copies re-base every vector
  for (auto& [k, r] : copy) {
    ASSERT_EQ(r.items.count(), k + 1);
    EXPECT_EQ(r.items[k], k * 3);
    // The copy's vectors refer to the same element arrays as the originals, so only m's are freed
    // at the end.
    EXPECT_EQ(r.items.data(), m[k].items.data());
  }
  for (auto& [k, r] : m) r.items.freeHeap();
}

TEST(Arena, ShrinkGivesBackTheTail) {
  misc::arena& a = misc::arena::instance();
  char* p = static_cast<char*>(a.reserve(1 << 20));
  ASSERT_NE(p, nullptr);
  misc::mmf_write probe(1);  // commit through the public path: an unnamed image
  a.shrink(p, 1 << 20, 4096);
  char* q = static_cast<char*>(a.reserve(8192));
  ASSERT_NE(q, nullptr);
  // The new reservation may reuse the given-back tail but must not overlap the 4096 bytes kept at
  // p.
  EXPECT_TRUE(q < p || q >= p + 4096);
  a.release(q, 8192);
  // p is released with its size after the shrink, 4096, not the 1 MiB first reserved.
  a.release(p, 4096);
}

}  // namespace
