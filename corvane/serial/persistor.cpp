/*
 * Gives Persistor its default slots and the bookkeeping all stores share: maps from Record to
 * object and back, filled by enter and emptied by drop or forgetAll. Loading by (id, name) returns
 * an object already held, else makes one and lets it load itself through this store. References
 * into other stores go through fromStore, which opens each named store once and keeps it until
 * forgetAll.
 */
#include "corvane/serial/persistor.h"

#include <algorithm>

#include "corvane/factory/factory.h"
#include "corvane/factory/factory_manager.h"
#include "corvane/serial/persistors_manager.h"

namespace Velmora::Common {

namespace {
[[noreturn]] void notImplemented() { throw "Not implemented"; }
}  // namespace

void Persistor::open(IUnknown*, Mode) { notImplemented(); }
bool Persistor::open(std::string const&, Mode) { return false; }
void Persistor::close() { notImplemented(); }
void Persistor::commit() { notImplemented(); }
bool Persistor::isOpened() const { return false; }
bool Persistor::isLoading() const { return true; }
void Persistor::persist(Persistable*&) { notImplemented(); }
void Persistor::clear() { notImplemented(); }
void Persistor::clear(std::string const&) { notImplemented(); }
void Persistor::load(Persistable*) { notImplemented(); }
void Persistor::save(Persistable*) { notImplemented(); }
std::string Persistor::allocate(Identifier const&) { return std::string(); }
void Persistor::deallocate(Identifier const&, std::string const&) { notImplemented(); }

void Persistor::load(Identifier const& id, std::string const& name, Persistable** out) {
  if (out == nullptr) return;
  // An empty store name stands for this store, so an object handed out earlier under (id, name) is
  // found and returned again rather than made twice.
  Record r(id, std::string(), name);
  if (Persistable* known = findObject(r)) {
    *out = known;
    return;
  }
  Persistable* p = make(id);
  p->setName(name);
  p->setPersistor(this);
  // Persistable::load calls this store's load(Persistable*), since the persistor was set just
  // before.
  p->load();
  *out = p;
}

void Persistor::allocate(Persistable* p) {
  if (p != nullptr) p->setName(allocate(p->getIdentifier()));
}

void Persistor::deallocate(Persistable* p) {
  if (p != nullptr) deallocate(p->getIdentifier(), p->getName());
}

Persistor::~Persistor() { forgetAll(); }

Persistable* Persistor::findObject(Record const& r) const {
  auto it = objects_.find(r);
  return it != objects_.end() ? it->second : nullptr;
}

Record const* Persistor::findRecord(Persistable* p) const {
  auto it = records_.find(p);
  return it != records_.end() ? &it->second : nullptr;
}

void Persistor::enter(Record const& r, Persistable* p) {
  auto old = objects_.find(r);
  // If r already maps to another object, that object's reverse entry goes, so the two maps stay
  // inverses; e.g. with a under r, enter(r, b) leaves only b under r.
  if (old != objects_.end() && old->second != p) records_.erase(old->second);
  auto known = records_.find(p);
  if (known != records_.end() && !(known->second == r)) objects_.erase(known->second);
  objects_[r] = p;
  records_[p] = r;
  p->knownBy(this);
}

void Persistor::drop(Persistable* p) {
  auto it = records_.find(p);
  if (it != records_.end()) {
    auto o = objects_.find(it->second);
    // The record's slot is erased only when it still holds p, since enter may have given that
    // record to another object.
    if (o != objects_.end() && o->second == p) objects_.erase(o);
    records_.erase(it);
  }
  std::erase(deferred_, p);
}

void Persistor::forgetAll() {
  for (auto& [p, r] : records_) {
    p->forgottenBy(this);
    // Only objects whose persistor is this one are detached; the others just lose this persistor
    // from their list.
    if (p->getPersistor() == this) {
      p->setPersistor(nullptr);
      p->setName(std::string());
    }
  }
  records_.clear();
  objects_.clear();
  deferred_.clear();
  // The stores go last: closing one detaches what it handed out.
  std::map<std::string, Persistor*> stores;
  // stores_ is emptied before any Release, so a store ending here finds this map already empty.
  stores.swap(stores_);
  for (auto& [name, store] : stores) store->Release();
}

Persistable* Persistor::make(Identifier const& id) {
  Identifiable* made = nullptr;
  if (Factory* f = getFactory()) made = f->create(id);
  if (made == nullptr && globalFactoryManager != nullptr) made = globalFactoryManager->create(id);
  if (made == nullptr) throw "Record not found";
  auto* p = dynamic_cast<Persistable*>(made);
  if (p == nullptr) {
    made->dispose();
    throw "Serializer: unrecognized persistable";
  }
  return p;
}

Persistable* Persistor::fromStore(std::string const& persistorName, Identifier const& id,
                                  std::string const& name) {
  Persistor* store = nullptr;
  auto it = stores_.find(persistorName);
  if (it != stores_.end()) {
    store = it->second;
  } else {
    if (globalPersistorsManager != nullptr)
      globalPersistorsManager->query(&store, persistorName, Read);
    if (store == nullptr) throw "Record not found";
    stores_.emplace(persistorName, store);
  }
  Persistable* p = nullptr;
  store->load(id, name, &p);
  if (p == nullptr) throw "Record not found";
  return p;
}

}  // namespace Velmora::Common
