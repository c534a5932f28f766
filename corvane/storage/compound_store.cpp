/*
 * Opens or creates one compound file for a Store, checks it with Reader, and serves its root-level
 * streams by name. Reads come straight from the mapped bytes through each element's chain, until a
 * first write copies that stream into memory. commit gathers every element as pieces, drawn from
 * memory buffers or from runs of the current mapping. It writes a whole new file through an atomic
 * writer and FileSink, then maps that file and calls load again to point the same elements at it.
 * Failures return storage HRESULTs, with a text in why built from the system error where there is
 * one.
 */
#include "corvane/storage/compound_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "corvane/storage/cfb_name.h"
#include "corvane/storage/cfb_writer.h"
#include "corvane/storage/storage.h"
#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "platform/sys_error.h"

namespace cfb {

namespace {

// Maps a system error code to the nearest storage HRESULT; codes not listed give `otherwise`.
// EWOULDBLOCK is what a lock held elsewhere produces.
HRESULT fromErrno(int err, HRESULT otherwise) {
  switch (err) {
    case ENOENT: return STG_E_FILENOTFOUND;
    case ENOTDIR: return STG_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return STG_E_ACCESSDENIED;
    case EWOULDBLOCK: return STG_E_SHAREVIOLATION;
    case EMFILE:
    case ENFILE: return STG_E_TOOMANYOPENFILES;
    case ENOMEM: return STG_E_INSUFFICIENTMEMORY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return STG_E_MEDIUMFULL;
    case ENAMETOOLONG: return STG_E_INVALIDNAME;
    case EEXIST: return STG_E_FILEALREADYEXISTS;
    default: return otherwise;
  }
}

// When why is null, the text is dropped and only hr is returned.
HRESULT failWith(HRESULT hr, std::string* why, const std::string& path, const std::string& text) {
  if (why) *why = path + ": " + text;
  return hr;
}

HRESULT systemFailure(HRESULT otherwise, std::string* why, const std::string& path, const char* doing) {
  // Read first, before any other call can change the saved error.
  const int err = platform::lastError();
  HRESULT hr = fromErrno(err, otherwise);
  if (hr == STG_E_SHAREVIOLATION) return failWith(hr, why, path, "in use: another open holds its lock");
  return failWith(hr, why, path, std::string(doing) + ": " + platform::errorText(err));
}

// Writes through an atomic file writer in large blocks.
class FileSink final : public Sink {
 public:
  explicit FileSink(platform::AtomicFileWriter& out) : out_(out) { buffer_.reserve(kBlock); }
  bool write(const void* data, size_t size) override {
    // Large writes go straight through after the buffer is flushed, so bytes still leave in order.
    if (size >= kBlock) return flush() && out_.write(data, size);
    // With 1 MiB − 10 buffered and 20 more bytes arriving, the buffer is flushed first and then
    // takes the 20.
    if (buffer_.size() + size > kBlock && !flush()) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    buffer_.insert(buffer_.end(), p, p + size);
    return true;
  }
  bool flush() {
    // The buffer is emptied even when the write fails.
    bool ok = buffer_.empty() || out_.write(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
  }

 private:
  static constexpr size_t kBlock = 1 << 20;
  platform::AtomicFileWriter& out_;
  std::vector<uint8_t> buffer_;
};

}  // namespace

Store::~Store() { close(); }

HRESULT Store::open(const char* path, bool create, bool writable, bool exclusive,
                    std::shared_ptr<Store>& out, std::string* why) {
  // The constructor is private, so this is the only way a Store is made.
  std::shared_ptr<Store> s(new Store);
  s->path_ = path;
  s->writable_ = writable;
  platform::File file;
  if (create) {
    // An empty store, written beside the target and given its name only when no file has it.
    platform::AtomicFileWriter w;
    if (!w.open(path)) {
      HRESULT hr = systemFailure(STG_E_WRITEFAULT, why, s->path_, "cannot create");
      // ENOENT while creating means a missing folder, so it is reported as a bad path.
      return hr == STG_E_FILENOTFOUND ? STG_E_PATHNOTFOUND : hr;
    }
    FileSink sink(w);
    // The empty store is written and locked before it takes the name.
    if (!w.lock(platform::LockKind::Exclusive) || !writeFile({}, nullptr, sink) || !sink.flush())
      return systemFailure(STG_E_WRITEFAULT, why, s->path_, "cannot write");
    if (!w.commitNew(file)) {
      if (platform::lastError() == EEXIST)
        return failWith(STG_E_FILEALREADYEXISTS, why, s->path_, "a file of that name exists");
      return systemFailure(STG_E_WRITEFAULT, why, s->path_, "cannot create");
    }
  } else {
    // Write access always takes an exclusive lock; read-only opens share unless exclusive was
    // asked for.
    const platform::LockKind kind = exclusive || writable ? platform::LockKind::Exclusive : platform::LockKind::Shared;
    if (!platform::openLocked(file, path, writable ? platform::Access::ReadWrite : platform::Access::Read, kind))
      return systemFailure(STG_E_READFAULT, why, s->path_, "cannot open");
  }
  const int64_t size = file.size();
  if (size < 0) return systemFailure(STG_E_READFAULT, why, s->path_, "cannot read");
  // Sizes outside 4 GiB and the header size are refused before mapping.
  if (static_cast<uint64_t>(size) > UINT32_MAX)
    return failWith(STG_E_DOCFILETOOLARGE, why, s->path_, "larger than 4 GiB");
  if (size < static_cast<int64_t>(kHeaderSize))
    return failWith(STG_E_INVALIDHEADER, why, s->path_, "not a compound file (too short)");
  misc::mmf mapped;
  if (!mapped.Open(std::move(file), true))
    return failWith(STG_E_READFAULT, why, s->path_, std::string("cannot map: ") + mapped.GetError());
  // out is set only on success, so a failure leaves the caller's pointer as it was.
  HRESULT hr = s->load(std::move(mapped), why);
  if (FAILED(hr)) return hr;
  out = std::move(s);
  return S_OK;
}

HRESULT Store::load(misc::mmf&& file, std::string* why) {
  auto reader = std::make_unique<Reader>();
  // The signature is tested first, so a file of another kind gets STG_E_INVALIDHEADER rather than
  // a corruption report.
  if (std::memcmp(file.getData(), kSignature, sizeof kSignature) != 0)
    return failWith(STG_E_INVALIDHEADER, why, path_, "not a compound file (no signature)");
  if (!reader->open(file.getData(), file.getSize())) {
    char at[48];
    std::snprintf(at, sizeof at, " (at offset %llu)",
                  static_cast<unsigned long long>(reader->fault().offset));
    return failWith(STG_E_DOCFILECORRUPT, why, path_, reader->fault().what + at);
  }
  std::vector<std::unique_ptr<Element>> elements;
  std::unordered_map<std::u16string, Element*> byKey;
  std::unordered_map<std::u16string, int> entryOf;
  const std::vector<Entry>& entries = reader->entries();
  // Index 0 is the root entry.
  for (size_t i = 1; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    // commit writes root-level streams only, so a writable store would lose storages at any depth;
    // it refuses them instead.
    if (e.type == kStorage && writable_)
      return failWith(STG_E_UNIMPLEMENTEDFUNCTION, why, path_,
                      "holds storages, which are read but not written: open it for reading");
    // Streams inside storages stay listed by the reader but are not served here.
    if (e.type != kStream || e.parent != 0) continue;
    std::u16string key = nameKey(e.name);
    // Keyed by the case-free name, so relinking after a commit finds each stream whatever case it
    // was written in.
    entryOf.emplace(key, static_cast<int>(i));
    // On a reload, elements_ already holds the live elements; only entryOf is needed.
    if (!elements_.empty()) continue;
    auto el = std::make_unique<Element>();
    el->name = e.name;
    el->size = e.size;
    el->entry = static_cast<int>(i);
    byKey.emplace(std::move(key), el.get());
    elements.push_back(std::move(el));
  }
  std::memcpy(clsid_, reader->rootClsid(), 16);
  if (elements_.empty()) {
    elements_ = std::move(elements);
    byKey_ = std::move(byKey);
  } else {
    // After a commit: the elements (which open streams hold) now lie in the file just written.
    for (auto& el : elements_) {
      auto it = entryOf.find(nameKey(el->name));
      el->entry = it == entryOf.end() ? -1 : it->second;
      el->located = false;
      el->chain.clear();
      el->inMemory = false;
      el->bytes.clear();
    }
  }
  // Replaced only after every check has passed, so a failing load keeps the old mapping and
  // reader.
  file_ = std::move(file);
  reader_ = std::move(reader);
  return S_OK;
}

Store::Element* Store::find(std::u16string_view name) {
  // Matching ignores case, through the same key that load uses.
  auto it = byKey_.find(nameKey(name));
  return it == byKey_.end() ? nullptr : it->second;
}

// A new stream starts empty, in memory and with no entry; it reaches the file at the next commit.
Store::Element* Store::add(std::u16string name) {
  auto el = std::make_unique<Element>();
  el->name = std::move(name);
  el->inMemory = true;
  Element* p = el.get();
  byKey_.emplace(nameKey(p->name), p);
  elements_.push_back(std::move(el));
  dirty_ = true;
  return p;
}

bool Store::locate(Element& e) {
  // The chain stays cached until load clears located.
  if (e.located) return true;
  if (e.entry < 0 || !reader_) return false;
  e.located = reader_->chain(reader_->entries()[static_cast<size_t>(e.entry)], e.chain);
  return e.located;
}

size_t Store::read(Element& e, uint64_t pos, void* out, size_t n) {
  // With size 100, pos 90 and n 50, 10 bytes are read; a pos at or past the end reads 0.
  if (pos >= e.size || n == 0) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, e.size - pos));
  if (e.inMemory) {
    std::memcpy(out, e.bytes.data() + pos, n);
    return n;
  }
  // A chain that cannot be found reads as 0 bytes.
  if (!locate(e)) return 0;
  return e.chain.read(file_.getData(), pos, out, n);
}

HRESULT Store::write(Element& e, uint64_t pos, const void* data, size_t n) {
  if (n == 0) return S_OK;
  // Written as a subtraction so pos + n cannot overflow; pos = kMaxStreamSize with n = 1 is
  // refused.
  if (pos > kMaxStreamSize || n > kMaxStreamSize - pos) return STG_E_MEDIUMFULL;
  if (!e.inMemory) {
    // First write to a stream of the file: its bytes move to memory, in pieces of the chain.
    if (e.size > 0 && !locate(e)) return STG_E_READFAULT;
    StreamBuffer& b = e.bytes;
    for (const Chain::Run& r : e.chain.runs())
      if (!b.write(b.size(), file_.getData() + r.offset, r.length, kMaxStreamSize)) {
        // The partial copy is dropped, and the element keeps reading from the file.
        b.clear();
        return STG_E_INSUFFICIENTMEMORY;
      }
    e.inMemory = true;
  }
  if (!e.bytes.write(pos, data, n, kMaxStreamSize)) return STG_E_INSUFFICIENTMEMORY;
  // size follows the buffer, so a write past the end grows the stream.
  e.size = e.bytes.size();
  dirty_ = true;
  return S_OK;
}

// Content is dropped without reading the old chain; the file's bytes stay until commit.
void Store::empty(Element& e) {
  e.bytes.clear();
  e.inMemory = true;
  e.size = 0;
  dirty_ = true;
}

HRESULT Store::commit(std::string* why) { return commit(true, why); }

HRESULT Store::commit(bool reopen, std::string* why) {
  // After close, every commit answers STG_E_REVERTED.
  if (closed_) return STG_E_REVERTED;
  // A read-only or unchanged store writes nothing.
  if (!writable_ || !dirty_) return S_OK;
  std::vector<StreamContent> streams;
  streams.reserve(elements_.size());
  // Pieces point into element buffers and into the current mapping, so both must live until
  // writeFile ends.
  for (auto& el : elements_) {
    StreamContent c;
    c.name = el->name;
    if (el->inMemory) {
      if (el->size) c.pieces.push_back({el->bytes.data(), el->size});
    } else if (el->size > 0) {
      if (!locate(*el)) return failWith(STG_E_READFAULT, why, path_, "a stream cannot be read back");
      for (const Chain::Run& r : el->chain.runs()) c.pieces.push_back({file_.getData() + r.offset, r.length});
    }
    streams.push_back(std::move(c));
  }
  // The same plan writeFile uses, checked before any temporary file is made.
  if (fileSize(streams) > kMaxFileSize) return failWith(STG_E_MEDIUMFULL, why, path_, "would pass 2 GiB");

  platform::AtomicFileWriter w;
  if (!w.open(path_.c_str())) return systemFailure(STG_E_WRITEFAULT, why, path_, "cannot write");
  FileSink sink(w);
  // The new file is locked before it takes the name, so no other open sees it unlocked.
  if (!w.lock(platform::LockKind::Exclusive) || !writeFile(streams, clsid_, sink) || !sink.flush())
    return systemFailure(STG_E_WRITEFAULT, why, path_, "cannot write");
  platform::File written;
  if (!w.commit(written)) return systemFailure(STG_E_WRITEFAULT, why, path_, "cannot replace");
  // Drops the pointers into old buffers and the old mapping before load frees them.
  streams.clear();
  dirty_ = false;
  if (!reopen) return S_OK;  // closing: the new file's lock goes with `written`
  // Read what was written from now on: the old file's mapping and lock go, and memory held for
  // written streams is freed.
  misc::mmf mapped;
  if (!mapped.Open(std::move(written), true))
    return failWith(STG_E_READFAULT, why, path_, std::string("cannot map: ") + mapped.GetError());
  return load(std::move(mapped), why);
}

void Store::close() noexcept {
  // A second call, such as from the destructor after an explicit close, returns at once.
  if (closed_) return;
  try {
    // With reopen false the new file is never mapped, and its lock goes when `written` is
    // destroyed at the end of commit.
    commit(false, nullptr);
  } catch (...) {
    // Out of memory while gathering the streams: the old file stays as it was.
  }
  closed_ = true;
  // Elements and reader go before the mapping they point into is closed.
  byKey_.clear();
  elements_.clear();
  reader_.reset();
  file_.Close();
}

}  // namespace cfb
