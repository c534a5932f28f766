// StorageSerializer: the standard persistor. One compound file holds every object of the store
// in the stream "StorageSerializer v.3", object after object; "Table" holds the version text,
// the offset of each object by Record (class, store, name) and the name counter. Objects refer
// to one another through persist, in this store or in another one; a reference is written as
// its Record, and an object referred to is written after the one that refers to it (deferred)
// and, loading, made and read once.
//
// Failures are thrown as texts (char const*). The file is held exclusively while open. Slots
// after Serializer's: read, write, openStream, fill. Made with new or by the persistors
// manager; ends through its last Release (which closes it; a failure to close is reported,
// never thrown). One thread at a time, with the objects it knows.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "corvane/export.h"
#include "corvane/factory/unknown.h"
#include "corvane/serial/serializer.h"
#include "corvane/storage/storage.h"

namespace Velmora::Common {

class CORVANE_API StorageSerializer : public Unknown<Serializer> {
 public:
  // The version text, also the name of the data stream.
  static constexpr char const* kVersion = "StorageSerializer v.3";

  StorageSerializer() = default;
  explicit StorageSerializer(std::string const& name);
  // Opens name at once.
  StorageSerializer(std::string const& name, Mode mode);

  using Serializer::operator<<;
  using Serializer::serialize;
  using Persistor::allocate;
  using Persistor::clear;
  using Persistor::deallocate;
  using Persistor::load;

  // Closes, then opens the compound file of the store name (its path from the persistors
  // manager; in mode Create cleared first). A file is created only where none is and never for
  // loading ("Create docfile failed"). Reads "Table" ("New version detected" for another
  // version) and makes the data stream current, positioned at its end in mode Write.
  bool open(std::string const& name, Mode mode) override;
  // Closes, takes the mode and makes stream (an IStream) the current stream, with no storage.
  void open(IUnknown* stream, Mode mode) override;
  // Writes what is deferred and, unless loading, "Table"; commits the file.
  void commit() override;
  // Commits, detaches the objects handed out, and lets the file and the stores queried for
  // references go.
  void close() override;
  bool isOpened() const override { return stream_ != nullptr; }
  bool isLoading() const override { return mode_ == Read; }
  // Loading: read(p, true); saving: write(p, false).
  void persist(Persistable*& p) override;
  void clear() override {}
  void clear(std::string const& name) override;  // the persistors manager's clear
  void load(Persistable* p) override;            // mode Read for the duration, then fill
  void save(Persistable* p) override;            // mode Write for the duration, then fill
  // The class name followed by the next value of the name counter (Unit1, Unit2, ...).
  std::string allocate(Identifier const& id) override;
  void deallocate(Identifier const& id, std::string const& name) override;  // "Not implemented yet"

  // Loading: reads a reference into s without making an object; saving: write(&s, true).
  Serializer& operator<<(Serializable& s) override;
  // Reads or writes size bytes at the current stream's position: "Read from stream failed" or
  // "Write to stream failed" when not all of them move.
  void serialize(void* data, unsigned int size) override;

 protected:
  StorageSerializer(IStorage* storage, IStream* stream, std::string const& name, Mode mode);
  ~StorageSerializer();
  // Ends a StorageSerializer; a derived class ends its own objects.
  void dispose() override;

  // Reads a reference into p: null for the null record, the object already handed out under
  // the record, else (with create, or into the given p) the object named by the record, loaded
  // from this store or from the store the record names.
  virtual void read(Persistable*& p, bool create);
  // Writes a reference to p, and queues p to be written (or, for an object of another store,
  // lets it save itself there).
  virtual void write(Persistable* p, bool deferred);
  virtual void openStream(Mode mode, std::string const& name, IStream** out);
  // Reads (at its recorded offset) or writes (at the position, recording it) object.
  virtual void fill(Persistable* object);

  // Writes each deferred object; a call while one runs returns at once.
  void defer();
  void readString(std::string& v);
  void writeString(std::string& v);
  void readTable(std::map<Record, uint64_t>& table);
  void writeTable(std::map<Record, uint64_t>& table);
  void readULong(unsigned long& v);
  void writeULong(unsigned long& v);

  Mode mode_ = Read;

 private:
  void releaseAll() noexcept;
  uint64_t position();
  void seek(uint64_t offset);

  std::string storageName_;
  IStorage* storage_ = nullptr;  // one reference
  IStream* stream_ = nullptr;    // one reference
  std::map<Record, uint64_t> offsets_;
  unsigned long counter_ = 0;
  bool deferring_ = false;
  int depth_ = 0;  // nested fills under way
};

}  // namespace Velmora::Common
