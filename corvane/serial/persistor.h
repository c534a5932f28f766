// Persistor: a named store of Persistable objects. It remembers the objects it has handed out
// or taken in, by Record and by address, until it closes. Hosts call it through its slots, after
// Customer's, in this order:
//   open(IUnknown*, Mode), open(name, Mode), close, commit, isOpened, isLoading, persist, clear(),
//   clear(name), load(Persistable*), load(id, name, out), save, allocate(id), allocate(Persistable*),
//   deallocate(id, name), deallocate(Persistable*)
// Operations a store does not provide throw the text "Not implemented" (a char const*), except
// open(name, mode) and isOpened (false), isLoading (true) and allocate(id) (an empty name).
// One thread at a time, with the objects it knows.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "corvane/export.h"
#include "corvane/factory/identifiable.h"
#include "corvane/serial/persistable.h"
#include "corvane/serial/record.h"
#include "platform/com.h"

namespace Velmora::Common {

class CORVANE_API Persistor : public Customer {
 public:
  enum Mode {
    Create = 0,  // writing, after clearing what was stored under the name
    Read = 1,    // loading
    Write = 2,   // writing, appending to what is stored
  };

  virtual void open(IUnknown* stream, Mode mode);
  virtual bool open(std::string const& name, Mode mode);
  virtual void close();
  virtual void commit();
  virtual bool isOpened() const;
  virtual bool isLoading() const;
  // Writes (saving) or reads and resolves (loading) a reference to another object.
  virtual void persist(Persistable*& p);
  virtual void clear();
  virtual void clear(std::string const& name);
  virtual void load(Persistable* p);
  // The object stored here as (id, name): the one already handed out, else a new one of id's
  // class (made by this store's factory, else the process's factory manager; "Record not found"
  // when neither makes one) that this store then loads. *out has no reference added.
  virtual void load(Identifier const& id, std::string const& name, Persistable** out);
  virtual void save(Persistable* p);
  // A new name for an object of class id.
  virtual std::string allocate(Identifier const& id);
  // Names p with allocate(p's class).
  virtual void allocate(Persistable* p);
  virtual void deallocate(Identifier const& id, std::string const& name);
  virtual void deallocate(Persistable* p);

  std::string const& getName() const { return name_; }
  void setName(std::string const& name) { name_ = name; }

  // p ends: this persistor forgets it (called by p's destructor).
  void drop(Persistable* p);

 protected:
  Persistor() = default;
  ~Persistor();  // forgets every object (detaches its own) and gives back the stores it queried

  // The object handed out under r, or null.
  Persistable* findObject(Record const& r) const;
  // The record p was handed out under, or null.
  Record const* findRecord(Persistable* p) const;
  // Remembers p under r (both ways).
  void enter(Record const& r, Persistable* p);
  // Detaches every object whose persistor is this one (persistor null, name empty), forgets
  // every object, and gives back the stores queried for references into them.
  void forgetAll();
  // A new object of id's class, no reference added: made by this store's factory, else by the
  // process's factory manager. Throws "Record not found" when none is made and "Serializer:
  // unrecognized persistable" (after ending it) when what is made is no Persistable.
  Persistable* make(Identifier const& id);
  // The object (id, name) of the other store `persistorName` (opened for reading through the
  // persistors manager and held until this one forgets its objects). Throws "Record not found"
  // when that store cannot be opened.
  Persistable* fromStore(std::string const& persistorName, Identifier const& id,
                         std::string const& name);

  // Objects waiting to be written by a store that defers them.
  std::deque<Persistable*> deferred_;

 private:
  std::string name_;
  std::map<Record, Persistable*> objects_;
  std::map<Persistable*, Record> records_;
  std::map<std::string, Persistor*> stores_;  // queried for references; one reference each
};

// The loading depth at which nested objects stop being read: a chain of references in stored
// data is followed no deeper than this (deeper ones throw "Nesting too deep").
inline constexpr int kMaxNesting = 200;

}  // namespace Velmora::Common
