/*
 * Implements StorageSerializer. open attaches a compound file, reads its "Table" stream into the
 * map from Record to offset and into the name counter, and makes the data stream current. After
 * that, every read or write passes through serialize on that stream, in the direction that mode_
 * gives. Saving records an object's position under its Record before the object writes itself; a
 * reference is written as a Record, and the object it names is queued for defer. Loading seeks to
 * the recorded offset and seeks back afterwards. commit drains the queue, rewrites Table, then
 * commits the file; ModeFor and StreamFor swap the mode or current stream for one scope.
 */
#include "corvane/serial/storage_serializer.h"

#include <string>
#include <utility>

#include "corvane/diag/assertion.h"
#include "corvane/serial/stream_texts.h"

namespace Velmora::Common {

using namespace serial_detail;

namespace {

// Puts a mode back when the scope ends, however it ends.
struct ModeFor {
  Persistor::Mode& mode;
  Persistor::Mode saved;
  ModeFor(Persistor::Mode& m, Persistor::Mode now) : mode(m), saved(m) { mode = now; }
  ~ModeFor() { mode = saved; }
};

// Puts back a current stream (giving back the one put in its place), however the scope ends.
struct StreamFor {
  IStream*& stream;
  IStream* saved;
  StreamFor(IStream*& s, IStream* now) : stream(s), saved(s) { stream = now; }
  ~StreamFor() {
    // The release is skipped when the stream was already put back by hand, as open does when the
    // version differs, so the stream swapped in is never released twice.
    if (stream != nullptr && stream != saved) stream->Release();
    stream = saved;
  }
};

}  // namespace

StorageSerializer::StorageSerializer(std::string const& name) : storageName_(name) {
  setName(name);
}

StorageSerializer::StorageSerializer(std::string const& name, Mode mode) : storageName_(name) {
  setName(name);
  open(name, mode);
}

StorageSerializer::StorageSerializer(IStorage* storage, IStream* stream, std::string const& name,
                                     Mode mode)
    : mode_(mode), storageName_(name), storage_(storage), stream_(stream) {
  setName(name);
  if (storage_ != nullptr) storage_->AddRef();
  if (stream_ != nullptr) stream_->AddRef();
}

// close can throw a text and a destructor must not, so the failure is reported and releaseAll runs
// anyway.
StorageSerializer::~StorageSerializer() {
  try {
    close();
  } catch (char const* text) {
    CORVANE_REPORTF("StorageSerializer: closing %s failed: %s", storageName_.c_str(), text);
  } catch (...) {
    CORVANE_REPORT("StorageSerializer: closing failed");
  }
  releaseAll();
}

void StorageSerializer::dispose() {
  // Classes derived from this one override dispose and end their own objects.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
  delete this;
#pragma GCC diagnostic pop
}

void StorageSerializer::releaseAll() noexcept {
  forgetAll();
  offsets_.clear();
  if (stream_ != nullptr) stream_->Release();
  stream_ = nullptr;
  if (storage_ != nullptr) storage_->Release();
  storage_ = nullptr;
}

bool StorageSerializer::open(std::string const& name, Mode mode) {
  // close comes first, so a serializer that is opened again commits and lets go of its previous
  // store. The counter resets to 0 and is then taken from Table when one exists.
  close();
  storageName_ = name;
  setName(name);
  mode_ = mode;
  counter_ = 0;
  if (mode == Create) clearStore(name);
  storage_ = openStore(storePath(name), mode == Read);

  IStream* table = nullptr;
  // A store without Table, such as one just created, keeps an empty offset map and a counter of 0.
  if (SUCCEEDED(storage_->OpenStream("Table", STGM_READ | STGM_SHARE_EXCLUSIVE, &table))) {
    StreamFor use(stream_, table);
    std::string version;
    try {
      // A failed read leaves version empty, which differs from kVersion and is therefore reported
      // as a new version.
      readString(version);
    } catch (char const*) {
    }
    if (version != kVersion) {
      // stream_ goes back before the table is released by hand, so neither releaseAll nor the
      // destructor of StreamFor releases the table again.
      stream_ = use.saved;
      table->Release();
      releaseAll();
      throw "New version detected";
    }
    // A table cut short keeps the entries that arrived whole.
    try {
      readTable(offsets_);
      readULong(counter_);
    } catch (char const*) {
    }
  }

  try {
    IStream* data = nullptr;
    // In Write mode the data stream is placed at its end, so new objects are appended and the
    // offsets already in Table stay valid.
    openStream(mode, kVersion, &data);
    stream_ = data;
    if (mode == Write && FAILED(stream_->Seek(0, STREAM_SEEK_END, nullptr))) throw "Seek failed";
  } catch (...) {
    // Whatever fails here, the storage is let go and the serializer is left closed.
    releaseAll();
    throw;
  }
  return true;
}

void StorageSerializer::open(IUnknown* stream, Mode mode) {
  close();
  mode_ = mode;
  if (stream == nullptr) return;
  void* s = nullptr;
  if (FAILED(stream->QueryInterface(IID_IStream, &s)) || s == nullptr)
    throw "Serializer: unrecognized stream";
  stream_ = static_cast<IStream*>(s);
}

void StorageSerializer::commit() {
  // defer comes first because writing the deferred objects adds entries to offsets_, and Table
  // must include them.
  defer();
  if (mode_ == Read || storage_ == nullptr) return;
  {
    // The block ends, releasing the new Table stream and restoring the data stream, before Commit
    // runs.
    StreamFor use(stream_, replaceStream(storage_, "Table"));
    ModeFor writing(mode_, Write);
    std::string version = kVersion;
    writeString(version);
    writeTable(offsets_);
    writeULong(counter_);
  }
  if (FAILED(storage_->Commit(STGC_DEFAULT))) throw "Commit failed";
}

void StorageSerializer::close() {
  try {
    commit();
  } catch (...) {
    releaseAll();
    throw;
  }
  releaseAll();
}

uint64_t StorageSerializer::position() {
  uint64_t at = 0;
  if (stream_ == nullptr || FAILED(stream_->Seek(0, STREAM_SEEK_CUR, &at))) throw "Seek failed";
  return at;
}

// Offsets above INT64_MAX are refused because Seek takes a signed distance.
void StorageSerializer::seek(uint64_t offset) {
  if (stream_ == nullptr || offset > static_cast<uint64_t>(INT64_MAX) ||
      FAILED(stream_->Seek(static_cast<int64_t>(offset), STREAM_SEEK_SET, nullptr)))
    throw "Seek failed";
}

void StorageSerializer::serialize(void* data, unsigned int size) {
  if (stream_ == nullptr)
    throw mode_ == Read ? "Read from stream failed" : "Write to stream failed";
  ULONG moved = 0;
  if (mode_ == Read) {
    // A short count fails the same way as an error result, so a truncated stream is never taken as
    // whole.
    if (FAILED(stream_->Read(data, size, &moved)) || moved != size) throw "Read from stream failed";
  } else {
    if (FAILED(stream_->Write(data, size, &moved)) || moved != size)
      throw "Write to stream failed";
  }
}

void StorageSerializer::openStream(Mode mode, std::string const& name, IStream** out) {
  if (out == nullptr) throw streamFailure(STG_E_INVALIDPOINTER);
  *out = openOrCreateStream(storage_, name, mode == Read);
}

void StorageSerializer::fill(Persistable* object) {
  if (stream_ == nullptr) throw "Serializer: fill failed because stream = 0";
  auto* s = dynamic_cast<Serializable*>(object);
  if (s == nullptr) throw "Serializer: unrecognized persistable";
  // The reference count is not touched: an object nobody holds yet (one just made by read,
  // count 0) must not end here.
  Record const* known = findRecord(object);
  Record r;
  // A known object reuses its Record. A new one is bound to this persistor, named with allocate if
  // it has no name, and entered under a Record with an empty store name.
  if (known != nullptr) {
    r = *known;
  } else {
    object->setPersistor(this);
    if (object->getName().empty()) object->setName(allocate(object->getIdentifier()));
    r = Record(object->getIdentifier(), std::string(), object->getName());
    enter(r, object);
  }
  if (mode_ == Read) {
    auto it = offsets_.find(r);
    if (it == offsets_.end()) throw "Record not found";
    // The cap bounds recursion when references in the data lead from one fill into another.
    if (depth_ >= kMaxNesting) throw "Nesting too deep";
    ++depth_;
    struct Back {
      StorageSerializer& self;
      uint64_t at;
      ~Back() {
        --self.depth_;
        if (self.stream_ != nullptr)
          self.stream_->Seek(static_cast<int64_t>(at), STREAM_SEEK_SET, nullptr);
      }
    };
    uint64_t at = 0;
    try {
      at = position();
    } catch (...) {
      --depth_;
      throw;
    }
    Back back{*this, at};
    seek(it->second);
    s->serialize(*this);
  } else {
    // The offset is taken before the object writes, so it points at the object's first byte.
    const uint64_t at = position();
    if (offsets_.count(r) != 0) throw "Record duplication detected";
    offsets_.emplace(r, at);
    s->serialize(*this);
  }
  // Writes the objects that this fill referred to, which write queued.
  defer();
}

void StorageSerializer::persist(Persistable*& p) {
  if (mode_ == Read)
    read(p, true);
  else
    write(p, false);
}

Serializer& StorageSerializer::operator<<(Serializable& s) {
  if (mode_ == Read) {
    Persistable* p = &s;
    read(p, false);
  } else {
    write(&s, true);
  }
  return *this;
}

void StorageSerializer::read(Persistable*& p, bool create) {
  Record r;
  *this << r;
  if (r.isNull()) {
    p = nullptr;
    return;
  }
  // Entered objects are checked first, so a record read twice gives the same object.
  if (Persistable* known = findObject(r)) {
    p = known;
    return;
  }
  // A non-empty store name means the object lives in another store. fromStore gets it from there,
  // and without create nothing is changed.
  if (!r.persistorName.empty()) {
    if (!create) return;
    Persistable* other = fromStore(r.persistorName, r.identifier, r.objectName);
    enter(r, other);
    p = other;
    return;
  }
  Persistable* object = create ? make(r.identifier) : p;
  if (object == nullptr) return;
  object->setName(r.objectName);
  object->setPersistor(this);
  // The object is entered before load, so a reference back to this record during the load finds it
  // instead of loading it again.
  enter(r, object);
  object->load();
  p = object;
}

void StorageSerializer::write(Persistable* p, bool deferred) {
  if (p == nullptr) {
    Record r = Record::null();
    *this << r;
    return;
  }
  if (Record const* known = findRecord(p)) {
    Record r = *known;
    *this << r;
    return;
  }
  if (p->getPersistor() == nullptr) p->setPersistor(this);
  Persistor* owner = p->getPersistor();
  // Example: a deferred write of an object of class Unit named "A", with the counter at 2, renames
  // it "MODAUnit3".
  if (deferred && !p->getName().empty())
    p->setName("MOD" + p->getName() + allocate(p->getIdentifier()));
  if (p->getName().empty()) p->setName(owner->allocate(p->getIdentifier()));
  Identifier id = p->getIdentifier();
  // An identifier with neither a GUID nor a class name is reported and written as the null
  // identifier, and the object is not queued.
  const bool unrecognized = !id.hasGUID() && id.getClassName().empty();
  if (unrecognized) {
    CORVANE_REPORTF("Serializer error\nUnrecognized identifier for %s\n", p->getName().c_str());
    id = Record::nullIdentifier();
  }
  Record r(id, owner == this ? std::string() : owner->getName(), p->getName());
  if (findObject(r) != nullptr) throw "Record duplication detected";
  enter(r, p);
  *this << r;
  if (unrecognized) return;
  // Objects of this store wait in deferred_; an object of another store saves itself there at
  // once.
  if (owner == this)
    deferred_.push_back(p);
  else
    p->save();
}

void StorageSerializer::defer() {
  // A save inside the loop can reach defer again through fill. The flag makes that inner call
  // return, so the outer loop drains the queue in order. Done resets the flag even when a save
  // throws.
  if (deferring_) return;
  deferring_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{deferring_};
  while (!deferred_.empty()) {
    Persistable* p = deferred_.front();
    deferred_.pop_front();
    p->save();
    // A written object is detached from this persistor and its name is cleared.
    p->setPersistor(nullptr);
    p->setName(std::string());
  }
}

void StorageSerializer::clear(std::string const& name) { clearStore(name); }

void StorageSerializer::load(Persistable* p) {
  ModeFor reading(mode_, Read);
  fill(p);
}

void StorageSerializer::save(Persistable* p) {
  ModeFor writing(mode_, Write);
  fill(p);
}

std::string StorageSerializer::allocate(Identifier const& id) {
  // The counter is incremented before use, so the first name for class Unit is "Unit1".
  ++counter_;
  return id.getClassName() + std::to_string(counter_);
}

void StorageSerializer::deallocate(Identifier const&, std::string const&) {
  throw "Not implemented yet";
}

void StorageSerializer::readString(std::string& v) {
  ModeFor reading(mode_, Read);
  *this << v;
}

void StorageSerializer::writeString(std::string& v) {
  ModeFor writing(mode_, Write);
  *this << v;
}

void StorageSerializer::readTable(std::map<Record, uint64_t>& table) {
  ModeFor reading(mode_, Read);
  unsigned long count = 0;
  *this << count;
  for (unsigned long i = 0; i < count; ++i) {
    Record r;
    uint64_t offset = 0;
    *this << r;
    // Each offset is stored as 8 raw bytes in host order.
    serialize(&offset, sizeof offset);
    // insert_or_assign keeps the last offset when a Record repeats in the data.
    table.insert_or_assign(std::move(r), offset);
  }
}

void StorageSerializer::writeTable(std::map<Record, uint64_t>& table) {
  ModeFor writing(mode_, Write);
  unsigned long count = table.size();
  *this << count;
  for (auto& [record, offset] : table) {
    Record r = record;
    uint64_t at = offset;
    *this << r;
    serialize(&at, sizeof at);
  }
}

void StorageSerializer::readULong(unsigned long& v) {
  ModeFor reading(mode_, Read);
  *this << v;
}

void StorageSerializer::writeULong(unsigned long& v) {
  ModeFor writing(mode_, Write);
  *this << v;
}

}  // namespace Velmora::Common
