// Persistable: an object that outlives a run, kept by a Persistor under its class identifier and
// its name. Hosts call it through its slots, in this order:
//   QueryInterface, AddRef, Release, dispose, setIdentifier, getIdentifier const, getIdentifier,
//   load, save
// (Serializable, in serializer.h, adds serialize). An object a persistor has handed out or taken
// in is known to that persistor until the persistor closes; an object that ends first takes
// itself out of every persistor that knows it, so none is left holding a freed object. One
// thread at a time, with its persistors.
#pragma once

#include <string>
#include <vector>

#include "corvane/export.h"
#include "corvane/factory/identifiable.h"

namespace Velmora::Common {

class Persistor;

class CORVANE_API Persistable : public Identifiable {
 public:
  // Loads this object from its persistor (its load with this object); throws "No persistor"
  // when it has none.
  virtual void load();
  // Saves this object to its persistor (its save with this object); throws "No persistor" when
  // it has none.
  virtual void save();

  Persistor* getPersistor() const { return persistor_; }  // not owned
  void setPersistor(Persistor* p) { persistor_ = p; }
  std::string const& getName() const { return name_; }
  void setName(std::string const& name) { name_ = name; }

  // The persistors whose tables hold this object (kept by the persistors themselves).
  void knownBy(Persistor* p);
  void forgottenBy(Persistor* p);

 protected:
  Persistable() = default;
  explicit Persistable(Persistor* persistor) : persistor_(persistor) {}
  explicit Persistable(std::string const& name) : name_(name) {}
  Persistable(Persistor* persistor, std::string const& name) : persistor_(persistor), name_(name) {}
  Persistable(Persistable const&) = delete;
  Persistable& operator=(Persistable const&) = delete;
  ~Persistable();  // taken out of every persistor that knows it

 private:
  Persistor* persistor_ = nullptr;  // not owned
  std::string name_;
  std::vector<Persistor*> knownBy_;  // persistors whose tables hold this object
};

}  // namespace Velmora::Common
