/*
 * Serves the IStorage and IStream calls from a cfb::Store that one storage and its streams share
 * through a shared_ptr. openStorage checks the path and mode, makes the path absolute and has
 * Store::open load or create the file, then wraps the store in a CompoundStorage.
 * CompoundStorage::openElement checks each stream request, finds or adds the element, and gives it
 * to a CompoundStream, which keeps its own position and passes reads and writes to the store. The
 * storage's destructor closes the store, after which every stream call answers STG_E_REVERTED.
 */
#include "corvane/storage/storage.h"

#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "corvane/storage/cfb_name.h"
#include "corvane/storage/compound_store.h"

namespace {

using cfb::Store;

// The three access values (0, 1, 2) fit in the low two bits; the unused value 3 is rejected by
// checkMode.
constexpr uint32_t kAccessMask = 0x3;
// The four share values 0x10 to 0x40 all lie in bits 4 to 6.
constexpr uint32_t kShareMask = 0x70;
// Highest position Seek accepts; a stream may be sought past its end up to here.
constexpr int64_t kMaxPosition = UINT32_MAX;
// Any bit outside this set fails checkMode. STGM_DIRECT and STGM_FAILIFTHERE are zero, so they
// need no bit here.
constexpr uint32_t kKnownFlags = kAccessMask | kShareMask | STGM_CREATE | STGM_TRANSACTED;

// True for STGM_WRITE and STGM_READWRITE; callers run checkMode first, so access value 3 does not
// reach here.
bool writes(uint32_t mode) { return (mode & kAccessMask) != STGM_READ; }

// Checks a mode's bits; 0 when they are a valid combination.
HRESULT checkMode(uint32_t mode) {
  // For example, 0x80000002 has an unknown high bit, and 0x13 has access value 3; both give
  // STG_E_INVALIDFLAG.
  if ((mode & ~kKnownFlags) != 0 || (mode & kAccessMask) == 3) return STG_E_INVALIDFLAG;
  const uint32_t share = mode & kShareMask;
  // The share bits can also spell 0x50, 0x60 or 0x70, which name no mode. A share value of 0
  // passes here; each caller decides whether it is enough.
  if (share != 0 && share != STGM_SHARE_EXCLUSIVE && share != STGM_SHARE_DENY_WRITE &&
      share != STGM_SHARE_DENY_READ && share != STGM_SHARE_DENY_NONE)
    return STG_E_INVALIDFLAG;
  return S_OK;
}

// IUnknown for an object of class D implementing interface I (known by iid): one reference at
// birth, destroyed at the last Release.
template <class D, class I, const IID& iid>
class Counted : public I {
 public:
  // Only IUnknown and this object's one interface are answered, both with the same pointer. Each
  // success adds a reference that the caller must release.
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == iid) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  // The delete goes through D* so that D's private destructor runs. Nothing touches the object
  // after it, and a return of 0 tells the caller it is gone.
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete static_cast<D*>(this);
    return left;
  }

 protected:
  // Protected so that only Release, through D, can destroy an object.
  ~Counted() = default;

 private:
  // The creator holds the first reference, so new objects are handed out without an AddRef.
  ULONG refs_ = 1;
};

class CompoundStream final : public Counted<CompoundStream, IStream, IID_IStream> {
 public:
  // Marking the element open is what makes openElement refuse a second stream on it until this one
  // is destroyed.
  CompoundStream(std::shared_ptr<Store> store, Store::Element* element, bool writable)
      : store_(std::move(store)), element_(element), writable_(writable) {
    element_->open = true;
  }

  HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
    if (read) *read = 0;
    // Checked first: once the store is closed, element_ may no longer be valid.
    if (store_->closed()) return STG_E_REVERTED;
    if (pv == nullptr && cb > 0) return STG_E_INVALIDPOINTER;
    size_t n;
    try {
      // The store returns how many bytes it copied, possibly fewer than cb or 0 at or past the
      // end; the position advances by exactly that count.
      n = store_->read(*element_, position_, pv, cb);
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    position_ += n;
    if (read) *read = static_cast<ULONG>(n);
    return S_OK;
  }

  HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
    if (written) *written = 0;
    if (store_->closed()) return STG_E_REVERTED;
    if (!writable_) return STG_E_ACCESSDENIED;
    if (pv == nullptr && cb > 0) return STG_E_INVALIDPOINTER;
    // On failure (for example STG_E_MEDIUMFULL) the position and *written stay unchanged.
    HRESULT hr = store_->write(*element_, position_, pv, cb);
    if (FAILED(hr)) return hr;
    position_ += cb;
    if (written) *written = cb;
    return S_OK;
  }

  HRESULT Seek(int64_t move, uint32_t origin, uint64_t* position) override {
    if (store_->closed()) return STG_E_REVERTED;
    int64_t base;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<int64_t>(position_); break;
      case STREAM_SEEK_END: base = static_cast<int64_t>(element_->size); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    // base is below 2^32 (streams of files we map), so neither bound overflows. Positions may
    // pass the end of a stream, up to where any stream of such a file could reach.
    if (move < -base || move > kMaxPosition - base) return STG_E_INVALIDFUNCTION;
    // After the bound check, base + move lies in 0..kMaxPosition, so the cast keeps its value. For
    // example, at position 12 a move of -12 from STREAM_SEEK_CUR gives 0.
    position_ = static_cast<uint64_t>(base + move);
    // *position is written only on success, so a failed seek leaves the caller's value as it was.
    if (position) *position = position_;
    return S_OK;
  }

 private:
  friend class Counted<CompoundStream, IStream, IID_IStream>;
  ~CompoundStream() {
    // Once the store is closed, element_ may be dangling, so the flag is left alone.
    if (!store_->closed()) element_->open = false;
  }

  std::shared_ptr<Store> store_;
  Store::Element* element_;  // owned by the store; valid while it is open
  bool writable_;
  // May lie past element_->size after a seek; reads there return 0 bytes.
  uint64_t position_ = 0;
};

class CompoundStorage final : public Counted<CompoundStorage, IStorage, IID_IStorage> {
 public:
  explicit CompoundStorage(std::shared_ptr<Store> store) : store_(std::move(store)) {}

  HRESULT CreateStream(const char* name, uint32_t mode, IStream** out) override {
    return openElement(name, mode, out, true);
  }
  HRESULT OpenStream(const char* name, uint32_t mode, IStream** out) override {
    return openElement(name, mode, out, false);
  }
  // The commit flags are ignored. Allocation failure while building the file becomes a result code
  // instead of escaping through the COM boundary.
  HRESULT Commit(uint32_t) override {
    try {
      return store_->commit();
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
  }

 private:
  friend class Counted<CompoundStorage, IStorage, IID_IStorage>;
  // Streams that still hold the store see it closed from here on.
  ~CompoundStorage() { store_->close(); }

  HRESULT openElement(const char* name, uint32_t mode, IStream** out, bool create) {
    // *out is cleared before any other check, so every failure leaves the caller with null.
    if (out == nullptr) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (name == nullptr) return STG_E_INVALIDPOINTER;
    if (store_->closed()) return STG_E_REVERTED;
    if (HRESULT hr = checkMode(mode); FAILED(hr)) return hr;
    // Streams must be opened exclusive and direct. For example, STGM_READWRITE | STGM_CREATE has
    // share 0, passes checkMode and fails here with STG_E_INVALIDFUNCTION.
    if ((mode & kShareMask) != STGM_SHARE_EXCLUSIVE || (mode & STGM_TRANSACTED) != 0)
      return STG_E_INVALIDFUNCTION;
    // CreateStream needs write access; OpenStream must not carry STGM_CREATE.
    if (create ? !writes(mode) : (mode & STGM_CREATE) != 0) return STG_E_INVALIDFLAG;
    std::u16string key;
    // Names the converter rejects, such as "a/b" or one of 32 characters, give STG_E_INVALIDNAME.
    if (!cfb::nameFromUtf8(name, key)) return STG_E_INVALIDNAME;
    // A storage opened for reading refuses any writing stream, including every CreateStream that
    // gets this far.
    if (writes(mode) && !store_->writable()) return STG_E_ACCESSDENIED;
    try {
      Store::Element* e = store_->find(key);
      if (create) {
        // The open check comes first, so a held stream gives STG_E_ACCESSDENIED even when
        // STGM_CREATE asks to replace it.
        if (e && e->open) return STG_E_ACCESSDENIED;
        if (e && (mode & STGM_CREATE) == 0) return STG_E_FILEALREADYEXISTS;
        if (e) {
          store_->empty(*e);
        } else {
          e = store_->add(std::move(key));
        }
      } else {
        if (e == nullptr) return STG_E_FILENOTFOUND;
        if (e->open) return STG_E_ACCESSDENIED;
      }
      *out = new CompoundStream(store_, e, writes(mode));
      return S_OK;
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
  }

  std::shared_ptr<Store> store_;
};

HRESULT openStorage(const char* path, uint32_t mode, IStorage** out, std::string* why, bool create) {
  if (out == nullptr) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  if (path == nullptr) return STG_E_INVALIDPOINTER;
  // An empty path is treated as a bad name, not as a missing file.
  if (*path == 0) return STG_E_INVALIDNAME;
  if (HRESULT hr = checkMode(mode); FAILED(hr)) return hr;
  const bool exclusive = (mode & kShareMask) == STGM_SHARE_EXCLUSIVE;
  // Writers rewrite the whole file: nobody else may hold it meanwhile.
  if (writes(mode) && !exclusive) return STG_E_INVALIDFLAG;
  // Creating needs write access; opening must not carry STGM_CREATE.
  if (create ? !writes(mode) : (mode & STGM_CREATE) != 0) return STG_E_INVALIDFLAG;
  try {
    // Later commits write to the same file whatever the working directory becomes.
    std::error_code ec;
    std::string full = std::filesystem::absolute(path, ec).string();
    // If the path cannot be made absolute, the path as given is used.
    if (ec) full = path;
    std::shared_ptr<Store> store;
    // exclusive is passed on separately because readers without STGM_SHARE_EXCLUSIVE share the
    // file with other such readers.
    HRESULT hr = Store::open(full.c_str(), create, writes(mode), exclusive, store, why);
    if (FAILED(hr)) return hr;
    *out = new CompoundStorage(std::move(store));
    return S_OK;
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
}

}  // namespace

HRESULT StgOpenStorage(const char* path, uint32_t grfMode, IStorage** out, std::string* why) {
  return openStorage(path, grfMode, out, why, false);
}

HRESULT StgCreateDocfile(const char* path, uint32_t grfMode, IStorage** out, std::string* why) {
  return openStorage(path, grfMode, out, why, true);
}
