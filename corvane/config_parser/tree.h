// An ordered tree: every node holds one value and an ordered list of child nodes. Iterators walk
// the children of one node (the end position included), nodes are inserted before a given
// sibling, a node is erased with its whole subtree, and every node knows its depth.
//
// The configuration parser keeps its parse tree in it, and the XML reader reuses it. It lives in
// our own namespace: names may not be added to namespace std.
//
// Destruction and erasure walk the subtree without recursion, so a tree of any depth is safe to
// drop. One thread at a time.
#pragma once

#include <cstddef>
#include <utility>

#include "corvane/config_parser/small_pool.h"

namespace corvane {

template <class T>
class tree {
 public:
  struct node {
    T value{};
    node* parent = nullptr;
    node* first = nullptr;  // first child
    node* last = nullptr;   // last child
    node* prev = nullptr;
    node* next = nullptr;
    static void* operator new(size_t size) { return poolAllocate(size); }
    static void operator delete(void* p, size_t size) { poolFree(p, size); }
  };

  // A position among the children of one node; the end position has no node.
  class sibling_iterator {
   public:
    sibling_iterator() = default;
    sibling_iterator(node* parent, node* n) : parent_(parent), node_(n) {}

    T& operator*() const { return node_->value; }
    T* operator->() const { return &node_->value; }
    // Nothing happens at the end position.
    sibling_iterator& operator++() {
      if (node_ != nullptr) node_ = node_->next;
      return *this;
    }
    sibling_iterator operator++(int) {
      sibling_iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const sibling_iterator& o) const { return parent_ == o.parent_ && node_ == o.node_; }
    bool operator!=(const sibling_iterator& o) const { return !(*this == o); }

    bool isEnd() const { return node_ == nullptr; }
    node* parent() const { return parent_; }
    node* get() const { return node_; }
    // The children of the current node (not valid at the end position).
    sibling_iterator begin() const { return {node_, node_->first}; }
    sibling_iterator end() const { return {node_, nullptr}; }

   private:
    node* parent_ = nullptr;
    node* node_ = nullptr;
  };

  tree() : root_(new node) {}
  ~tree() {
    clear();
    delete root_;
  }
  tree(const tree&) = delete;
  tree& operator=(const tree&) = delete;

  // The root holds no value of its own; its children are the top-level nodes.
  node* root() const { return root_; }
  bool empty() const { return root_->first == nullptr; }
  sibling_iterator begin() const { return {root_, root_->first}; }
  sibling_iterator end() const { return {root_, nullptr}; }

  // Inserts a new node before `pos`; at the end position it is appended to pos's parent.
  static sibling_iterator insert(sibling_iterator pos, T value) {
    node* parent = pos.parent();
    node* n = new node;
    n->value = std::move(value);
    n->parent = parent;
    node* before = pos.get();
    if (before == nullptr) {
      n->prev = parent->last;
      if (parent->last != nullptr) parent->last->next = n;
      else parent->first = n;
      parent->last = n;
    } else {
      n->next = before;
      n->prev = before->prev;
      if (before->prev != nullptr) before->prev->next = n;
      else parent->first = n;
      before->prev = n;
    }
    return {parent, n};
  }
  static sibling_iterator append(node* parent, T value) { return insert({parent, nullptr}, std::move(value)); }

  // Removes the node with its subtree; the result stands on the following sibling.
  static sibling_iterator erase(sibling_iterator pos) {
    node* n = pos.get();
    if (n == nullptr) return pos;
    node* next = n->next;
    unlink(n);
    destroy(n);
    return {pos.parent(), next};
  }

  // Removes the children of `parent` that follow `after` (all of them when `after` is null).
  static void eraseAfter(node* parent, node* after) {
    node* n = after != nullptr ? after->next : parent->first;
    while (n != nullptr) {
      node* next = n->next;
      unlink(n);
      destroy(n);
      n = next;
    }
  }

  // Moves the children of `from` that follow `after` (all when null) to the end of `to`'s children.
  static void moveChildrenAfter(node* from, node* after, node* to) {
    node* n = after != nullptr ? after->next : from->first;
    if (n == nullptr) return;
    node* tail = from->last;
    // detach the run [n, tail] from `from`
    if (n->prev != nullptr) n->prev->next = nullptr;
    else from->first = nullptr;
    from->last = n->prev;
    // attach it to `to`
    n->prev = to->last;
    if (to->last != nullptr) to->last->next = n;
    else to->first = n;
    to->last = tail;
    for (node* c = n; c != nullptr; c = c->next) c->parent = to;
  }

  void clear() { eraseAfter(root_, nullptr); }

  // The node after n in document order (parents before their children) in a walk of the whole
  // tree, null after the last; depth is kept up to date with the steps.
  static const node* preorderNext(const node* n, int& depth) {
    if (n->first != nullptr) {
      ++depth;
      return n->first;
    }
    while (n->next == nullptr) {
      n = n->parent;
      if (n == nullptr || n->parent == nullptr) return nullptr;  // back at the root
      --depth;
    }
    return n->next;
  }

  // Top-level nodes have depth 0, their children 1, and so on; the root is -1.
  static int depth(const node* n) {
    int d = -1;
    for (const node* p = n->parent; p != nullptr; p = p->parent) ++d;
    return d;
  }

 private:
  static void unlink(node* n) {
    node* parent = n->parent;
    if (n->prev != nullptr) n->prev->next = n->next;
    else parent->first = n->next;
    if (n->next != nullptr) n->next->prev = n->prev;
    else parent->last = n->prev;
    n->prev = n->next = nullptr;
  }

  // Deletes an unlinked node and its subtree, leaves first, without recursion.
  static void destroy(node* top) {
    node* cur = top;
    while (cur != nullptr) {
      if (cur->first != nullptr) {
        cur = cur->first;
        continue;
      }
      node* up = nullptr;
      if (cur != top) {
        node* parent = cur->parent;
        parent->first = cur->next;
        if (cur->next != nullptr) cur->next->prev = nullptr;
        else parent->last = nullptr;
        up = cur->next != nullptr ? cur->next : parent;
      }
      delete cur;
      cur = up;
    }
  }

  node* root_;
};

}  // namespace corvane
