/*
 * Tests the terrain dispatcher through its free functions. A new dispatcher starts empty and is
 * not current, and making one current raises the terrain generation. Destroying the current
 * dispatcher clears the current pointer, while destroying another one leaves it alone. The order
 * of the virtual operations is checked by reading the slot index out of each member pointer.
 * Further cases check that creating a second surface replaces the dispatcher's surface while the
 * first stays open, and that road files are sorted by road type while damaged images are refused.
 */
#include "geomesh/terrain/terra_dispatch.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#include "geomesh/landscape/ground_probe.h"
#include "geomesh/landscape/surface.h"
#include "geomesh/landscape/surface_impl.h"
#include "geomesh/roads/road_file.h"
#include "geomesh/superficial/superficial2.h"
#include "geomesh/terrain/testing/terrain_fixture.h"

namespace {

using landscape::testing::TerrainFixture;

// The slot a virtual operation's member pointer names (the Itanium C++ ABI: 1 + its offset in
// the table).
template <class F>
long slotOf(F f) {
  // An Itanium pointer to a virtual member is two words. The first holds 1 plus the byte offset of
  // the slot in the table, and the second holds the this-adjustment.
  static_assert(sizeof(F) == 2 * sizeof(ptrdiff_t));
  ptrdiff_t words[2];
  std::memcpy(words, &f, sizeof words);
  // For example, slot 3 on a 64-bit target has offset 24, so words[0] is 25 and (25 - 1) / 8 gives
  // 3.
  return static_cast<long>((words[0] - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
}

TEST(TerraDispatch, EmptyAndCurrent) {
  EXPECT_EQ(GetTerraDispatch(), nullptr);  // before any SetTerraDispatch
  lTerraDispatch* d = CreateTerraDispatch();
  EXPECT_EQ(GetTerraDispatch(), nullptr);  // not made current
  EXPECT_EQ(d->getSurface(), nullptr);
  EXPECT_EQ(d->getSurfaceFile(), nullptr);
  EXPECT_TRUE(d->getObjects().empty() && d->getSuperficials().empty() && d->getRoadFiles().empty() &&
              d->getAirRouteFiles().empty());
  int host = 0;
  // The object list hands back the pointer exactly as it was given.
  d->add(&host);
  EXPECT_EQ(d->getObjects().front(), &host);

  // The generation is read before d is made current, so the test can see that SetTerraDispatch
  // advances it.
  const uint64_t g = landscape::TerrainGeneration();
  SetTerraDispatch(d);
  EXPECT_EQ(GetTerraDispatch(), d);
  EXPECT_GT(landscape::TerrainGeneration(), g);
  SetTerraDispatch(nullptr);
  EXPECT_EQ(GetTerraDispatch(), nullptr);
  SetTerraDispatch(d);
  DestroyTerraDispatch(d);  // clears the current one
  EXPECT_EQ(GetTerraDispatch(), nullptr);
  // Destroying null must be a no-op.
  DestroyTerraDispatch(nullptr);
}

TEST(TerraDispatch, DestroyingAnotherLeavesTheCurrent) {
  lTerraDispatch* a = CreateTerraDispatch();
  lTerraDispatch* b = CreateTerraDispatch();
  SetTerraDispatch(a);
  DestroyTerraDispatch(b);
  EXPECT_EQ(GetTerraDispatch(), a);
  DestroyTerraDispatch(a);
  EXPECT_EQ(GetTerraDispatch(), nullptr);
}

TEST(TerraDispatch, SlotsInOrder) {
  // Without a virtual destructor there are no destructor slots ahead of getSurface, so it can sit
  // at slot 0.
  static_assert(!std::has_virtual_destructor_v<lTerraDispatch>);
  EXPECT_EQ(slotOf(&lTerraDispatch::getSurface), 0);
  EXPECT_EQ(slotOf(&lTerraDispatch::getSurfaceFile), 1);
  EXPECT_EQ(slotOf(&lTerraDispatch::getObjects), 2);
  EXPECT_EQ(slotOf(&lTerraDispatch::getSuperficials), 3);
  EXPECT_EQ(slotOf(&lTerraDispatch::getRoadFiles), 4);
  EXPECT_EQ(slotOf(&lTerraDispatch::getAirRouteFiles), 5);
  EXPECT_EQ(slotOf(&lTerraDispatch::createSurface), 6);
  EXPECT_EQ(slotOf(&lTerraDispatch::addSuperficial), 7);
  EXPECT_EQ(slotOf(&lTerraDispatch::add), 8);
  EXPECT_EQ(slotOf(&lTerraDispatch::addRoadFile), 9);

  lTerraDispatch* d = CreateTerraDispatch();
  d->addSuperficial(nullptr);  // ignored
  d->addRoadFile(nullptr);
  EXPECT_TRUE(d->getSuperficials().empty() && d->getRoadFiles().empty());
  landscape::lSurface* s = d->createSurface();
  EXPECT_EQ(d->getSurface(), s);
  EXPECT_NE(dynamic_cast<landscape::lSurfaceImpl*>(s), nullptr);
  // The test releases the surface itself; it is not released by DestroyTerraDispatch.
  s->Release();
  DestroyTerraDispatch(d);
}

TEST(TerraDispatch, SurfaceCreatedTwiceLeavesTheFirst) {
  TerrainFixture t;
  lTerraDispatch* d = CreateTerraDispatch();
  landscape::lSurface* first = d->createSurface();
  first->Init(nullptr, t.path("surface.bin").c_str());
  EXPECT_EQ(d->getSurfaceFile(), first->getSurfaceFile());
  EXPECT_NE(d->getSurfaceFile(), nullptr);
  landscape::lSurface* second = d->createSurface();
  EXPECT_NE(first, second);
  EXPECT_EQ(d->getSurface(), second);
  // getSurfaceFile follows the dispatcher's current surface, and Init has not given the second
  // surface a file.
  EXPECT_EQ(d->getSurfaceFile(), nullptr);  // not open
  EXPECT_NE(first->getSurfaceFile(), nullptr);  // alive and open
  first->Release();
  second->Release();
  DestroyTerraDispatch(d);
}

// Road files go to the list of their type with their surface-object tables; railways to none;
// images that fail the structural check are not registered.
TEST(TerraDispatch, RoadFilesByType) {
  TerrainFixture t;
  // The mapped road image is copied into a writable buffer, so its header can be edited for each
  // case without touching the file.
  std::vector<char> bytes(t.roadMap.getData(), t.roadMap.getData() + t.roadMap.getSize());
  auto* header = reinterpret_cast<roads::lRoadFile*>(bytes.data());
  // The cases below rely on the fixture having built the surface-object table.
  ASSERT_NE(header->superficial.get(), nullptr);
  struct Case {
    roads::lRoadFile::road_type type;
    size_t roads, air;
  } cases[] = {{roads::lRoadFile::ROADS, 1, 0}, {roads::lRoadFile::RAILWAYS, 0, 0}, {roads::lRoadFile::AIRWAYS, 0, 1}};
  for (const Case& c : cases) {
    // Only the road type changes between cases; the same image goes into a fresh dispatcher each
    // time.
    header->roadType = c.type;
    lTerraDispatch* d = CreateTerraDispatch();
    EXPECT_TRUE(AddCheckedRoadFile(d, bytes.data(), bytes.size()));
    EXPECT_EQ(d->getRoadFiles().size(), c.roads);
    EXPECT_EQ(d->getAirRouteFiles().size(), c.air);
    ASSERT_EQ(d->getSuperficials().size(), 1u);  // the table, whatever the type
    EXPECT_EQ(d->getSuperficials().front(), header->superficial.get());
    DestroyTerraDispatch(d);
  }
  // Damaged: a road count beyond the image; a header of another kind.
  lTerraDispatch* d = CreateTerraDispatch();
  std::vector<char> damaged = bytes;
  const int32_t huge = 0x7FFFFFF;
  // The road count is overwritten in place at its header offset, so the count no longer fits
  // inside the image.
  std::memcpy(damaged.data() + offsetof(roads::lRoadFile, roads), &huge, 4);
  EXPECT_FALSE(AddCheckedRoadFile(d, damaged.data(), damaged.size()));
  // A length of 100 bytes cuts the image short of its contents.
  EXPECT_FALSE(AddCheckedRoadFile(d, bytes.data(), 100));
  EXPECT_FALSE(AddCheckedRoadFile(nullptr, bytes.data(), bytes.size()));
  std::vector<char> other = bytes;
  // Overwriting the first four bytes turns the header into one of another kind. addRoadFile must
  // then register nothing from it, not even its table.
  std::memcpy(other.data(), "xyz ", 4);
  d->addRoadFile(reinterpret_cast<roads::lRoadFile*>(other.data()));
  EXPECT_TRUE(d->getRoadFiles().empty() && d->getSuperficials().empty());
  DestroyTerraDispatch(d);
}

}  // namespace
