#include "misc/ptr.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "misc/arena.h"
#include "misc/mmf_write.h"
#include "misc/vector.h"
#include "platform/reserve.h"

namespace {

struct Node {
  int32_t value;
  misc::ptr<Node> next;
  misc::vector<int32_t> items;
};
static_assert(sizeof(misc::ptr<Node>) == 4);
static_assert(sizeof(misc::vector<int32_t>) == 8);
static_assert(alignof(misc::ptr<Node>) == 1 && alignof(misc::vector<int32_t>) == 1);
static_assert(sizeof(Node) == 16);
static_assert(offsetof(Node, next) == 4 && offsetof(Node, items) == 8);

// A record with a destructor: its arrays carry the 4-byte count prefix.
int gDestroyed = 0;
struct Owned {
  int32_t tag = 7;
  ~Owned() { ++gDestroyed; }
};

std::string message(const misc::error& e) { return e.text() ? e.text() : ""; }

TEST(Ptr, NullAndSelfRelativeOffsets) {
  misc::mmf_write image(4);
  image.Create(nullptr, 4096);
  Node* a = new (image) Node();
  Node* b = new (image) Node();
  EXPECT_TRUE(a->next.isNull());
  EXPECT_EQ(a->next.get(), nullptr);

  a->next = b;
  EXPECT_EQ(a->next.get(), b);
  EXPECT_EQ(a->next.offset(), 16 - 4);  // from the field at 4 to the record at 16
  b->next = a;
  EXPECT_EQ(b->next.offset(), -(16 + 4));

  // A copy at another address designates the same target.
  Node* c = new (image) Node(*a);
  EXPECT_EQ(c->next.get(), b);
  EXPECT_NE(c->next.offset(), a->next.offset());
  c->next = nullptr;
  EXPECT_EQ(c->next.offset(), 0);
  image.Release();
}

TEST(Ptr, TargetOutOfReachThrowsInsteadOfWrapping) {
  // Two pages 3 GiB apart in one image reservation (too large for the arena, so placed outside
  // it): no 32-bit offset joins them.
  const size_t span = size_t{3} << 30;
  char* range = static_cast<char*>(misc::arena::instance().reserve(span));
  ASSERT_NE(range, nullptr);
  size_t page = platform::pageSize();
  ASSERT_TRUE(platform::commit(range, page));
  ASSERT_TRUE(platform::commit(range + span - page, page));

  auto* field = new (range) misc::ptr<char>();
  char* far = range + span - page;
  try {
    field->set(far);
    ADD_FAILURE() << "stored an offset that cannot reach";
  } catch (const misc::error& e) {
    EXPECT_NE(message(e).find("out of reach"), std::string::npos);
  }
  EXPECT_TRUE(field->isNull());  // unchanged

  // Copying a reference to a place that cannot reach its target throws too.
  auto* near = new (range + 64) misc::ptr<char>(range + 128);
  try {
    new (far) misc::ptr<char>(*near);
    ADD_FAILURE() << "copied an unreachable reference";
  } catch (const misc::error&) {
  }
  // Just within reach on both sides.
  field->set(range + INT32_MAX);
  EXPECT_EQ(field->get(), range + INT32_MAX);
  ASSERT_TRUE(platform::commit(range + (size_t{1} << 31), 4));
  auto* high = new (range + (size_t{1} << 31)) misc::ptr<char>();
  high->set(range);
  EXPECT_EQ(high->offset(), INT32_MIN);
  EXPECT_EQ(high->get(), range);
  misc::arena::instance().release(range, span);
}

bool reachable(const void* from, const void* to) {
  const int64_t d = reinterpret_cast<intptr_t>(to) - reinterpret_cast<intptr_t>(from);
  return d >= INT32_MIN && d <= INT32_MAX;
}

TEST(Ptr, CopiesKeptOutsideImagesDesignateTheSameTargets) {
  misc::mmf_write image(4);
  image.Create(nullptr, 1 << 16);
  Node* a = new (image) Node();
  Node* b = new (image) Node();
  a->value = 1;
  b->value = 2;
  a->next = b;
  a->items.allocate(3, image);
  a->items[2] = 42;

  // On the stack, in standard containers (moved about as they grow), and copies of copies.
  Node onStack = *a;
  EXPECT_EQ(onStack.next.get(), b);
  EXPECT_EQ(onStack.items.data(), a->items.data());
  EXPECT_EQ(onStack.items[2], 42);
  if (!reachable(&onStack.next, b)) {
    EXPECT_TRUE(misc::detail::farBand(onStack.next.offset()));
  }
  std::vector<Node> kept;
  for (int i = 0; i < 100; ++i) kept.push_back(i % 2 ? onStack : *a);
  for (const Node& n : kept) {
    ASSERT_EQ(n.next.get(), b);
    ASSERT_EQ(n.items.count(), 3);
    ASSERT_EQ(n.items[2], 42);
  }
  std::map<int, Node> byKey;
  byKey.emplace(1, kept.back());
  EXPECT_EQ(byKey.at(1).next->value, 2);

  // Back into the image: a plain self-relative offset again.
  Node* back = new (image) Node(kept[7]);
  EXPECT_EQ(back->next.offset(), image.getOffset(b) - image.getOffset(&back->next));
  EXPECT_EQ(back->next.get(), b);
  EXPECT_EQ(back->items.data(), a->items.data());

  // A copy on the stack may also designate the stack, and null.
  Node local{};
  local.next = &onStack;
  EXPECT_EQ(local.next.get(), &onStack);
  local.next = nullptr;
  EXPECT_TRUE(local.next.isNull());
  image.Release();
}

TEST(Ptr, FarTargetsAreHeldOnceAndForgottenWithTheirMemory) {
  auto* heap = static_cast<int32_t*>(misc::arena::instance().allocate(64));
  heap[0] = 9;
  const size_t before = misc::detail::farTargetCount();
  std::vector<misc::ptr<int32_t>> copies;
  for (int i = 0; i < 1000; ++i) copies.emplace_back(heap);
  for (const auto& p : copies) ASSERT_EQ(*p, 9);
  const size_t held = misc::detail::farTargetCount();
  EXPECT_LE(held, before + 1);  // one target, however many copies
  misc::arena::instance().deallocate(heap);
  EXPECT_EQ(misc::detail::farTargetCount(), held == before ? before : held - 1);
}

TEST(Ptr, InPlaceFieldsReadEveryOffsetSelfRelative) {
  // An image almost 2 GiB long (reserved, two pages committed): a reference from its last page
  // to its first stores an offset near INT32_MIN, the values copies outside images use for far
  // references. In place it is an offset like any other.
  misc::arena& a = misc::arena::instance();
  const size_t span = (size_t{1} << 31) - (size_t{1} << 20);
  char* range = static_cast<char*>(a.reserve(span));
  ASSERT_NE(range, nullptr);
  const size_t page = platform::pageSize();
  ASSERT_TRUE(platform::commit(range, page));
  ASSERT_TRUE(platform::commit(range + span - page, page));
  auto* field = new (range + span - page) misc::ptr<char>(range + 8);
  EXPECT_TRUE(misc::detail::farBand(field->offset()));
  EXPECT_EQ(field->offset(), static_cast<int32_t>(8 - static_cast<int64_t>(span - page)));
  EXPECT_EQ(field->get(), range + 8);
  misc::ptr<char> copy = *field;  // elsewhere, the same target
  EXPECT_EQ(copy.get(), range + 8);
  a.release(range, span);
}

TEST(Vector, ArrayThatCannotBeReachedLeavesTheImageAsItWas) {
  // A 5 GiB image reservation: the other image lies outside it, so one of its two ends is too
  // far away.
  const size_t span = size_t{5} << 30;
  char* range = static_cast<char*>(misc::arena::instance().reserve(span));
  ASSERT_NE(range, nullptr);
  size_t page = platform::pageSize();
  misc::mmf_write image(8);
  image.Create(nullptr, 1 << 16);
  int before = image.getUsed();
  int thrown = 0;
  for (char* at : {range, range + span - page}) {
    ASSERT_TRUE(platform::commit(at, page));
    auto* v = new (at) misc::vector<int32_t>();
    try {
      v->allocate(4, image);
      EXPECT_EQ(v->count(), 4);
    } catch (const misc::error&) {
      ++thrown;
      EXPECT_TRUE(v->empty());
      EXPECT_EQ(image.getUsed(), before);
    }
    before = image.getUsed();
  }
  EXPECT_GE(thrown, 1);
  image.Release();
  misc::arena::instance().release(range, span);
}

TEST(Vector, AllocatesOnceInImageAndOnHeap) {
  misc::mmf_write image(8);
  image.Create(nullptr, 1 << 16);
  Node* n = new (image) Node();
  n->items.allocate(3, image);
  ASSERT_EQ(n->items.count(), 3);
  EXPECT_EQ(image.getOffset(n->items.data()), 16);  // right after the 16-byte node
  for (int i = 0; i < 3; ++i) n->items[i] = i * 10;
  int32_t* first = n->items.data();
  n->items.allocate(5, image);  // already has data: nothing happens
  EXPECT_EQ(n->items.count(), 3);
  EXPECT_EQ(n->items.data(), first);
  misc::vector<int32_t> none;
  none.allocate(0, image);
  none.allocate(-2, image);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(image.getUsed(), 32);

  // A record built outside an image: heap arrays from the arena, copies re-based.
  auto* heap = static_cast<Node*>(misc::arena::instance().allocate(sizeof(Node)));
  new (heap) Node();
  heap->items.allocate(4, nullptr);
  ASSERT_EQ(heap->items.count(), 4);
  EXPECT_TRUE(misc::arena::instance().isHeap(heap->items.data()));
  heap->items[3] = 42;
  auto* copy = static_cast<Node*>(misc::arena::instance().allocate(sizeof(Node)));
  new (copy) Node(*heap);
  EXPECT_EQ(copy->items.data(), heap->items.data());
  EXPECT_EQ(copy->items[3], 42);
  heap->items.freeHeap();
  EXPECT_TRUE(heap->items.empty());
  n->items.freeHeap();  // image elements are only forgotten
  EXPECT_EQ(first[2], 20);
  misc::arena::instance().deallocate(heap);
  misc::arena::instance().deallocate(copy);
  image.Release();
}

TEST(Vector, DestructibleElementsCarryACountPrefix) {
  misc::mmf_write image(8);
  image.Create(nullptr, 1 << 16);
  misc::vector<Owned>* v = new (image) misc::vector<Owned>();
  v->allocate(5, image);
  ASSERT_EQ(v->count(), 5);
  char* block = static_cast<char*>(image.getPointer(8));  // the vector took the first 8 bytes
  int32_t prefix;
  std::memcpy(&prefix, block, 4);
  EXPECT_EQ(prefix, 5);
  EXPECT_EQ(reinterpret_cast<char*>(v->data()), block + 4);
  EXPECT_EQ((*v)[4].tag, 7);
  EXPECT_EQ(image.getUsed(), 8 + 24);  // 5 x 4 + 4 = 24, already a multiple of 8

  struct Holder : misc::arena_object {
    misc::vector<Owned> owned;
  };
  auto* h = new Holder();
  h->owned.allocate(3, nullptr);
  std::memcpy(&prefix, reinterpret_cast<char*>(h->owned.data()) - 4, 4);
  EXPECT_EQ(prefix, 3);
  gDestroyed = 0;
  h->owned.freeHeap();
  EXPECT_EQ(gDestroyed, 3);
  delete h;
  image.Release();
}

TEST(Vector, CountTimesSizeCannotOverflow) {
  struct Big {
    char bytes[1 << 20];
  };
  misc::mmf_write image(1);
  image.Create(nullptr, 1 << 20);
  misc::vector<Big> v;
  try {
    v.allocate(INT32_MAX, image);  // 2^51 bytes: must not wrap into a small request
    ADD_FAILURE();
  } catch (const misc::error& e) {
    EXPECT_EQ(message(e), "Memory overflow 1048576");
  }
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(image.getUsed(), 0);
  try {
    v.allocate(INT32_MAX, nullptr);
    ADD_FAILURE();
  } catch (const misc::error& e) {
    EXPECT_EQ(message(e).rfind("Memory overflow", 0), 0u);
  }
  image.Release();
}

}  // namespace
