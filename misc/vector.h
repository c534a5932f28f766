// misc::vector<T>: an array inside a file image, stored as an int32 element count followed by
// a misc::ptr<T> to the first of `count` contiguous elements (8 bytes, byte-aligned). Indexing
// does not check the bound: callers compare an unsigned index with count() first, and readers
// of untrusted files check every vector once (misc/verify.h).
//
// allocate() fills an empty vector once: in an image, or with a null image in the arena's heap
// (so that records built in memory and in images are the same records). Element types with a
// destructor get a 4-byte prefix holding the count as an int32 right before the first element;
// that prefix is part of the file formats holding such arrays.
//
// Copying copies the count and re-bases the pointer (throws when the copy cannot reach the
// elements). A plain value; one thread at a time per instance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "misc/arena.h"
#include "misc/error.h"
#include "misc/mmf_write.h"
#include "misc/ptr.h"

namespace misc {

template <class T>
class vector {
 public:
  // Whether arrays of T carry the 4-byte count prefix.
  static constexpr bool kPrefixed = !std::is_trivially_destructible_v<T>;

  vector() noexcept = default;
  vector(const vector& other) : data_(other.data_) { std::memcpy(count_, other.count_, 4); }
  vector& operator=(const vector& other) {
    data_ = other.data_;
    std::memcpy(count_, other.count_, 4);
    return *this;
  }
  ~vector() = default;

  int count() const noexcept {
    int32_t n;
    std::memcpy(&n, count_, 4);
    return n;
  }
  int size() const noexcept { return count(); }
  bool empty() const noexcept { return count() <= 0 || data_.isNull(); }

  T* data() const noexcept { return data_.get(); }
  T& operator[](size_t i) const noexcept { return data_.get()[i]; }
  T* begin() const noexcept { return data_.get(); }
  T* end() const noexcept { return empty() ? data_.get() : data_.get() + count(); }
  const ptr<T>& pointer() const noexcept { return data_; }

  // When the vector has no data yet and n > 0: takes the elements from the image,
  // default-constructs them and points the vector at them. Otherwise does nothing. Throws the
  // image's "Memory overflow %d" when the block does not fit (nothing changes then).
  void allocate(int n, mmf_write& image) {
    if (!data_.isNull() || n <= 0) return;
    int used = image.getUsed();
    void* block = image.AllocateBlock(blockBytes(n, image.getReserved()));
    try {
      construct(block, n);
    } catch (...) {
      image.setUsed(used);  // nothing of the failed array stays in the image
      throw;
    }
  }

  // The same with a null image allowed: the elements then come from the arena's heap.
  void allocate(int n, mmf_write* image) {
    if (image != nullptr) return allocate(n, *image);
    if (!data_.isNull() || n <= 0) return;
    void* block = arena::instance().allocate(blockBytes(n, INT32_MAX));
    try {
      construct(block, n);
    } catch (...) {
      arena::instance().deallocate(block);
      throw;
    }
  }

  // Points the vector at n elements that already exist (in the same image or arena).
  void assign(T* first, int n) {
    data_.set(first);
    setCount(first != nullptr && n > 0 ? n : 0);
  }

  // Empties the vector. Elements in the arena's heap are destroyed and their memory returned;
  // elements in an image or a mapping stay where they are.
  void freeHeap() noexcept {
    T* first = data_.get();
    int n = count();
    if (first != nullptr && arena::instance().isHeap(first)) {
      if constexpr (!std::is_trivially_destructible_v<T>) {
        for (int i = 0; i < n; ++i) first[i].~T();
      }
      void* block = kPrefixed ? static_cast<void*>(reinterpret_cast<char*>(first) - 4)
                              : static_cast<void*>(first);
      arena::instance().deallocate(block);
    }
    data_ = nullptr;
    setCount(0);
  }

 private:
  static_assert(!kPrefixed || alignof(T) <= 4, "prefixed arrays place elements at 4 bytes");

  // count x sizeof(T) (+ 4); throws "Memory overflow %d" with `limit` when it cannot be asked.
  static uint64_t blockBytes(int n, int limit) {
    uint64_t bytes = static_cast<uint64_t>(n) * sizeof(T) + (kPrefixed ? 4 : 0);
    if (bytes > static_cast<uint64_t>(INT32_MAX)) throw error("Memory overflow %d", limit);
    return bytes;
  }

  void construct(void* block, int n) {
    char* p = static_cast<char*>(block);
    if constexpr (kPrefixed) {
      int32_t prefix = n;
      std::memcpy(p, &prefix, 4);
      p += 4;
    }
    T* first = reinterpret_cast<T*>(p);
    data_.set(first);  // first, so that a vector that cannot reach its elements builds nothing
    int done = 0;
    try {
      for (; done < n; ++done) ::new (static_cast<void*>(first + done)) T();
    } catch (...) {
      if constexpr (!std::is_trivially_destructible_v<T>) {
        while (done-- > 0) first[done].~T();
      }
      data_ = nullptr;
      throw;
    }
    setCount(n);
  }

  void setCount(int n) noexcept {
    int32_t v = n;
    std::memcpy(count_, &v, 4);
  }

  unsigned char count_[4] = {0, 0, 0, 0};
  ptr<T> data_;
};

static_assert(sizeof(vector<int32_t>) == 8 && alignof(vector<int32_t>) == 1);

}  // namespace misc
