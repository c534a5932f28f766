// An ordered map that is also read by position: the i-th entry in key order in constant time.
// Entries are only ever added; reindex() after a batch of additions makes the positions
// current (positions of a map with entries added since give nothing). A copy or a move has its
// own positions. One thread at a time while it is filled; then any number of readers.
#pragma once

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

namespace onlay {

template <class K, class V, class Less = std::less<>>
class IndexedMap {
 public:
  IndexedMap() = default;
  IndexedMap(const IndexedMap& o) : map_(o.map_) { reindex(); }
  IndexedMap(IndexedMap&& o) : map_(std::move(o.map_)) {
    reindex();
    o.order_.clear();
  }
  IndexedMap& operator=(const IndexedMap& o) {
    if (this != &o) {
      map_ = o.map_;
      reindex();
    }
    return *this;
  }
  IndexedMap& operator=(IndexedMap&& o) {
    if (this != &o) {
      map_ = std::move(o.map_);
      reindex();
      o.order_.clear();
    }
    return *this;
  }
  ~IndexedMap() = default;

  // The entry of a key, made (value-initialised) when missing.
  template <class Key>
  V& operator[](Key&& key) {
    return map_.try_emplace(std::forward<Key>(key)).first->second;
  }
  void reindex() {
    order_.clear();
    order_.reserve(map_.size());
    for (auto it = map_.begin(); it != map_.end(); ++it) order_.push_back(it);
  }

  int size() const { return static_cast<int>(map_.size()); }
  bool empty() const { return map_.empty(); }
  // The i-th entry in key order; null outside [0, size) or before reindex().
  const std::pair<const K, V>* at(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= order_.size() || order_.size() != map_.size()) return nullptr;
    return &*order_[static_cast<size_t>(i)];
  }
  std::pair<const K, V>* at(int i) {
    return const_cast<std::pair<const K, V>*>(static_cast<const IndexedMap*>(this)->at(i));
  }
  const std::map<K, V, Less>& map() const { return map_; }

 private:
  std::map<K, V, Less> map_;
  std::vector<typename std::map<K, V, Less>::iterator> order_;
};

}  // namespace onlay
