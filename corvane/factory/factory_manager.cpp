/*
 * Implements a FactoryManager, which holds one reference to each registered factory and a list of
 * (identifier, factory) routes in registration order. Requests go to the first route matching the
 * identifier, so the earlier of two factories serving the same class wins until it is removed. The
 * manager's own identifier list is the union of what its factories serve. The process-wide manager
 * is made on first demand under a function-static mutex and given back by
 * releaseGlobalFactoryManager.
 */
#include "corvane/factory/factory_manager.h"

#include <algorithm>
#include <mutex>
#include <typeinfo>

#include "corvane/diag/assertion.h"

Velmora::Common::FactoryManager* globalFactoryManager = nullptr;

namespace Velmora::Common {

FactoryManager::~FactoryManager() { clear(); }

void FactoryManager::dispose() {
  // A derived manager may hold more than this delete would end, so only an object whose dynamic
  // type is exactly FactoryManager is deleted here.
  if (typeid(*this) != typeid(FactoryManager)) {
    CORVANE_REPORTF("FactoryManager::dispose: %s does not end its own objects; the object is kept",
                    typeid(*this).name());
    return;
  }
  // The dynamic class was checked above: this object is a plain FactoryManager.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
  delete this;
#pragma GCC diagnostic pop
}

Factory* FactoryManager::route(Identifier const& id) const {
  for (auto const& [served, factory] : routes_)
    if (served == id) return factory;
  return nullptr;
}

HRESULT FactoryManager::CreateInstance(IUnknown* outer, Identifier const& id, void** out) {
  Factory* f = route(id);
  // Without a route, the base answers E_NOINTERFACE and leaves *out as it was.
  if (f == nullptr) return Factory::CreateInstance(outer, id, out);
  return f->CreateInstance(outer, id, out);
}

Identifiable* FactoryManager::create(Identifier const& id) {
  Factory* f = route(id);
  return f != nullptr ? f->create(id) : nullptr;
}

void FactoryManager::destroy(Identifiable* p) {
  if (p == nullptr) return;
  // An object whose class no factory serves is left alone, still owned by its holders.
  if (Factory* f = route(p->getIdentifier())) f->destroy(p);
}

void FactoryManager::add(Factory* f) {
  if (!CORVANE_ASSERT(f != nullptr)) return;
  if (!CORVANE_ASSERT(std::find(factories_.begin(), factories_.end(), f) == factories_.end()))
    return;
  f->AddRef();
  factories_.push_back(f);
  for (Identifier const& id : f->requestIdentifiers()) {
    routes_.emplace_back(id, f);
    // A second factory serving an identifier adds only a route. For example, registering first
    // (Widget, Only1) and then second (Widget, Only2) gives the list Widget, Only1, Only2 and two
    // Widget routes.
    if (!isPresent(id)) Factory::add(id);
  }
}

void FactoryManager::remove(Factory* f) {
  auto it = std::find(factories_.begin(), factories_.end(), f);
  if (f == nullptr || it == factories_.end()) return;
  factories_.erase(it);
  std::erase_if(routes_, [f](auto const& r) { return r.second == f; });
  // Orphans are collected first, because removing from the list while iterating it would disturb
  // the loop.
  std::vector<Identifier> orphans;
  for (Identifier const& id : requestIdentifiers())
    if (route(id) == nullptr) orphans.push_back(id);
  for (Identifier const& id : orphans) Factory::remove(id);
  // Released last, once the manager no longer refers to f, since this may end f.
  f->Release();
}

void FactoryManager::clear() {
  routes_.clear();
  // A copy is iterated, because Factory::remove changes the vector requestIdentifiers answers.
  std::vector<Identifier> ids = requestIdentifiers();
  for (Identifier const& id : ids) Factory::remove(id);
  // Factories given back last: the last reference ends one, which may call back.
  std::vector<Factory*> factories;
  // factories_ is emptied before any Release, so a factory ending and calling back finds no stale
  // entries.
  factories.swap(factories_);
  for (Factory* f : factories) f->Release();
}

Registrator::Registrator(Target target, Factory* f) {
  if (!CORVANE_ASSERT(target != nullptr)) return;
  FactoryManager* manager = target();
  if (!CORVANE_ASSERT(manager != nullptr)) return;
  manager->add(f);
}

Registrator::Registrator(Factory* f) : Registrator(&obtainGlobalFactoryManager, f) {}

namespace {
std::mutex& globalLock() {
  // A function-local static is built on first use, so Registrators running during static
  // initialisation already find it constructed.
  static std::mutex lock;
  return lock;
}
}  // namespace

FactoryManager* obtainGlobalFactoryManager() {
  std::lock_guard<std::mutex> guard(globalLock());
  if (globalFactoryManager == nullptr) {
    auto* manager = new FactoryManager;
    // This reference is the one the process holds, later given back by
    // releaseGlobalFactoryManager.
    manager->AddRef();
    globalFactoryManager = manager;
  }
  return globalFactoryManager;
}

void releaseGlobalFactoryManager() {
  FactoryManager* manager = nullptr;
  {
    std::lock_guard<std::mutex> guard(globalLock());
    manager = globalFactoryManager;
    globalFactoryManager = nullptr;
  }
  // Released outside the lock, so code run while the manager ends can call
  // obtainGlobalFactoryManager without blocking on the held mutex.
  if (manager != nullptr) manager->Release();
}

}  // namespace Velmora::Common
