// The bases of objects made by class identity: Identifiable (an object that knows its
// Identifier) and Customer (one that also knows the factory that made it), reference counted
// through IUnknown. Hosts call these classes through their slots, in this order:
//   Identifiable: QueryInterface, AddRef, Release, dispose, setIdentifier, getIdentifier const,
//                 getIdentifier
//   Customer:     those, then setFactory, getFactory const, getFactory(Factory**)
// dispose stands where a destructor would: the destructors are not virtual and not public, and
// every concrete class ends its own objects in dispose (`delete this` of its own type). Objects
// end through their last Release, or through their factory's destroy. One thread per object.
#pragma once

#include "corvane/export.h"
#include "corvane/factory/identifier.h"
#include "platform/com.h"

namespace Velmora::Common {

class Factory;

class CORVANE_API Identifiable : public IUnknown {
 public:
  // Ends this object at once, whatever its count (its class's own `delete this`). For the
  // factories' destroy; everything else gives its references back with Release.
  virtual void dispose() = 0;

  virtual void setIdentifier(Identifier const& id) { identifier_ = id; }
  virtual Identifier const& getIdentifier() const { return identifier_; }
  virtual Identifier& getIdentifier() { return identifier_; }

 protected:
  Identifiable() = default;
  Identifiable(Identifiable const&) = default;
  Identifiable& operator=(Identifiable const&) = default;
  ~Identifiable() = default;

 private:
  Identifier identifier_;
};

class CORVANE_API Customer : public Identifiable {
 public:
  // Holds one reference to f (none for null) and gives back the one it held.
  virtual void setFactory(Factory* f);
  // The factory, without a reference added.
  virtual Factory* getFactory() const { return factory_; }
  // *out = the factory with one reference added (null when there is none); nothing for a null
  // out.
  virtual void getFactory(Factory** out);

 protected:
  Customer() = default;
  Customer(Customer const&) = delete;
  Customer& operator=(Customer const&) = delete;
  ~Customer();  // gives the factory's reference back

 private:
  Factory* factory_ = nullptr;  // one reference held
};

// Something that can make a copy of itself.
class CORVANE_API Cloneable {
 public:
  virtual Cloneable* clone() const = 0;

 protected:
  ~Cloneable() = default;
};

}  // namespace Velmora::Common
