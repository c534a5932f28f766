/*
 * Persists object graphs into a compound file through IStorage. The stream "Enter" carries
 * top-level values, and "Table" keeps table_ (identifier, then name, to a stream number) with
 * next_. Each filled object gets its own stream named by that number in decimal. fill and persist
 * swap stream_ and mode_ under Restore, which puts both back and releases any stream opened
 * meanwhile, while Depth caps nesting at kMaxNesting. close writes the table back and commits.
 */
#include "corvane/serial/common_serializer.h"

#include <string>
#include <utility>

#include "corvane/diag/assertion.h"
#include "corvane/serial/stream_texts.h"

namespace Velmora::Common {

using namespace serial_detail;

namespace {

// Puts back a serializer's current stream and mode when the scope ends, however it ends.
template <class Owner>
struct Restore {
  Owner& owner;
  IStream*& stream;
  IStream* saved;
  Persistor::Mode& mode;
  Persistor::Mode savedMode;
  Restore(Owner& o, IStream*& s, Persistor::Mode& m)
      : owner(o), stream(s), saved(s), mode(m), savedMode(m) {}
  ~Restore() {
    // Only a stream swapped in since construction is released; the saved one keeps its reference.
    if (stream != saved && stream != nullptr) stream->Release();
    stream = saved;
    mode = savedMode;
  }
};

struct Depth {
  int& depth;
  explicit Depth(int& d) : depth(d) {
    // Thrown before the increment; a constructor that throws runs no destructor, so depth stays
    // balanced.
    if (depth >= kMaxNesting) throw "Nesting too deep";
    ++depth;
  }
  ~Depth() { --depth; }
};

}  // namespace

CommonSerializer::CommonSerializer(std::string const& name) : storageName_(name) {
  setName(name);
}

CommonSerializer::CommonSerializer(std::string const& name, Mode mode) : storageName_(name) {
  setName(name);
  open(name, mode);
}

CommonSerializer::CommonSerializer(IStorage* storage, IStream* stream, std::string const& name,
                                   Mode mode)
    : mode_(mode), storageName_(name), storage_(storage), stream_(stream) {
  setName(name);
  if (storage_ != nullptr) storage_->AddRef();
  if (stream_ != nullptr) stream_->AddRef();
}

CommonSerializer::~CommonSerializer() {
  try {
    // close can throw; the text is reported so that releaseAll still runs.
    close();
  } catch (char const* text) {
    CORVANE_REPORTF("CommonSerializer: closing %s failed: %s", storageName_.c_str(), text);
  } catch (...) {
    CORVANE_REPORT("CommonSerializer: closing failed");
  }
  releaseAll();
}

void CommonSerializer::dispose() {
  // Classes derived from this one override dispose and end their own objects.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
  delete this;
#pragma GCC diagnostic pop
}

void CommonSerializer::releaseAll() noexcept {
  forgetAll();
  table_.clear();
  next_ = 0;
  if (stream_ != nullptr) stream_->Release();
  stream_ = nullptr;
  if (storage_ != nullptr) storage_->Release();
  storage_ = nullptr;
}

bool CommonSerializer::open(std::string const& name, Mode mode) {
  close();
  storageName_ = name;
  setName(name);
  mode_ = mode;
  if (mode == Create) clearStore(name);
  storage_ = openStore(storePath(name), mode == Read);

  // A new file has no table.
  IStream* table = nullptr;
  if (SUCCEEDED(storage_->OpenStream("Table", STGM_READ | STGM_SHARE_EXCLUSIVE, &table))) {
    Restore<CommonSerializer> restore(*this, stream_, mode_);
    stream_ = table;
    mode_ = Read;
    try {
      // Read into locals and swapped in only when both succeed; a broken table leaves table_ and
      // next_ as releaseAll left them, empty and 0.
      std::map<Identifier, std::map<std::string, unsigned int>> read;
      unsigned long next = 0;
      *this << read;
      *this << next;
      table_.swap(read);
      next_ = next;
    } catch (char const*) {
    }
  }

  IStream* enter = nullptr;
  HRESULT hr = storage_->OpenStream(
      "Enter", (mode == Read ? STGM_READ : STGM_READWRITE) | STGM_SHARE_EXCLUSIVE, &enter);
  if (hr == STG_E_FILENOTFOUND)
    hr = storage_->CreateStream("Enter", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &enter);
  if (FAILED(hr)) {
    CORVANE_REPORT("CommonSerializer: the stream \"Enter\" can be neither opened nor created");
    releaseAll();
    throw "Create stream failed";
  }
  stream_ = enter;
  // Writers go to the end, so new values add to what the stream already holds.
  if (mode != Read && FAILED(stream_->Seek(0, STREAM_SEEK_END, nullptr))) {
    releaseAll();
    throw "Seek failed";
  }
  return true;
}

void CommonSerializer::open(IUnknown* stream, Mode mode) {
  close();
  mode_ = mode;
  if (stream == nullptr) return;
  void* s = nullptr;
  // QueryInterface hands back a referenced IStream, later released by releaseAll; a null stream
  // just leaves the serializer closed in the given mode.
  if (FAILED(stream->QueryInterface(IID_IStream, &s)) || s == nullptr)
    throw "Serializer: unrecognized stream";
  stream_ = static_cast<IStream*>(s);
}

void CommonSerializer::close() {
  forgetAll();
  if (mode_ != Read && storage_ != nullptr) {
    try {
      IStream* table = replaceStream(storage_, "Table");
      // Declared after replaceStream, so Restore releases the new table stream before the catch
      // runs and before Commit.
      Restore<CommonSerializer> restore(*this, stream_, mode_);
      stream_ = table;
      *this << table_;
      *this << next_;
    } catch (...) {
      releaseAll();
      throw;
    }
    if (FAILED(storage_->Commit(STGC_DEFAULT))) {
      releaseAll();
      throw "Commit failed";
    }
  }
  releaseAll();
}

void CommonSerializer::serialize(void* data, unsigned int size) {
  if (stream_ == nullptr)
    throw mode_ == Read ? "Read from stream failed" : "Write to stream failed";
  ULONG moved = 0;
  if (mode_ == Read) {
    // A short count fails just as an error does, so partial values never pass.
    if (FAILED(stream_->Read(data, size, &moved)) || moved != size) throw "Read from stream failed";
  } else {
    if (FAILED(stream_->Write(data, size, &moved)) || moved != size)
      throw "Write to stream failed";
  }
}

Serializer& CommonSerializer::operator<<(Serializable& s) {
  fill(&s);
  return *this;
}

void CommonSerializer::openStream(Mode mode, std::string const& name, IStream** out) {
  if (out == nullptr) throw streamFailure(STG_E_INVALIDPOINTER);
  *out = openOrCreateStream(storage_, name, mode == Read);
}

void CommonSerializer::fill(Persistable* object) {
  if (stream_ == nullptr) throw "Serializer: fill failed because stream = 0";
  auto* s = dynamic_cast<Serializable*>(object);
  if (s == nullptr) throw "Serializer: unrecognized persistable";
  // An unknown object is registered first, claiming this serializer as persistor when it has none,
  // so later persist calls resolve it to this record.
  if (findRecord(object) == nullptr) {
    if (object->getPersistor() == nullptr) object->setPersistor(this);
    enter(Record(object->getIdentifier(), std::string(), object->getName()), object);
  }
  auto& names = table_[object->getIdentifier()];
  auto it = names.find(object->getName());
  unsigned int number = 0;
  if (it != names.end()) {
    number = it->second;
  } else {
    if (mode_ == Read) {
      // operator[] above added the identifier; an empty entry is removed so a failed read leaves
      // table_ as it was.
      if (names.empty()) table_.erase(object->getIdentifier());
      throw "Serializer: fill failed. Name not found.";
    }
    // unsigned long may be wider than the stream numbers; e.g. next_ 0 gives stream "0" and leaves
    // next_ at 1.
    if (next_ > 0xFFFFFFFFul) throw "Serializer: fill failed";
    number = static_cast<unsigned int>(next_++);
    names.emplace(object->getName(), number);
  }
  // Depth is built before Restore and so outlives it: the child stream is released and the parent
  // restored before the level is given back.
  Depth depth(depth_);
  Restore<CommonSerializer> restore(*this, stream_, mode_);
  IStream* own = nullptr;
  try {
    openStream(mode_, std::to_string(number), &own);
  } catch (...) {
    throw "Serializer: fill failed";
  }
  stream_ = own;
  try {
    s->serialize(*this);
  } catch (...) {
    throw "Serializer: fill failed";
  }
}

void CommonSerializer::persist(Persistable*& p) {
  if (mode_ == Read) {
    Record r;
    *this << r;
    if (r.isNull()) {
      p = nullptr;
      return;
    }
    // A record met before returns the same object, so shared and cyclic references read as one
    // object.
    if (Persistable* known = findObject(r)) {
      p = known;
      return;
    }
    // A named persistor means the object lives in another store and is read from there.
    if (!r.persistorName.empty()) {
      Persistable* other = fromStore(r.persistorName, r.identifier, r.objectName);
      enter(r, other);
      p = other;
      return;
    }
    Persistable* made = make(r.identifier);
    made->setName(r.objectName);
    made->setPersistor(this);
    // Entered before fill, so a reference back to it inside its own content resolves to it instead
    // of recursing.
    enter(r, made);
    fill(made);
    p = made;
    return;
  }
  if (p == nullptr) {
    Record r = Record::null();
    *this << r;
    return;
  }
  // Already written: only its record is repeated, and the content stays in its one stream.
  if (Record const* known = findRecord(p)) {
    Record r = *known;
    *this << r;
    return;
  }
  if (p->getPersistor() == nullptr) p->setPersistor(this);
  Persistor* owner = p->getPersistor();
  if (p->getName().empty()) owner->allocate(p);
  Record r(p->getIdentifier(), owner == this ? std::string() : owner->getName(), p->getName());
  // Another object already entered under the same identifier, persistor and name would claim the
  // same record.
  if (findObject(r) != nullptr) throw "Record duplication detected";
  enter(r, p);
  *this << r;
  // Content owned here goes to its own stream; another owner saves it itself.
  if (owner == this)
    fill(p);
  else
    p->save();
}

void CommonSerializer::clear(std::string const& name) { clearStore(name); }

void CommonSerializer::load(Persistable* p) {
  Restore<CommonSerializer> restore(*this, stream_, mode_);
  mode_ = Read;
  fill(p);
}

void CommonSerializer::save(Persistable* p) {
  Restore<CommonSerializer> restore(*this, stream_, mode_);
  mode_ = Write;
  fill(p);
}

std::string CommonSerializer::allocate(Identifier const&) {
  if (storage_ == nullptr) throw "Serializer: fill failed because stream = 0";
  Restore<CommonSerializer> restore(*this, stream_, mode_);
  unsigned long counter = 0;
  IStream* header = nullptr;
  // A missing or unreadable "Header" starts the counter at 0: the first call returns "0" and
  // stores 1.
  if (SUCCEEDED(storage_->OpenStream("Header", STGM_READ | STGM_SHARE_EXCLUSIVE, &header))) {
    stream_ = header;
    mode_ = Read;
    try {
      *this << counter;
    } catch (char const*) {
      counter = 0;
    }
    header->Release();
    // stream_ must stop naming the released header, or a failing replaceStream would let Restore
    // release it again.
    stream_ = restore.saved;
  }
  stream_ = replaceStream(storage_, "Header");
  mode_ = Write;
  unsigned long next = counter + 1;
  *this << next;
  return std::to_string(counter);
}

void CommonSerializer::deallocate(Identifier const&, std::string const&) {
  CORVANE_REPORT("CommonSerializer::deallocate is not implemented");
  throw "Not implemented yet";
}

}  // namespace Velmora::Common
