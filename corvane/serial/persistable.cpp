/*
 * Passes load and save on to the object's persistor and keeps the persistors whose tables hold it,
 * which the destructor then drops it from.
 */
#include "corvane/serial/persistable.h"

#include "corvane/serial/persistor.h"

#include <algorithm>

namespace Velmora::Common {

void Persistable::load() {
  if (persistor_ == nullptr) throw "No persistor";
  persistor_->load(this);
}

void Persistable::save() {
  if (persistor_ == nullptr) throw "No persistor";
  persistor_->save(this);
}

void Persistable::knownBy(Persistor* p) {
  // Adds p only once, so a second knownBy leaves a single entry.
  if (std::find(knownBy_.begin(), knownBy_.end(), p) == knownBy_.end()) knownBy_.push_back(p);
}

void Persistable::forgottenBy(Persistor* p) { std::erase(knownBy_, p); }

Persistable::~Persistable() {
  std::vector<Persistor*> known;
  known.swap(knownBy_);
  for (Persistor* p : known) p->drop(this);
}

}  // namespace Velmora::Common
