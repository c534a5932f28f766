// StandardFactory<T>: a factory of the one class T (a concrete Identifiable with a default
// constructor). It serves the identifiers it is given; any identifier asked of it gets a new T
// that carries that identifier. Made with new; ends through its last Release.
#pragma once

#include "corvane/factory/factory.h"

namespace Velmora::Common {

template <class T>
class StandardFactory final : public Factory {
 public:
  StandardFactory() = default;
  explicit StandardFactory(Identifier const& id) { add(id); }

  using Factory::CreateInstance;
  using Factory::create;

  // A new T given id, with one reference.
  HRESULT CreateInstance(IUnknown*, Identifier const& id, void** out) override {
    if (out == nullptr) return E_POINTER;
    T* object = new T;
    object->setIdentifier(id);
    object->AddRef();
    *out = static_cast<Identifiable*>(object);
    return S_OK;
  }
  // A new T given id, with no reference.
  Identifiable* create(Identifier const& id) override {
    T* object = new T;
    object->setIdentifier(id);
    return object;
  }

 private:
  ~StandardFactory() = default;
  void dispose() override { delete this; }
};

}  // namespace Velmora::Common
