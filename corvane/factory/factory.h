// Factories make objects by class identity. A Factory serves a list of identifiers and makes
// objects of them; StandardFactory<T> (standard_factory.h) makes the objects of one class;
// FactoryManager (factory_manager.h) routes requests to the factories registered with it.
// Hosts call a factory through its slots, in this order:
//   QueryInterface, AddRef, Release, CreateInstance(outer, GUID, out), LockServer, dispose,
//   CreateInstance(outer, Identifier, out), create(id), create(id, out), clone, destroy,
//   requestIdentifiers, add(id), remove(id), isPresent
// dispose stands where the destructor would; a factory ends through its last Release.
// Factories take no locks: their lists are set up at start-up and only read afterwards, from
// any thread.
#pragma once

#include <vector>

#include "corvane/export.h"
#include "corvane/factory/identifiable.h"
#include "corvane/factory/identifier.h"
#include "corvane/factory/unknown.h"
#include "platform/com.h"

namespace Velmora::Common {

class CORVANE_API Factory : public Unknown<IClassFactory> {
 public:
  // Makes an Identifier of the GUID alone and asks the Identifier form.
  HRESULT CreateInstance(IUnknown* outer, REFIID guid, void** out) override;
  HRESULT LockServer(int) override { return S_OK; }  // nothing to keep loaded

  // A new object of id's class with one reference, as an Identifiable*, in *out. The base makes
  // nothing: it answers E_NOINTERFACE and leaves *out as it was.
  virtual HRESULT CreateInstance(IUnknown* outer, Identifier const& id, void** out);
  // A new object of id's class, no reference added (count 0); null when none is made.
  virtual Identifiable* create(Identifier const& id) = 0;
  // create(id) with one reference added, in *out (null when none is made).
  virtual void create(Identifier const& id, Identifiable** out);
  // A new object of p's class, made by create(p's identifier); its content is not copied.
  // Null for a null p.
  virtual Identifiable* clone(Identifiable* p);
  // Ends p at once, whatever its count; nothing for null.
  virtual void destroy(Identifiable* p);
  // The identifiers served, in the order added.
  virtual std::vector<Identifier> const& requestIdentifiers() const { return identifiers_; }
  // Appends id; one already present is reported and not added again.
  virtual void add(Identifier const& id);
  // Takes out every entry equal to id.
  virtual void remove(Identifier const& id);
  virtual bool isPresent(Identifier const& id) const;

 protected:
  Factory() = default;
  Factory(Factory const&) = delete;
  Factory& operator=(Factory const&) = delete;
  ~Factory() = default;

 private:
  std::vector<Identifier> identifiers_;
};

}  // namespace Velmora::Common
