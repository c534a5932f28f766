/*
 * Checks two things: that the terrain's calls reach the host at fixed table positions, and that
 * the recording fake keeps each call and answers as set. The slot test reads each slot number out
 * of a pointer to the virtual operation. The fake test drives creation, refusal, link targets and
 * lookups through the base interface only.
 */
#include "geomesh/frame/object_manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "geomesh/frame/testing/object_manager_fake.h"

namespace {

// The slot of a virtual operation, from the Itanium representation of a pointer to a virtual
// member function: its first word is 1 + the byte offset of the slot in the table.
template <class F>
long slotOf(F member) {
  static_assert(sizeof member == 2 * sizeof(uintptr_t));
  uintptr_t word;
  std::memcpy(&word, &member, sizeof word);
  EXPECT_EQ(word & 1, 1u) << "not a virtual operation";
  // Example on a 64-bit target: slot 8 sits 64 bytes in, so the word is 65, and (65 - 1) / 8 gives
  // 8.
  return static_cast<long>((word - 1) / sizeof(void*));
}

TEST(ObjectManager, OperationsSitAtTheirSlots) {
  EXPECT_EQ(slotOf(&viObjectManager::reservedSlot0), 0);
  EXPECT_EQ(slotOf(&viObjectManager::reservedSlot7), 7);
  EXPECT_EQ(slotOf(&viObjectManager::CreateObject), 8);
  EXPECT_EQ(slotOf(&viObjectManager::GetLinkTarget), 9);
  EXPECT_EQ(slotOf(&viObjectManager::reservedSlot10), 10);
  EXPECT_EQ(slotOf(&viObjectManager::FindObject), 11);
  // A virtual destructor would add table entries of its own; the protected destructor also keeps
  // the type from being destroyed outside the host.
  static_assert(!std::has_virtual_destructor_v<viObjectManager>);
  static_assert(!std::is_destructible_v<viObjectManager>, "destroyed by the host only");
}

TEST(ObjectManager, FakeRecordsCallsAndAnswers) {
  frame::testing::RecordingObjectManager fake;
  viObjectManager& m = fake;
  cPosition at;
  at.p = E3::Vector(5, 6, 7);
  viObject* a = m.CreateObject("tree", &at, 1, 0);
  fake.refused.insert("rock");
  EXPECT_EQ(m.CreateObject("rock", &at, 0, 0), nullptr);
  at.p.x = 9;
  viObject* b = m.CreateObject("house", &at, 1, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  ASSERT_EQ(fake.created.size(), 3u);
  EXPECT_EQ(fake.created[0].type, "tree");
  EXPECT_EQ(fake.created[0].address, &at);
  // The placement's x was set to 9 after this call, yet the record still holds 5: the fake copied
  // the bytes when called.
  EXPECT_EQ(fake.created[0].position.p.x, 5);
  EXPECT_EQ(fake.created[1].flag, 0);
  EXPECT_EQ(fake.createdCount(), 2u);

  EXPECT_EQ(m.GetLinkTarget(a), fake.linkTarget(a));
  EXPECT_NE(fake.linkTarget(a), static_cast<void*>(a));
  EXPECT_EQ(m.FindObject("", 5, 7), a);
  EXPECT_EQ(m.FindObject("", 9, 7), b);
  EXPECT_EQ(m.FindObject("", 1, 1), nullptr);
  fake.onFind = [&](const char*, float, float) { return a; };
  EXPECT_EQ(m.FindObject("x", 9, 7), a);
  // Every lookup is recorded, including the one answering null and the one answered by onFind.
  EXPECT_EQ(fake.found.size(), 4u);
}

}  // namespace
