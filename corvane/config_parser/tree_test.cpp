/*
 * Tests the ordered tree with one-letter string values: insertion before a sibling and at the end
 * position, erasure of whole subtrees and the position it returns, moving runs of children to
 * another parent, depths, the preorder walk with its running depth, and dropping chains a million
 * nodes deep. Each check compares the letters of a node's children, concatenated in order.
 */
#include "corvane/config_parser/tree.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Tree = corvane::tree<std::string>;

// Concatenates the values of the children of the node the iterator stands on; it must not be an
// end position, since begin() reads that node's first child.
std::string children(Tree::sibling_iterator parent) {
  std::string s;
  for (auto it = parent.begin(); it != parent.end(); ++it) s += *it;
  return s;
}

TEST(OrderedTree, InsertBeforeEraseAndDepth) {
  Tree t;
  EXPECT_TRUE(t.empty());
  auto b = Tree::insert(t.end(), "b");
  // b has no previous sibling, so the new node becomes the root's first child and the top level
  // reads a, b.
  Tree::insert(b, "a");
  auto d = Tree::insert(t.end(), "d");
  Tree::insert(d, "c");
  std::string top;
  for (auto it = t.begin(); it != t.end(); ++it) top += *it;
  EXPECT_EQ(top, "abcd");

  auto x = Tree::append(b.get(), "x");
  Tree::append(x.get(), "y");
  Tree::append(b.get(), "z");
  EXPECT_EQ(children(b), "xz");
  EXPECT_EQ(Tree::depth(b.get()), 0);
  // x.begin() stands on y, whose ancestors are x, b and the root, so the count climbs from -1 to
  // 2.
  EXPECT_EQ(Tree::depth(x.begin().get()), 2);

  auto after = Tree::erase(b);  // with its subtree
  EXPECT_EQ(*after, "c");
  top.clear();
  for (auto it = t.begin(); it != t.end(); ++it) top += *it;
  EXPECT_EQ(top, "acd");
  // Erasing c returns d; erasing d, the last child, returns {root, null}, which equals t.end()
  // because both parent and node match.
  auto end = Tree::erase(Tree::erase(after));  // c, then d: the end follows
  EXPECT_TRUE(end.isEnd());
  EXPECT_EQ(end, t.end());
}

TEST(OrderedTree, MovesRunsOfChildren) {
  Tree t;
  auto p = Tree::append(t.root(), "p");
  auto a = Tree::append(t.root(), "a");
  Tree::append(t.root(), "b");
  Tree::moveChildrenAfter(t.root(), a.get(), p.get());
  EXPECT_EQ(children(p), "b");
  // The run after p among the root's children is a, appended after b; p is then the root's only
  // and last child.
  Tree::moveChildrenAfter(t.root(), p.get(), p.get());
  EXPECT_EQ(children(p), "ba");
  EXPECT_EQ(t.root()->last, p.get());
  Tree::eraseAfter(p.get(), p.begin().get());
  EXPECT_EQ(children(p), "b");
}

TEST(OrderedTree, VeryDeepTreesAreDroppedWithoutRecursion) {
  Tree t;
  Tree::node* n = t.root();
  // Each new node is the child of the previous one, so clear() and then the destructor each delete
  // a chain a million deep.
  for (int i = 0; i < 1000000; ++i) n = Tree::append(n, "n").get();
  t.clear();
  EXPECT_TRUE(t.empty());
  n = t.root();
  for (int i = 0; i < 1000000; ++i) n = Tree::append(n, "n").get();
}  // and the destructor

}  // namespace

namespace {

TEST(OrderedTree, PreorderWalk) {
  Tree t;
  std::string walk;
  int depth = 0;
  for (const Tree::node* n = t.root()->first; n != nullptr; n = Tree::preorderNext(n, depth)) walk += n->value;
  EXPECT_EQ(walk, "");
  auto a = Tree::append(t.root(), "a");
  auto b = Tree::append(a.get(), "b");
  Tree::append(Tree::append(b.get(), "c").get(), "d");
  Tree::append(a.get(), "e");
  Tree::append(t.root(), "f");
  // depth is still 0 here because the empty walk took no steps; after d the walk climbs through c
  // and b, lowering depth to 1 for e.
  for (const Tree::node* n = t.root()->first; n != nullptr; n = Tree::preorderNext(n, depth)) {
    walk += n->value;
    walk += static_cast<char>('0' + depth);
    EXPECT_EQ(depth, Tree::depth(n));
  }
  EXPECT_EQ(walk, "a0b1c2d3e1f0");
}

}  // namespace
