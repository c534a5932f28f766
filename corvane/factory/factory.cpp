/*
 * Gives the default behaviour of a factory. The GUID CreateInstance forwards to the Identifier
 * form, which the base refuses. create(id, out) and clone are built on the derived create(id). The
 * served identifiers are a vector, which add keeps free of duplicates.
 */
#include "corvane/factory/factory.h"

#include <algorithm>

#include "corvane/diag/assertion.h"

namespace Velmora::Common {

HRESULT Factory::CreateInstance(IUnknown* outer, REFIID guid, void** out) {
  return CreateInstance(outer, Identifier(guid), out);
}

HRESULT Factory::CreateInstance(IUnknown*, Identifier const&, void**) { return E_NOINTERFACE; }

void Factory::create(Identifier const& id, Identifiable** out) {
  if (!CORVANE_ASSERT(out != nullptr)) return;
  Identifiable* object = create(id);
  // create(id) answers an object at count 0; this reference becomes the caller's.
  if (object != nullptr) object->AddRef();
  *out = object;
}

Identifiable* Factory::clone(Identifiable* p) {
  if (p == nullptr) return nullptr;
  return create(p->getIdentifier());
}

void Factory::destroy(Identifiable* p) {
  if (p != nullptr) p->dispose();
}

void Factory::add(Identifier const& id) {
  // A duplicate is reported by the assertion and skipped, so the list keeps its first entry.
  if (!CORVANE_ASSERT(!isPresent(id))) return;
  identifiers_.push_back(id);
}

// std::erase drops every entry equal to id, not only the first.
void Factory::remove(Identifier const& id) { std::erase(identifiers_, id); }

bool Factory::isPresent(Identifier const& id) const {
  return std::find(identifiers_.begin(), identifiers_.end(), id) != identifiers_.end();
}

}  // namespace Velmora::Common
