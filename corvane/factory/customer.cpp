/*
 * Manages a Customer's counted reference to its factory: setFactory and getFactory(out) each add
 * one, and the destructor gives back the one held.
 */
#include "corvane/factory/factory.h"
#include "corvane/factory/identifiable.h"

namespace Velmora::Common {

void Customer::setFactory(Factory* f) {
  // The new factory is held before the old one is released, so setting the same factory again
  // never drops its count to zero in between.
  if (f != nullptr) f->AddRef();
  Factory* old = factory_;
  factory_ = f;
  if (old != nullptr) old->Release();
}

void Customer::getFactory(Factory** out) {
  if (out == nullptr) return;
  *out = nullptr;
  if (factory_ != nullptr) factory_->AddRef();
  *out = factory_;
}

Customer::~Customer() {
  if (factory_ != nullptr) factory_->Release();
}

}  // namespace Velmora::Common
