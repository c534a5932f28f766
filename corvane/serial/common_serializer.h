// CommonSerializer: a Serializer over a compound file, one stream per object. What is serialized
// while no object is being filled goes to the stream "Enter"; each filled object has a stream of
// its own, named by its number in decimal ("0", "1", ...), found again through the table in
// "Table" (class identifier -> name -> stream number, then the next number); "Header" holds the
// counter that allocate names objects by.
//
// Failures are thrown as texts (char const*). The file is held exclusively while open. Slots
// after Serializer's: openStream, fill. Made with new; ends through its last Release (which
// closes it; a failure to close is reported, never thrown). One thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "corvane/export.h"
#include "corvane/factory/unknown.h"
#include "corvane/serial/serializer.h"
#include "corvane/storage/storage.h"

namespace Velmora::Common {

class CORVANE_API CommonSerializer : public Unknown<Serializer> {
 public:
  explicit CommonSerializer(std::string const& name = std::string());
  // Opens name at once.
  CommonSerializer(std::string const& name, Mode mode);

  using Serializer::operator<<;
  using Serializer::serialize;
  using Persistor::allocate;
  using Persistor::clear;
  using Persistor::deallocate;
  using Persistor::load;

  // Closes, then opens the compound file of the store name (its path from the persistors
  // manager; in mode Create cleared first). A file is created only where none is and never for
  // loading ("Create docfile failed"). Reads "Table" when there is one and makes "Enter" the
  // current stream, positioned at its end unless loading. Answers true.
  bool open(std::string const& name, Mode mode) override;
  // Closes, takes the mode and makes stream (an IStream) the current stream, with no storage.
  void open(IUnknown* stream, Mode mode) override;
  // Detaches the objects handed out, writes "Table" unless loading, and lets the file go.
  void close() override;
  bool isOpened() const override { return stream_ != nullptr; }
  bool isLoading() const override { return mode_ == Read; }
  void persist(Persistable*& p) override;
  void clear(std::string const& name) override;  // the persistors manager's clear
  void load(Persistable* p) override;            // mode Read for the duration, then fill
  void save(Persistable* p) override;            // mode Write for the duration, then fill
  // The counter of "Header" in decimal (0 first), which then grows by one.
  std::string allocate(Identifier const& id) override;
  // Reported, then throws "Not implemented yet".
  void deallocate(Identifier const& id, std::string const& name) override;

  // Reads (loading) or writes size bytes at the current stream's position: "Read from stream
  // failed" or "Write to stream failed" when not all of them move.
  void serialize(void* data, unsigned int size) override;
  Serializer& operator<<(Serializable& s) override;

  // The stream name of the storage, opened (created when absent and writing); throws the
  // failure's text.
  virtual void openStream(Mode mode, std::string const& name, IStream** out);
  // Serializes object into its own numbered stream, entered in the table when new (loading:
  // "Serializer: fill failed. Name not found." when it is not there). The current stream is
  // put back however it ends.
  virtual void fill(Persistable* object);

 protected:
  CommonSerializer(IStorage* storage, IStream* stream, std::string const& name, Mode mode);
  ~CommonSerializer();
  // Ends a CommonSerializer; a derived class ends its own objects.
  void dispose() override;

  Mode mode_ = Read;
  int depth_ = 0;  // nested loads under way

 private:
  void releaseAll() noexcept;

  std::string storageName_;
  IStorage* storage_ = nullptr;  // one reference
  IStream* stream_ = nullptr;    // one reference
  std::map<Identifier, std::map<std::string, unsigned int>> table_;
  unsigned long next_ = 0;
};

}  // namespace Velmora::Common
