// A notification registry: listeners registered per event class and event code, called by
// notify() in the order they registered. An event class is the dynamic class of the notifying
// object (UniqueIdentifierManager answers it); classes are compared as std::type_index, which
// holds across shared libraries where the type_info objects of one class may differ.
//
// While a notify() runs, the registry refuses to change: add and remove are reported as failed
// assertions and do nothing, so the lists being walked stay as they are. Misuse (a null
// listener, a listener added twice, an unknown class or code) is reported the same way and
// changes nothing. One thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "corvane/export.h"

class Notificator;

// Hosts call onNotify through its slot: the only virtual operation.
class CORVANE_API Listener {
 public:
  virtual void onNotify(uint32_t const& code, std::type_info const* const& cls, Notificator* source) = 0;

 protected:
  Listener() = default;
  Listener(const Listener&) = default;
  Listener& operator=(const Listener&) = default;
  ~Listener() = default;
};

// Hosts call the registry through its slots, in this order: Release, the two adds, the two
// removes, notify. Its destructor is not among them: an object made with new ends through
// Release; a derived class ends its objects through its own Release (or owns them by value).
class CORVANE_API Notificator {
 public:
  Notificator() = default;
  Notificator(const Notificator&) = delete;
  Notificator& operator=(const Notificator&) = delete;

  // Ends an object made with new. The base ends a plain Notificator only: a derived object
  // would be ended in part, so a class that does not override Release is reported and its
  // object is left alive.
  virtual void Release();

  // Registers l for every code of codes (none: refused like a null listener).
  virtual void add(std::vector<uint32_t> const& codes, std::type_info const* const& cls, Listener* l);
  // Registers l for the code; a listener already registered there is not added again. The
  // largest code, 0xFFFFFFFF, is refused: the lists are indexed by code.
  virtual void add(uint32_t const& code, std::type_info const* const& cls, Listener* l);
  virtual void remove(std::vector<uint32_t> const& codes, std::type_info const* const& cls, Listener* l);
  // Takes out the first registration of l for the code.
  virtual void remove(uint32_t const& code, std::type_info const* const& cls, Listener* l);
  // Calls onNotify of every listener of (cls, code) with code, cls and source. Nothing happens
  // when nothing is registered or source is null.
  virtual void notify(uint32_t const& code, std::type_info const* const& cls, Notificator* source);

 protected:
  ~Notificator();

 private:
  using Lists = std::vector<std::vector<Listener*>>;  // indexed by code

  bool refuseChange(std::type_info const* cls, Listener* l) const;
  void addTo(Lists& lists, uint32_t code, Listener* l);

  std::map<std::type_index, Lists> listeners_;
  bool notifying_ = false;
};

// Answers the event class of a notificator: its dynamic class.
class CORVANE_API UniqueIdentifierManager {
 public:
  // Null for a null notificator (reported).
  static std::type_info const* queryUniqueIdentifier(Notificator* n);
  static void releaseUniqueIdentifier(Notificator*) {}
};
