// FactoryManager: a factory that serves what the factories registered with it serve, routing
// each request by identifier to the first factory added for it. It holds one reference to each
// registered factory. Slots after a Factory's: add(Factory*), remove(Factory*), addFactory,
// removeFactory, clear.
//
// The process has one manager, globalFactoryManager, made at library start-up or, when a
// Registrator needs it earlier (static initialisation runs in no fixed order), on demand.
// Registration happens at start-up; afterwards the manager is only read and may be used from
// any thread. It takes no locks.
#pragma once

#include <utility>
#include <vector>

#include "corvane/export.h"
#include "corvane/factory/factory.h"
#include "corvane/factory/standard_factory.h"  // what most registrations register

namespace Velmora::Common {

class CORVANE_API FactoryManager : public Factory {
 public:
  FactoryManager() = default;

  using Factory::add;
  using Factory::CreateInstance;
  using Factory::create;
  using Factory::remove;

  // Routed to the first factory added for id; E_NOINTERFACE (and *out untouched) when none.
  HRESULT CreateInstance(IUnknown* outer, Identifier const& id, void** out) override;
  // Routed to the first factory added for id; null when none.
  Identifiable* create(Identifier const& id) override;
  // Routed by p's identifier; nothing for null or when no factory serves it.
  void destroy(Identifiable* p) override;

  // Registers f (one reference held): a route for each identifier it serves, in its order, and
  // the identifier in the manager's own list. A null or already registered f is reported and
  // ignored.
  virtual void add(Factory* f);
  // Drops f, its routes, and the identifiers no remaining factory serves; gives its reference
  // back. Nothing for a factory not registered.
  virtual void remove(Factory* f);
  virtual void addFactory(Factory* f) { add(f); }
  virtual void removeFactory(Factory* f) { remove(f); }
  // Drops every route, factory and identifier.
  virtual void clear();

  std::vector<Factory*> const& getFactories() const { return factories_; }

 protected:
  ~FactoryManager();  // clear()
  // Ends a FactoryManager. A derived class ends its own objects: one that does not is reported
  // and its object kept, rather than ended in part.
  void dispose() override;

 private:
  Factory* route(Identifier const& id) const;

  std::vector<std::pair<Identifier, Factory*>> routes_;  // in the order added
  std::vector<Factory*> factories_;                      // one reference each
};

// Registers a factory during static initialisation: target() answers the manager, with which f
// is registered (the manager then holds f; make it with new). A null target, or one that answers
// no manager, is reported and f left as it was.
class CORVANE_API Registrator {
 public:
  using Target = FactoryManager* (*)();
  Registrator(Target target, Factory* f);
  // With the process's manager, made on demand.
  explicit Registrator(Factory* f);
};

// Makes the process's manager (globalFactoryManager), holding one reference, when there is
// none; answers it. Any thread.
CORVANE_API FactoryManager* obtainGlobalFactoryManager();
// Gives back the reference the process holds on its manager and sets globalFactoryManager to
// null (the manager lives on while others hold it).
CORVANE_API void releaseGlobalFactoryManager();

}  // namespace Velmora::Common

// The process's factory manager (see obtainGlobalFactoryManager).
CORVANE_API extern Velmora::Common::FactoryManager* globalFactoryManager;
