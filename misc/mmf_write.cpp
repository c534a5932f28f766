#include "misc/mmf_write.h"

#include <cstring>

#include "misc/arena.h"
#include "platform/atomic_file.h"
#include "platform/reserve.h"
#include "platform/sys_error.h"

namespace misc {

mmf_write::mmf_write(int alignment)
    : pageSize_(static_cast<int32_t>(platform::pageSize())),
      // Only powers of two round correctly; anything else means no alignment.
      alignment_(alignment > 0 && (alignment & (alignment - 1)) == 0 ? alignment : 1) {}

mmf_write::~mmf_write() {
  try {
    Close();
  } catch (...) {
    Release();
  }
  forget();
}

bool mmf_write::Create(const char* name, int reserveBytes) {
  // An image still held is left to whoever uses it, as Close would leave an unnamed one.
  forget();
  name_ = name != nullptr ? name : "";
  used_ = committed_ = reserved_ = 0;
  try {
    void* p = reserveBytes > 0 ? arena::instance().reserve(static_cast<size_t>(reserveBytes))
                               : nullptr;
    if (p == nullptr) {
      int code = reserveBytes > 0 ? platform::lastError() : 22;  // EINVAL for a bad size
      throw error("VirtualAlloc(MEM_RESERVE) %d byte - %d", reserveBytes, code);
    }
    base_ = static_cast<char*>(p);
    reserved_ = reserveBytes;
  } catch (...) {
    // Nothing was written yet: the file of that name, if any, stays as it was.
    Release();
    throw;
  }
  return true;
}

void* mmf_write::AllocateBlock(uint64_t size) {
  uint64_t a = static_cast<uint64_t>(alignment_);
  // ((size - 1) & -alignment) + alignment, without wrapping for size 0.
  uint64_t rounded = size == 0 ? 0 : ((size - 1) & ~(a - 1)) + a;
  if (base_ == nullptr || rounded < size ||
      rounded > static_cast<uint64_t>(reserved_) - static_cast<uint64_t>(used_))
    throw error("Memory overflow %d", reserved_);
  int64_t end = static_cast<int64_t>(used_) + static_cast<int64_t>(rounded);
  if (end > committed_) {
    int64_t page = pageSize_;
    int64_t next = (end + page - 1) / page * page;
    if (!platform::commit(base_ + committed_, static_cast<size_t>(next - committed_)))
      throw error("VirtualAlloc() %d", platform::lastError());
    committed_ = static_cast<int32_t>(next);
  }
  char* p = base_ + used_;
  used_ = static_cast<int32_t>(end);
  return p;
}

bool mmf_write::Allocate(int size, int& offset) {
  if (size < 0) throw error("Memory overflow %d", reserved_);
  char* p = static_cast<char*>(AllocateBlock(static_cast<uint64_t>(size)));
  offset = static_cast<int>(p - base_);
  return true;
}

void mmf_write::setUsed(int used) {
  if (used >= 0 && used <= committed_) used_ = used;
}

void mmf_write::Close() {
  if (name_.empty()) return;
  platform::AtomicFileWriter file;
  if (!file.open(name_.c_str())) throw error("CreateFile() %d", platform::lastError());
  if (base_ != nullptr) {
    if (!file.write(base_, static_cast<size_t>(used_)) || !file.commit())
      throw error("WriteFile(MEM_RESERVE) %d", platform::lastError());
    arena::instance().release(base_, static_cast<size_t>(reserved_));
    base_ = nullptr;
    used_ = committed_ = reserved_ = 0;
  } else if (!file.commit()) {
    throw error("WriteFile(MEM_RESERVE) %d", platform::lastError());
  }
  name_.clear();
}

void mmf_write::Release() {
  if (base_ != nullptr) arena::instance().release(base_, static_cast<size_t>(reserved_));
  base_ = nullptr;
  used_ = committed_ = reserved_ = 0;
  name_.clear();
}

void mmf_write::forget() {
  if (base_ != nullptr) {
    // The committed part stays for its users; the address space beyond it goes back.
    arena::instance().shrink(base_, static_cast<size_t>(reserved_),
                             static_cast<size_t>(committed_));
  }
  base_ = nullptr;
  used_ = committed_ = reserved_ = 0;
}

}  // namespace misc

void* operator new(size_t size, misc::mmf_write& image) { return image.AllocateBlock(size); }

void operator delete(void*, misc::mmf_write&) noexcept {}
