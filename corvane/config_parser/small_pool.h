// Memory for the many small objects of a parse (tokens, tree nodes).
//
// While an ArenaScope is active on a thread, small blocks come from its ParseArena: chunks used
// front to back, so that a parse's objects lie together, and nothing is given back one by one.
// A parser keeps one arena, starts it over when everything allocated from it has been freed,
// and retires it when it goes; a retired arena deletes itself once its last object is freed, so
// an object that outlives its parser stays valid.
//
// Outside a scope, blocks come from thread-local free lists by 16-byte size class; each thread
// keeps at most a few megabytes of freed blocks for reuse and gives the rest back. Blocks may be
// freed on another thread than the one that allocated them, but an arena and its objects are
// used by one thread at a time. Under AddressSanitizer the free lists are bypassed and freed
// arena blocks are poisoned, so that use after free is still caught.
#pragma once

#include <cstddef>
#include <vector>

#include "corvane/export.h"

namespace corvane {

CORVANE_API void* poolAllocate(size_t size);
CORVANE_API void poolFree(void* p, size_t size) noexcept;

class CORVANE_API ParseArena {
 public:
  ParseArena() = default;
  ParseArena(const ParseArena&) = delete;
  ParseArena& operator=(const ParseArena&) = delete;

  // Starts over at the first chunk if nothing allocated from the arena lives; false otherwise.
  bool rewind();
  // Gives the chunks back if nothing allocated from the arena lives.
  void trim();
  // The owner is done: the arena deletes itself now or when its last object is freed.
  void retire();

  // Blocks of at most kMaxBlock bytes.
  static constexpr size_t kMaxBlock = 512;
  void* allocate(size_t size);
  void release(void* block, size_t size) noexcept;

 private:
  ~ParseArena();

  std::vector<char*> chunks_;
  size_t chunk_ = 0;  // the chunk in use
  char* next_ = nullptr;
  char* end_ = nullptr;
  size_t live_ = 0;  // blocks allocated and not yet released
  bool owned_ = true;
};

// Makes `arena` the thread's source of small blocks for the scope's lifetime.
class CORVANE_API ArenaScope {
 public:
  explicit ArenaScope(ParseArena* arena);
  ~ArenaScope();
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;

 private:
  ParseArena* previous_;
};

}  // namespace corvane
